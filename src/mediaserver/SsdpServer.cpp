/*
 * Makes the media server discoverable through SSDP: it announces itself to the multicast group and
 * answers players' searches. One thread runs a loop that sends what is due, waits for a datagram
 * and turns a valid search into replies scheduled for a little later. Callers on other threads
 * share the socket, the interface list and the schedule with it under lock_. The object must be
 * started before it announces anything, and stopping says goodbye before the thread ends and
 * closes the socket. The interface functions choose the networks to serve and the address a given
 * player can reach.
 */
#include "mediaserver/SsdpServer.h"

#include "mediaserver/Descriptions.h"
#include "mediaserver/HttpMessage.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QStringList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <random>
#include <system_error>

namespace folvia {

namespace {

constexpr const char* group = "239.255.255.250";
constexpr int maxAge = 1800;

// Seconds on the steady clock, so that a change of the system's date neither holds back nor
// hurries scheduled sends.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes the address in network byte order, as the socket structures hold it.
QString dotted(uint32_t address)
{
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in, text, sizeof text);
    return QString::fromLatin1(text);
}

// Lower ranks come first: wired names, then wireless ones, then the rest.
int rank(const QString& name)
{
    if (name.startsWith(QLatin1String("en")) || name.startsWith(QLatin1String("eth")))
        return 0;
    if (name.startsWith(QLatin1String("wl")))
        return 1;
    return 2;
}

}

// Whether to offer the server on an interface. It must be up, running and able to multicast, must
// not be loopback, and must have neither a listed name prefix nor a link-local address.
bool DLNAInterface::serves(const QString& name, unsigned flags, uint32_t address)
{
    const unsigned needed = IFF_UP | IFF_RUNNING | IFF_MULTICAST;
    if ((flags & needed) != needed || (flags & IFF_LOOPBACK) != 0)
        return false;
    // Compared as prefixes, so "docker" covers "docker0". "br-" keeps its hyphen so that a bridge
    // named "br0" is still served.
    static const char* const virtualNames[] = {"lo", "docker", "br-", "virbr", "veth", "tun", "tap",
                                               "wg", "vboxnet", "vmnet", "zt", "tailscale", "utun", "bridge",
                                               "awdl", "llw", "podman", "cni", "flannel", "kube", "lxc",
                                               "lxdbr", "vnet"};
    for (const char* prefix : virtualNames)
        if (name.startsWith(QLatin1String(prefix)))
            return false;
    // The upper 16 bits of 169.254.x.x are 169 * 256 + 254 = 43518. The address is first brought
    // to host order, since the shift counts from the most significant byte.
    return (ntohl(address) >> 16) != ((169u << 8) | 254u);
}

// By rank, then by name: wlan0, eth0, enp3s0 becomes enp3s0, eth0, wlan0. The order matters
// because addressFor takes the first interface that fits.
void DLNAInterface::sort(std::vector<DLNAInterface>& interfaces)
{
    std::stable_sort(interfaces.begin(), interfaces.end(), [](const DLNAInterface& a, const DLNAInterface& b) {
        if (rank(a.name) != rank(b.name))
            return rank(a.name) < rank(b.name);
        return a.name < b.name;
    });
}

std::vector<DLNAInterface> DLNAInterface::current()
{
    std::vector<DLNAInterface> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        qCWarning(lcMediaServer) << "Could not list the network interfaces:" << std::strerror(errno);
        return found;
    }
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An entry may come without an address, and an interface has one entry per address, so one
        // with two IPv4 addresses is listed twice.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        const QString name = QString::fromUtf8(entry->ifa_name);
        if (!serves(name, entry->ifa_flags, address))
            continue;
        // Without a netmask the full mask is used, so that only the interface's own address counts
        // as being on its network.
        const uint32_t mask =
            entry->ifa_netmask ? reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr : 0xFFFFFFFFu;
        found.push_back({name, address, mask, dotted(address)});
    }
    freeifaddrs(list);
    sort(found);
    return found;
}

