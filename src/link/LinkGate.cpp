/*
 * Limits how many accepted sockets may wait silently and how many connections may be open, in
 * total and per address. With waiting enabled, take parks a socket until firstBytes sees data or
 * expire finds it overdue; admit then makes room, calls `open` and enters the connection in the
 * book. A Ticket owned by the connection removes that entry when the connection is destroyed.
 * Waiting sockets belong to the gate, which closes them unless they are handed on.
 */
#include "link/LinkGate.h"
#include "link/LinkConnection.h"
#include "link/LinkLog.h"

#include <QHostAddress>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace folvia {

namespace {

// The address a socket's peer connects from, as text.
std::string peerAddress(int socket)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Sockets whose peer can't be read get an empty address and so share one per-address
    // allowance.
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address)).toString().toStdString();
}

}

// The open connections, oldest first. Shared with each connection's ticket, which may go after
// the gate.
struct LinkGate::Book {
    struct Open {
        std::string address;
        QPointer<LinkConnection> link;
        bool settled = false;
        // Closed to make room: no longer counted, though not yet gone.
        bool leaving = false;
    };
    std::list<Open> open;

    // Counts one address, or all of them when `address` is null; leaving connections are left out,
    // so their places can be given away at once.
    int count(const std::string* address) const
    {
        return int(std::count_if(open.begin(), open.end(),
                                 [&](const Open& o) { return !o.leaving && (!address || o.address == *address); }));
    }
};

// A connection's place in the book, held while the connection lives (its child).
class LinkGate::Ticket : public QObject {
public:
    Ticket(std::shared_ptr<Book> book, std::list<Book::Open>::iterator place, QObject* connection)
        : QObject(connection), book_(std::move(book)), place_(place)
    {
    }
    // List iterators stay valid while other entries come and go, so each ticket can erase its own
    // place in any order.
    ~Ticket() override { book_->open.erase(place_); }

private:
    std::shared_ptr<Book> book_;
    std::list<Book::Open>::iterator place_;
};

LinkGate::LinkGate(Limits limits, QObject* parent)
    : QObject(parent), limits_(std::move(limits)), book_(std::make_shared<Book>())
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { expire(); });
}

LinkGate::~LinkGate()
{
    // Only waiting sockets are closed here; open connections are left alone, and their tickets
    // keep the book alive.
    while (!waiting_.empty())
        closeWaiting(waiting_.begin());
}

int LinkGate::openCount() const { return book_->count(nullptr); }

void LinkGate::take(int socket)
{
    const std::string address = peerAddress(socket);
    const auto accepted = Clock::now();
    // Without a waiting stage the socket is admitted at once, and its first byte is not checked.
    if (limits_.waiting <= 0) {
        admit(socket, address, accepted);
        return;
    }
    // Full: the oldest waiting socket of the address, else the oldest of all, makes way.
    const auto fromAddress = [&](const Waiting& w) { return w.address == address; };
    if (limits_.waitingPerAddress > 0
        && std::count_if(waiting_.begin(), waiting_.end(), fromAddress) >= limits_.waitingPerAddress) {
        qCDebug(lcLink) << "An address holds too many silent connections; its oldest is closed";
        closeWaiting(std::find_if(waiting_.begin(), waiting_.end(), fromAddress));
    }
    if (int(waiting_.size()) >= limits_.waiting) {
        qCDebug(lcLink) << "Too many silent connections; the oldest is closed";
        closeWaiting(waiting_.begin());
    }
    // The notifier's callback finds its socket by this number, which finds nothing once the entry
    // is gone, where a descriptor could have been reused.
    const uint64_t order = nextOrder_++;
    Waiting& waiting = waiting_.emplace_back();
    waiting.order = order;
    waiting.socket = socket;
    waiting.address = address;
    waiting.accepted = accepted;
    waiting.notifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    connect(waiting.notifier.get(), &QSocketNotifier::activated, this, [this, order] { firstBytes(order); });
    // A running timer is already set for a socket at least as old, and expire sets the next one.
    if (!deadline_.isActive())
        schedule();
}

