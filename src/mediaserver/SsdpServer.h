#pragma once

#include "mediaserver/SearchBudget.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace folvia {

// One IPv4 interface the media server serves on.
struct DLNAInterface {
    QString name;
    uint32_t address = 0;  // network byte order
    uint32_t mask = 0;     // network byte order; all ones when the interface gives none
    QString text;          // dotted decimal

    bool operator==(const DLNAInterface&) const = default;

    // The interfaces to serve on: up, running, multicast, IPv4, not loopback, not link-local and
    // not virtual (containers, bridges, tunnels, VPNs); wired and wireless ones first.
    static std::vector<DLNAInterface> current();
    // The same choice over a list of (name, flags, address, mask) as getifaddrs gives them.
    static bool serves(const QString& name, unsigned flags, uint32_t address);
    static void sort(std::vector<DLNAInterface>& interfaces);
    // The local address to give a requester (network byte order): loopback for loopback, else
    // the first interface on its subnet; none when it is on none of them, so that nothing off
    // the local networks is answered.
    static std::optional<QString> addressFor(uint32_t requester, const std::vector<DLNAInterface>& interfaces);
};

// SSDP for the media server: announces it on the local networks (ssdp:alive, ssdp:byebye) and
// answers M-SEARCH requests, on one UDP socket and a thread of its own ("folvia.ssdp").
class SsdpServer {
public:
    struct Config {
        QString uuid;  // without "uuid:"
        uint16_t httpPort = 0;
        QString server;
        bool multicast = true;
        uint16_t port = 1900;
    };
    // (search target, unique service name)
    using Target = std::pair<QString, QString>;

    explicit SsdpServer(Config config);
    ~SsdpServer();
    SsdpServer(const SsdpServer&) = delete;
    SsdpServer& operator=(const SsdpServer&) = delete;

    // Told of searches that are answered, on the discovery thread: the searcher's address and
    // its user agent, at most once a second for one searcher (SearchBudget). Set before start().
    std::function<void(const QString& address, const QString& agent)> onSearch;
    // The interfaces to serve; DLNAInterface::current() unless a test sets it. Set before start().
    std::function<std::vector<DLNAInterface>()> listInterfaces = &DLNAInterface::current;
    // How many searches are answered. Set before start().
    SearchBudget::Limits searchLimits;
    // The delay of a search's replies, given its bound in seconds: uniform over [0, bound]
    // unless a test sets it. Called on the discovery thread. Set before start().
    std::function<double(double bound)> drawDelay;

    // Opens and binds the socket, joins the group, starts the thread and announces. Throws
    // std::system_error when the socket cannot be made or bound.
    void start();
    // Says goodbye (twice), then ends the thread and closes the socket.
    void stop();
    void refreshInterfaces();
    void announce();

    std::vector<Target> matches(const QString& searchTarget) const;
    static std::map<QString, QString> headers(const QString& text);
    // The longest a search's replies wait, in seconds, for its MX header (none when missing).
    static double replyDelayBound(const std::optional<QString>& mx);

    std::vector<DLNAInterface> interfaces() const;

private:
    struct Scheduled {
        double at;  // seconds on the steady clock
        std::vector<QByteArray> datagrams;
        uint32_t address;  // network byte order
        uint16_t port;     // host order
        std::optional<uint32_t> viaInterface;
    };

    void run();
    void handleSearch(const QString& text, uint32_t address, uint16_t port);
    void notify(const char* kind);
    QByteArray notice(const char* kind, const Target& target, const QString& host) const;
    QString location(const QString& host) const;
    void schedule(Scheduled scheduled);

    Config config_;
    std::vector<Target> targets_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    int socket_ = -1;
    bool running_ = false;
    std::vector<DLNAInterface> interfaces_;
    std::vector<Scheduled> scheduled_;
    SearchBudget budget_;  // the discovery thread's alone
    std::thread thread_;
};

}