std::optional<QString> DLNAInterface::addressFor(uint32_t requester, const std::vector<DLNAInterface>& interfaces)
{
    if ((ntohl(requester) >> 24) == 127)
        return QStringLiteral("127.0.0.1");
    for (const DLNAInterface& interface : interfaces)
        if ((interface.address & interface.mask) == (requester & interface.mask))
            return interface.text;
    return std::nullopt;
}

// Each target pairs what is searched for or announced with its unique service name. The bare uuid
// stands for itself, and the others add "::" and the type to it.
SsdpServer::SsdpServer(Config config) : config_(std::move(config))
{
    const QString u = QStringLiteral("uuid:") + config_.uuid;
    targets_ = {{QStringLiteral("upnp:rootdevice"), u + QStringLiteral("::upnp:rootdevice")}, {u, u}};
    for (const QString& type : {Descriptions::deviceType, Descriptions::contentDirectoryType,
                                Descriptions::connectionManagerType, Descriptions::registrarType})
        targets_.emplace_back(type, u + QStringLiteral("::") + type);
}

SsdpServer::~SsdpServer()
{
    stop();
}

// Opens the socket and starts the thread; throws std::system_error if the socket cannot be opened
// or bound. The socket is stored before the interfaces are refreshed, because joining the group
// needs it, and the interfaces are known before the first announcement, which goes out once on
// each.
void SsdpServer::start()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "Could not open the discovery socket");
    const int one = 1;
    // Set before bind, where they take effect: they let other discovery programs on the same
    // machine share the port.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    const unsigned char ttl = 2;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(config_.port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        // Kept before close, which may overwrite errno.
        const int error = errno ? errno : EADDRINUSE;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "Could not listen for players' searches");
    }
    budget_ = SearchBudget(searchLimits);
    {
        std::lock_guard guard(lock_);
        socket_ = fd;
        running_ = true;
    }
    refreshInterfaces();
    thread_ = std::thread([this] { run(); });
    announce();
}

// Ends the service and waits for the thread; does nothing without an open socket. The goodbyes
// must go out before running_ is cleared, since the thread closes the socket on its way out. They
// are sent twice because a datagram can be lost.
void SsdpServer::stop()
{
    {
        std::lock_guard guard(lock_);
        if (socket_ < 0)
            return;
    }
    if (config_.multicast) {
        notify("ssdp:byebye");
        notify("ssdp:byebye");
    }
    {
        std::lock_guard guard(lock_);
        running_ = false;
        // Pending replies and the repeated announcement are dropped, as they would advertise a
        // server that is leaving.
        scheduled_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::vector<DLNAInterface> SsdpServer::interfaces() const
{
    std::lock_guard guard(lock_);
    return interfaces_;
}

// Replaces the list under the lock, then joins the group on a copy of it, so that the system calls
// do not hold up other threads. Without a socket or multicast only the list is updated.
void SsdpServer::refreshInterfaces()
{
    const std::vector<DLNAInterface> found = listInterfaces();
    int fd = -1;
    {
        std::lock_guard guard(lock_);
        interfaces_ = found;
        fd = socket_;
    }
    if (fd < 0 || !config_.multicast)
        return;
    // Joined again on every refresh: an interface that went down and came back with the same
    // address has lost its membership, and joining twice only answers EADDRINUSE.
    for (const DLNAInterface& interface : found) {
        ip_mreq request{};
        inet_pton(AF_INET, group, &request.imr_multiaddr);
        request.imr_interface.s_addr = interface.address;
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0 && errno != EADDRINUSE)
            qCWarning(lcMediaServer) << "Could not join the discovery group on" << interface.name << ":"
                                     << std::strerror(errno);
    }
}

// Announces at once and again half a second later, in case the first datagrams are lost. The
// scheduled entry has no datagrams, which run takes as a request to announce, so the repeat uses
// the interfaces known by then.
void SsdpServer::announce()
{
    {
        std::lock_guard guard(lock_);
        if (socket_ < 0 || !config_.multicast)
            return;
    }
    notify("ssdp:alive");
    schedule({now() + 0.5, {}, 0, 0, std::nullopt});
}

QString SsdpServer::location(const QString& host) const
{
    return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(config_.httpPort) + QStringLiteral("/description.xml");
}

// One announcement for one target. A goodbye leaves out the lifetime, location and server lines,
// which only an alive message carries.
QByteArray SsdpServer::notice(const char* kind, const Target& target, const QString& host) const
{
    QString text = QStringLiteral("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n");
    if (std::string_view(kind) == "ssdp:alive")
        text += QStringLiteral("CACHE-CONTROL: max-age=%1\r\nLOCATION: %2\r\nSERVER: %3\r\n")
                    .arg(maxAge)
                    .arg(location(host), config_.server);
    text += QStringLiteral("NT: ") + target.first + QStringLiteral("\r\nNTS: ") + QLatin1String(kind) + QStringLiteral("\r\nUSN: ") + target.second + QStringLiteral("\r\n\r\n");
    return text.toUtf8();
}

// Sends every target on every interface: two interfaces and six targets make twelve datagrams. The
// lock is held throughout because the outgoing interface is a setting of the shared socket, and
// because the thread closes that socket under the same lock. Callers must therefore not hold it.
void SsdpServer::notify(const char* kind)
{
    std::lock_guard guard(lock_);
    if (socket_ < 0)
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1900);
    inet_pton(AF_INET, group, &to.sin_addr);
    for (const DLNAInterface& interface : interfaces_) {
        in_addr via{};
        via.s_addr = interface.address;
        setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via);
        for (const Target& target : targets_) {
            // Each network gets a location with the server's address on that network, which its
            // players can reach.
            const QByteArray datagram = notice(kind, target, interface.text);
            ::sendto(socket_, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
        }
    }
}

