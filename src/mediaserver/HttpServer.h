#pragma once

#include "mediaserver/HttpMessage.h"

#include <QHostAddress>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace folvia {

// The media server's small HTTP/1.1 server. It listens on a thread of its own; each connection
// answers its requests strictly in order (pipelined ones one after another), hands each request
// to the handler on a pool of its own so that a slow answer never stalls the other connections,
// and streams file bodies in pieces as the peer takes them. It knows nothing of UPnP.
//
// One host on the network must not be able to take the app's memory or descriptors, nor lock
// the other players out: the server keeps at most `maxConnections` open and `maxPerPeer` from
// one address, and when every slot is taken it makes room for a newcomer by closing the
// connection that has waited longest with no request under way. It gives a new connection
// `requestDeadline` from its acceptance for its first request to arrive whole, and any later
// request as long from its first byte (however slowly either trickles), and closes a connection
// that makes no progress for `idleTimeout` (a peer that stops reading, or an idle keep-alive).
// It caps what it buffers, per connection and in all (a body's room is taken whole when its
// head arrives), and what it holds unsent: a connection whose peer does not take its answers
// is not read nor answered until they drain. Refused connections are logged once a minute per
// address.
class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    struct Limits {
        int maxConnections = 256;
        int maxPerPeer = 32;
        std::chrono::milliseconds requestDeadline{5'000};
        std::chrono::milliseconds idleTimeout{60'000};
        // A connection takes its next request only while less than this of its answers waits
        // unsent; while all connections together hold more than `maxUnsentInAll` unsent, only
        // those with nothing unsent take one.
        qint64 maxUnsent = 2 * 1024 * 1024;
        qint64 maxUnsentInAll = 32 * 1024 * 1024;
        // What the requests being received and handled may hold in all; a request that would
        // pass it is answered 503. A request of up to 64 KiB is never refused for it.
        qint64 maxBufferedInAll = 32 * 1024 * 1024;
        // How long after the last connection closed the server counts as at rest.
        std::chrono::milliseconds restAfter{300'000};
        int handlerThreads = 8;
    };

    HttpServer(QString serverHeader, Handler handler, Limits limits);
    HttpServer(QString serverHeader, Handler handler) : HttpServer(std::move(serverHeader), std::move(handler), Limits{}) {}
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on `port` (0: one the system picks) of `address` (every interface, IPv4 and IPv6,
    // by default); answers the port listened on, or nothing with `error` set. Once only.
    std::optional<quint16> start(quint16 port, const QHostAddress& address = QHostAddress::Any, QString* error = nullptr);
    // Called on the server's thread when it comes to rest (see `Limits::restAfter`); set before
    // `start`.
    void setOnRest(std::function<void()> callback);
    // Asked on the server's thread for each request before it goes to the pool: the answer the
    // handler would give when it can be made at once, or none to hand the request over. Answering
    // there spares the request two hand-offs between threads, which on a busy machine each wait
    // for a CPU; so it must never wait on anything itself. Set before `start`.
    using QuickHandler = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
    void setQuickHandler(QuickHandler quick);
    // Stops listening, closes every open connection and waits for the handlers under way.
    void stop();

    int openConnections() const;
    // Bytes of answers waiting in the server's own buffers for their peers to take them, and
    // bytes of requests received or reserved and not yet answered, over all connections.
    qint64 unsentBytes() const;
    qint64 bufferedBytes() const;

private:
    class Worker;
    std::unique_ptr<Worker> worker_;
};

// The text of an address as the HTTP layer writes it: IPv4 dotted (also for an IPv4 address in
// IPv6 form), IPv6 without its zone and in brackets.
QString addressText(const QHostAddress& address);

}