void LinkGate::firstBytes(uint64_t order)
{
    auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.order == order; });
    if (it == waiting_.end())
        return;
    uint8_t first = 0;
    // Peeking leaves the byte in the socket, so the connection still reads its stream from the
    // start.
    const ssize_t n = ::recv(it->socket, &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0 || (limits_.firstByte && first != *limits_.firstByte)) {
        // Gone, or not the handshake this listener speaks: no thread is spent on it.
        closeWaiting(it);
        return;
    }
    // With -1 in its place, closeWaiting drops the entry without closing the descriptor that is
    // handed on.
    const int socket = std::exchange(it->socket, -1);
    const std::string address = std::move(it->address);
    const auto accepted = it->accepted;
    closeWaiting(it);
    admit(socket, address, accepted);
}

void LinkGate::admit(int socket, const std::string& address, Clock::time_point accepted)
{
    if (!makeRoom(address)) {
        qCDebug(lcLink) << "A connection beyond the listener's limits was closed";
        ::close(socket);
        return;
    }
    if (!open) {
        ::close(socket);
        return;
    }
    LinkConnection* link = open(socket, address, accepted);
    // Nothing is entered in the book without a connection, and the socket, already passed to
    // `open`, is not closed here.
    if (!link)
        return;
    auto place = book_->open.insert(book_->open.end(), Book::Open{address, link});
    new Ticket(book_, place, link);
}

bool LinkGate::makeRoom(const std::string& address)
{
    auto makeRoomIn = [&](const std::string* scope, int limit) {
        // Each pass marks one connection as leaving, which lowers the count by one: with a limit
        // of 4 and 4 open, one is cancelled and the count of 3 ends the loop. A limit of 0 admits
        // nothing.
        while (book_->count(scope) >= limit) {
            if (!limits_.closeOldest)
                return false;
            auto oldest = std::find_if(book_->open.begin(), book_->open.end(), [&](const Book::Open& o) {
                return !o.leaving && !o.settled && (!scope || o.address == *scope);
            });
            // Settled connections are never closed to make room, so when only those remain the
            // newcomer is refused.
            if (oldest == book_->open.end())
                return false;
            qCDebug(lcLink) << "The listener is full; its oldest connection that hasn't shown who it is is closed";
            oldest->leaving = true;
            if (oldest->link)
                oldest->link->cancel();
        }
        return true;
    };
    // The address's own limit goes first: a connection closed there also frees a place in the
    // total, which may spare another address's connection.
    return makeRoomIn(&address, limits_.openPerAddress) && makeRoomIn(nullptr, limits_.open);
}

// From here on makeRoom passes over this connection; a link that isn't in the book changes
// nothing.
void LinkGate::settle(LinkConnection* link)
{
    for (auto& o : book_->open)
        if (o.link == link) {
            o.settled = true;
            return;
        }
}

void LinkGate::closeWaiting(std::list<Waiting>::iterator it)
{
    // The notifier goes before its descriptor is closed or handed on.
    it->notifier.reset();
    if (it->socket >= 0)
        ::close(it->socket);
    waiting_.erase(it);
}

void LinkGate::expire()
{
    const auto now = Clock::now();
    // Sockets are appended as they are accepted, so the loop can stop at the first one not yet
    // due.
    while (!waiting_.empty() && now - waiting_.front().accepted >= limits_.firstByteWait) {
        qCDebug(lcLink) << "A connection sent nothing in time; it is closed";
        closeWaiting(waiting_.begin());
    }
    schedule();
}

void LinkGate::schedule()
{
    if (waiting_.empty())
        return;
    // Every socket waits as long as the others, so the oldest is the next to be due.
    const auto due = waiting_.front().accepted + limits_.firstByteWait - Clock::now();
    // Rounding up keeps the timer from firing early: 2.3 ms left becomes 3 ms. A time already past
    // becomes 0 and fires at once.
    deadline_.start(std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(due)));
}

}