// Refused once running_ is false, so nothing is queued for a thread that is ending.
void SsdpServer::schedule(Scheduled scheduled)
{
    {
        std::lock_guard guard(lock_);
        if (!running_)
            return;
        scheduled_.push_back(std::move(scheduled));
    }
    wake_.notify_all();
}

// "ssdp:all" selects every target; any other text must equal one exactly, including case, and an
// unknown one gives an empty list.
std::vector<SsdpServer::Target> SsdpServer::matches(const QString& searchTarget) const
{
    if (searchTarget == QLatin1String("ssdp:all"))
        return targets_;
    std::vector<Target> found;
    for (const Target& target : targets_)
        if (target.first == searchTarget)
            found.push_back(target);
    return found;
}

// Reads the header lines after the request line. Names are put in upper case, so lookups must use
// that form. Only the first colon separates, so "ST: upnp:rootdevice" keeps its value whole. A
// line without a colon is skipped, and a repeated name keeps its last value.
std::map<QString, QString> SsdpServer::headers(const QString& text)
{
    std::map<QString, QString> found;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        found[lines[i].left(colon).trimmed().toUpper()] = lines[i].mid(colon + 1).trimmed();
    }
    return found;
}

// Checks a search and schedules its replies; runs on the discovery thread. The budget is asked
// last, so only searches that could be answered are counted against it. The address is in network
// order and the port in host order.
void SsdpServer::handleSearch(const QString& text, uint32_t address, uint16_t port)
{
    const auto fields = headers(text);
    if (fields.empty())
        return;
    const auto man = fields.find(QStringLiteral("MAN"));
    if (man == fields.end() || QString(man->second).remove(QLatin1Char('"')) != QLatin1String("ssdp:discover"))
        return;
    const auto st = fields.find(QStringLiteral("ST"));
    if (st == fields.end())
        return;
    const std::vector<Target> answering = matches(st->second);
    if (answering.empty())
        return;
    const auto host = DLNAInterface::addressFor(address, interfaces());
    if (!host) {
        qCDebug(lcMediaServer) << "Ignored a search from" << dotted(address) << "which is on none of the served networks";
        return;
    }
    const SearchBudget::Verdict verdict = budget_.admit(address, now());
    if (!verdict.answer)
        return;
    const auto agent = fields.find(QStringLiteral("USER-AGENT"));
    if (verdict.tell && onSearch)
        onSearch(dotted(address), agent == fields.end() ? QString() : agent->second);

    std::vector<QByteArray> replies;
    const QString date = httpDate(QDateTime::currentSecsSinceEpoch());
    // Each reply names its own target in ST, so a search for "ssdp:all" gets one datagram per
    // target.
    for (const Target& target : answering)
        replies.push_back(QStringLiteral("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=%1\r\nDATE: %2\r\nEXT:\r\n"
                                         "LOCATION: %3\r\nSERVER: %4\r\nST: %5\r\nUSN: %6\r\nContent-Length: 0\r\n\r\n")
                              .arg(maxAge)
                              .arg(date, location(*host), config_.server, target.first, target.second)
                              .toUtf8());
    // Spread over the time the searcher said it would wait, so that the devices of a network, and
    // the answers to a crowd of searchers, do not all arrive at once.
    const auto mx = fields.find(QStringLiteral("MX"));
    const double bound = replyDelayBound(mx == fields.end() ? std::nullopt : std::optional<QString>(mx->second));
    double delay = 0;
    if (drawDelay) {
        // An injected delay is held within the bound, like the random one.
        delay = std::clamp(drawDelay(bound), 0.0, bound);
    } else {
        static thread_local std::mt19937 random{std::random_device{}()};
        delay = std::uniform_real_distribution<double>(0.0, bound)(random);
    }
    schedule({now() + delay, std::move(replies), address, port, std::nullopt});
}

