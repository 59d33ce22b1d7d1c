#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

namespace folvia {

class LinkConnection;

// The bounds of one listener, between accept() and a LinkConnection. An open connection costs a
// thread, so open connections are limited in all and per address. A listener may first hold
// each socket without a thread (a descriptor and a notifier on the GUI thread) until its peer
// sends the first byte of its handshake: a peer that only connects then costs next to nothing,
// so far more of them are taken, each with a short deadline, and when they are too many the
// oldest waiting one goes, never the newcomer.
class LinkGate : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        // Open connections (a thread each), in all and from one address.
        int open = 32;
        int openPerAddress = 4;
        // With open connections at a limit: close the oldest that isn't settled to let the
        // newcomer in (true), or close the newcomer (false).
        bool closeOldest = false;
        // Sockets waiting for their first byte, in all and from one address; 0: a socket opens
        // its connection at once.
        int waiting = 0;
        int waitingPerAddress = 0;
        // A waiting socket that hasn't sent a byte this long after its accept is closed.
        std::chrono::milliseconds firstByteWait{std::chrono::seconds(3)};
        // The first byte a waiting socket must send; with another it is closed unopened.
        std::optional<uint8_t> firstByte;
    };

    explicit LinkGate(Limits limits, QObject* parent = nullptr);
    // Closes the sockets still waiting; open connections keep their places until they go.
    ~LinkGate() override;

    // Opens the connection of a socket whose turn has come (taking the socket over), given its
    // peer's address and when it was accepted; the connection counts as open from `address`
    // until it is destroyed. Null when no connection was made (the socket is then closed).
    std::function<LinkConnection*(int socket, const std::string& address, Clock::time_point accepted)> open;

    // Takes a socket a listener accepted.
    void take(int socket);
    // The connection has shown who it is (a phone's hello): it is no longer closed to make room.
    void settle(LinkConnection* link);

    // Open connections (not counting those closed to make room and not yet gone).
    int openCount() const;
    int waitingCount() const { return int(waiting_.size()); }

private:
    struct Book;
    class Ticket;
    struct Waiting {
        uint64_t order = 0;
        int socket = -1;
        std::string address;
        Clock::time_point accepted;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    void admit(int socket, const std::string& address, Clock::time_point accepted);
    // Closes open connections not yet settled, oldest first, until `address` and the listener
    // are under their limits; false when that can't be done.
    bool makeRoom(const std::string& address);
    void firstBytes(uint64_t order);
    void closeWaiting(std::list<Waiting>::iterator it);
    void expire();
    void schedule();

    Limits limits_;
    std::shared_ptr<Book> book_;
    std::list<Waiting> waiting_;  // oldest first
    uint64_t nextOrder_ = 0;
    QTimer deadline_;
};

}