// The upper limit in seconds for the random delay: "3" gives 3 and "120" gives 5, while a missing,
// unreadable or zero MX gives 1.
double SsdpServer::replyDelayBound(const std::optional<QString>& mx)
{
    // Control points may ask for up to 120 seconds; devices answer within 5, as the UPnP device
    // architecture allows, so that a searcher that asked for longer is not kept waiting.
    constexpr int longest = 5;
    bool number = false;
    const int seconds = mx ? mx->trimmed().toInt(&number) : 0;
    if (!number || seconds < 1)
        return 1;
    return std::min(seconds, longest);
}

// The thread's loop, until running_ is cleared. The wait is never much longer than half a second,
// so a stop, or an entry scheduled by another thread, is noticed within that time.
void SsdpServer::run()
{
    pthread_setname_np(pthread_self(), "folvia.ssdp");
    std::vector<char> buffer(8192);
    int fd = -1;
    {
        // One copy is enough: this thread alone closes the socket, after the loop.
        std::lock_guard guard(lock_);
        fd = socket_;
    }
    while (true) {
        // Sends what is due, then waits for a datagram until the next send or at most 0.5 s.
        std::vector<Scheduled> due;
        double next = now() + 0.5;
        {
            std::lock_guard guard(lock_);
            if (!running_)
                break;
            const double t = now();
            // Due entries are moved out under the lock and sent after it is released, since notify
            // takes the lock itself. The remaining ones bring the wake-up time forward.
            for (auto it = scheduled_.begin(); it != scheduled_.end();) {
                if (it->at <= t) {
                    due.push_back(std::move(*it));
                    it = scheduled_.erase(it);
                } else {
                    next = std::min(next, it->at);
                    ++it;
                }
            }
        }
        for (Scheduled& send : due) {
            if (send.datagrams.empty()) {
                notify("ssdp:alive");
                continue;
            }
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(send.port);
            to.sin_addr.s_addr = send.address;
            for (const QByteArray& datagram : send.datagrams)
                ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to);
        }
        pollfd wait{fd, POLLIN, 0};
        // The added millisecond makes up for the rounding down: 0.4 ms left would become 0 and
        // spin until the entry is due. The lower limit matters because a negative timeout makes
        // poll wait forever.
        const int ms = std::max(0, int((next - now()) * 1000) + 1);
        if (::poll(&wait, 1, ms) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got =
            ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got <= 0)
            continue;
        const QString text = QString::fromUtf8(buffer.data(), qsizetype(got));
        // Other devices' announcements arrive on the same group and are ignored here.
        if (text.startsWith(QLatin1String("M-SEARCH")))
            handleSearch(text, from.sin_addr.s_addr, ntohs(from.sin_port));
    }
    // Closed and marked closed under the lock, so that notify never sends on a descriptor that has
    // been released.
    std::lock_guard guard(lock_);
    ::close(fd);
    socket_ = -1;
}

}
