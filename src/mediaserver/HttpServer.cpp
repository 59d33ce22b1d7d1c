#include "mediaserver/HttpServer.h"

#include "mediaserver/HttpFraming.h"
#include "platform/Log.h"
#include "platform/Memory.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace folvia {

namespace {

constexpr qint64 piece = 256 * 1024;
// What a connection's socket reads ahead of the requests being answered: the rest waits in the
// system's buffers, so a peer that pipelines without end is held back by TCP itself.
constexpr qint64 readAhead = 64 * 1024;
// Requests one connection answers at once on the server's thread before the others get a turn.
constexpr int answersPerTurn = 32;
// A request this small is never refused for the buffers all connections hold.
constexpr qsizetype smallRequest = 64 * 1024;

bool keepsAlive(const QString& version, const std::optional<QString>& connection)
{
    const QString value = connection.value_or(QString()).toLower();
    if (version == QLatin1String("HTTP/1.1"))
        return value != QLatin1String("close");
    return value == QLatin1String("keep-alive");
}

// The Date header of the current second, written once per second and thread rather than per
// answer.
const QByteArray& dateHeader()
{
    thread_local qint64 second = -1;
    thread_local QByteArray text;
    if (const qint64 now = QDateTime::currentSecsSinceEpoch(); now != second) {
        second = now;
        text = "Date: " + httpDate(now).toUtf8() + "\r\n";
    }
    return text;
}

}

QString addressText(const QHostAddress& address)
{
    if (address.isNull())
        return {};
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    QHostAddress plain(address);
    plain.setScopeId(QString());
    return QLatin1Char('[') + plain.toString() + QLatin1Char(']');
}

class HttpServer::Worker {
public:
    struct Connection;

    Worker(QString serverHeader, Handler handler, Limits limits)
        : serverHeader(std::move(serverHeader)), handler(std::move(handler)), limits(limits)
    {
        pool.setMaxThreadCount(limits.handlerThreads);
        // The handler threads live as long as the server, so that at rest each can give back
        // the free top of its own heap (releaseFreeMemory); a thread that ended would leave its
        // heap to whichever thread starts next.
        pool.setExpiryTimeout(-1);
        thread.setObjectName(QStringLiteral("folvia.http"));
    }

    std::optional<quint16> start(quint16 port, const QHostAddress& address, QString* error);
    void stop();

    // Everything below runs on `thread`.
    void accept();
    void readFrom(Connection& connection);
    void answerNext(Connection& connection);
    // Takes the next request from the buffer and answers it or hands it to the handler; false
    // when none can be taken now (more bytes are needed, or the connection is closing).
    bool answerOne(Connection& connection);
    bool mayAnswer(const Connection& connection) const;
    // Moves what the socket has read into the buffer; false when the connection was closed for
    // sending more than one request may hold.
    bool receive(Connection& connection);
    // Charges the connection `bytes` of requests held; `reserve` first checks them against the
    // cap of all connections and answers false when they would pass it.
    bool reserve(Connection& connection, qsizetype bytes);
    void hold(Connection& connection, qsizetype bytes);
    // Brings `unsent` up to date with what the connection's socket still has to write.
    void account(Connection& connection);
    Connection* longestWaiting() const;
    // The connection whose answer is back from the handler, or none when it has closed meanwhile.
    Connection* handled(quint64 id, bool keepAlive);
    void respond(quint64 id, bool keepAlive, bool head, const HttpResponse& response);
    void written(quint64 id, bool keepAlive, const QByteArray& head, const QByteArray& body, qint64 sent);
    QByteArray headOf(const HttpResponse& response, bool keepAlive) const;
    void send(Connection& connection, const HttpResponse& response, bool head);
    void pump(Connection& connection);
    void finish(Connection& connection);
    void refuse(Connection& connection, int status);
    void drop(Connection& connection);
    void refuseConnection(QTcpSocket* socket, const QString& peer, int fromPeer);
    void sweep();

    QString serverHeader;
    Handler handler;
    QuickHandler quick;
    Limits limits;
    QThread thread;
    QThreadPool pool;
    QObject* context = nullptr;
    QTcpServer* listener = nullptr;
    std::map<quint64, Connection*> connections;
    std::map<QString, int> perPeer;  // open connections by peer address
    // Refused connections by peer address since their last log line, and when that was.
    struct Refusals {
        std::chrono::steady_clock::time_point logged;
        int since = 0;
    };
    std::map<QString, Refusals> refusals;
    std::atomic<int> open{0};
    // Written on the server's thread only; read from any.
    std::atomic<qint64> unsent{0};
    std::atomic<qint64> buffered{0};
    quint64 nextID = 1;
    // When the last connection closed after serving, so that the memory answering it took can
    // go back to the system once the server has been idle for a while.
    std::optional<std::chrono::steady_clock::time_point> idleSince;
    bool trimmed = false;
    // Called once when no connection has been open for `limits.restAfter`.
    std::function<void()> onRest;
    bool started = false;
    bool stopped = false;
};

// A connection's descriptor as the handler threads may write to it: an answer is written from
// the thread that made it, straight after it is made, instead of waiting for the server's thread
// to take it. Cleared (under the lock) before the socket is closed, so a handler never writes
// to a descriptor the system has given to something else.
struct DirectWrite {
    std::mutex lock;
    int descriptor = -1;
};

namespace {

// Writes what the socket takes at once of `head` and `body`; answers how much that was.
qint64 writeNow(DirectWrite& direct, const QByteArray& head, const QByteArray& body)
{
    qint64 sent = 0;
    std::lock_guard guard(direct.lock);
    while (direct.descriptor >= 0 && sent < head.size() + body.size()) {
        iovec pieces[2];
        int count = 0;
        if (sent < head.size())
            pieces[count++] = {const_cast<char*>(head.constData()) + sent, size_t(head.size() - sent)};
        const qint64 inBody = std::max<qint64>(0, sent - head.size());
        if (inBody < body.size())
            pieces[count++] = {const_cast<char*>(body.constData()) + inBody, size_t(body.size() - inBody)};
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(direct.descriptor, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // the socket is full (the server's thread writes the rest) or broken
    }
    return sent;
}

}

struct HttpServer::Worker::Connection : QObject {
    ~Connection() override { close(); }
    void close()
    {
        std::lock_guard guard(direct->lock);
        direct->descriptor = -1;
    }

    quint64 id = 0;
    QTcpSocket* socket = nullptr;
    QString peer;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    // Since when no request has been under way (acceptance, the end of the last answer, or the
    // peer's last taking of its bytes): the longest waiting goes first when a newcomer needs room.
    std::chrono::steady_clock::time_point waitingSince = lastActivity;
    // Acceptance, or the first byte of a later request not yet whole; the request must be whole
    // by the deadline.
    std::optional<std::chrono::steady_clock::time_point> requestStarted = lastActivity;
    QByteArray buffer;
    bool handling = false;   // a request is with the handler
    bool busy = false;       // a request is being answered
    bool answering = false;  // answerNext's loop runs for this connection
    bool paused = false;     // answering waits for the peer to take what is unsent
    bool closing = false;
    bool keepAlive = true;
    qint64 unsent = 0;   // the socket's bytes to write when last looked at
    qsizetype held = 0;  // bytes of requests charged to the connection
    std::unique_ptr<QFile> file;
    quint64 offset = 0;  // of the file's next byte to send
    quint64 left = 0;
    bool sendfile = true;
    std::shared_ptr<DirectWrite> direct = std::make_shared<DirectWrite>();
};

std::optional<quint16> HttpServer::Worker::start(quint16 port, const QHostAddress& address, QString* error)
{
    if (started)
        return std::nullopt;
    started = true;
    context = new QObject;
    context->moveToThread(&thread);
    // Deleted on its own thread as that ends, with the timers and sockets it owns.
    QObject::connect(&thread, &QThread::finished, context, &QObject::deleteLater);
    thread.start();
    std::optional<quint16> result;
    QMetaObject::invokeMethod(
        context,
        [&] {
            // One timer looks for idle connections, rather than one per connection restarted on
            // every read and write.
            auto* sweeper = new QTimer(context);
            sweeper->setInterval(std::clamp(std::min(limits.idleTimeout, limits.requestDeadline) / 4, std::chrono::milliseconds(10),
                                            std::chrono::milliseconds(1000)));
            QObject::connect(sweeper, &QTimer::timeout, context, [this] { sweep(); });
            sweeper->start();
            listener = new QTcpServer(context);
            listener->setMaxPendingConnections(limits.maxConnections);
            QObject::connect(listener, &QTcpServer::newConnection, context, [this] { accept(); });
            if (listener->listen(address, port))
                result = listener->serverPort();
            else if (error)
                *error = listener->errorString();
        },
        Qt::BlockingQueuedConnection);
    return result;
}

void HttpServer::Worker::stop()
{
    if (!started || stopped)
        return;
    stopped = true;
    QMetaObject::invokeMethod(
        context,
        [this] {
            listener->close();
            const auto all = std::move(connections);
            connections.clear();
            perPeer.clear();
            open = 0;
            unsent = 0;
            buffered = 0;
            for (const auto& [id, connection] : all)
                delete connection;
        },
        Qt::BlockingQueuedConnection);
    pool.waitForDone();
    thread.quit();
    thread.wait();
    context = nullptr;
}

void HttpServer::Worker::accept()
{
    while (QTcpSocket* socket = listener->nextPendingConnection()) {
        const QString peer = addressText(socket->peerAddress());
        const auto fromPeer = perPeer.find(peer);
        const int count = fromPeer == perPeer.end() ? 0 : fromPeer->second;
        if (count >= limits.maxPerPeer) {
            refuseConnection(socket, peer, count);
            continue;
        }
        if (int(connections.size()) >= limits.maxConnections) {
            // Connections that never ask anything must not keep a player out: the one that has
            // waited longest with no request under way makes room. Only when every connection is
            // being answered is the newcomer refused.
            Connection* oldest = longestWaiting();
            if (!oldest) {
                refuseConnection(socket, peer, count);
                continue;
            }
            qCDebug(lcMediaServer) << "Closed a waiting connection from" << oldest->peer << "to make room for one from" << peer;
            drop(*oldest);
        }
        auto* connection = new Connection;
        connection->setParent(context);
        connection->id = nextID++;
        connection->socket = socket;
        connection->direct->descriptor = int(socket->socketDescriptor());
        connection->peer = peer;
        ++perPeer[peer];
        socket->setParent(connection);
        socket->setReadBufferSize(readAhead);
        connections[connection->id] = connection;
        open = int(connections.size());
        QObject::connect(socket, &QTcpSocket::readyRead, connection, [this, connection] { readFrom(*connection); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, connection, [this, connection] {
            connection->lastActivity = connection->waitingSince = std::chrono::steady_clock::now();
            account(*connection);
            if (connection->file) {
                pump(*connection);
            } else if (connection->paused && mayAnswer(*connection)) {
                connection->paused = false;
                answerNext(*connection);
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, connection, [this, connection] { drop(*connection); });
        if (socket->bytesAvailable() > 0)
            readFrom(*connection);
    }
}

void HttpServer::Worker::refuseConnection(QTcpSocket* socket, const QString& peer, int fromPeer)
{
    const auto now = std::chrono::steady_clock::now();
    // A peer's first refusal is logged at once; the ones after it within the minute are
    // counted, and the sweep logs their number when the minute is over.
    const auto [entry, first] = refusals.try_emplace(peer);
    if (first) {
        qCWarning(lcMediaServer).noquote() << "Refused a connection from" << peer << "with" << fromPeer << "open from it and"
                                           << connections.size() << "in all";
        entry->second.logged = now;
    } else {
        ++entry->second.since;
    }
    socket->abort();
    socket->deleteLater();
}

HttpServer::Worker::Connection* HttpServer::Worker::longestWaiting() const
{
    Connection* oldest = nullptr;
    for (const auto& [id, connection] : connections)
        if (!connection->busy && !connection->closing && (!oldest || connection->waitingSince < oldest->waitingSince))
            oldest = connection;
    return oldest;
}

void HttpServer::Worker::drop(Connection& connection)
{
    if (connections.erase(connection.id) == 0)
        return;
    connection.closing = true;
    hold(connection, 0);
    unsent -= connection.unsent;
    connection.unsent = 0;
    open = int(connections.size());
    if (const auto fromPeer = perPeer.find(connection.peer); fromPeer != perPeer.end() && --fromPeer->second <= 0)
        perPeer.erase(fromPeer);
    if (connections.empty()) {
        idleSince = std::chrono::steady_clock::now();
        trimmed = false;
    }
    connection.file.reset();
    connection.close();
    connection.socket->abort();
    connection.deleteLater();
}

void HttpServer::Worker::sweep()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<Connection*> idle;
    std::vector<Connection*> late;
    for (const auto& [id, connection] : connections) {
        if (connection->handling)
            continue;
        if (connection->requestStarted && now - *connection->requestStarted >= limits.requestDeadline)
            late.push_back(connection);
        else if (now - connection->lastActivity >= limits.idleTimeout)
            idle.push_back(connection);
    }
    for (Connection* connection : idle) {
        qCDebug(lcMediaServer) << "Closed an idle connection from" << connection->peer;
        drop(*connection);
    }
    for (Connection* connection : late) {
        qCDebug(lcMediaServer) << "Closed a connection from" << connection->peer << "whose request did not arrive in time";
        drop(*connection);
    }
    for (auto entry = refusals.begin(); entry != refusals.end();) {
        Refusals& refused = entry->second;
        if (now - refused.logged < std::chrono::minutes(1)) {
            ++entry;
        } else if (refused.since > 0) {
            qCWarning(lcMediaServer).noquote() << "Refused" << refused.since << "more connection(s) from" << entry->first
                                               << "in the last minute";
            refused = {now, 0};
            ++entry;
        } else {
            entry = refusals.erase(entry);
        }
    }
    // A burst of requests leaves the allocator holding what its answers took, spread over the
    // pool threads' arenas, which it keeps for the next burst. After a quiet spell it goes back
    // to the system, so a server left on between players' visits stays at its resting size.
    if (!connections.empty() || !idleSince || pool.activeThreadCount() > 0)
        return;
    if (!trimmed && now - *idleSince >= std::chrono::seconds(2)) {
        trimmed = true;
        ::malloc_trim(0);
    }
    // Long after the last player left, what the handler keeps only to answer faster goes too.
    if (now - *idleSince >= limits.restAfter) {
        idleSince.reset();
        if (onRest)
            onRest();
        platform::releaseFreeMemory(pool);
    }
}

void HttpServer::Worker::readFrom(Connection& connection)
{
    if (connection.closing) {
        connection.socket->readAll();
        return;
    }
    connection.lastActivity = std::chrono::steady_clock::now();
    // While a request is answered, what follows it stays in the socket (which reads only so
    // far ahead): the connection takes it when it is ready for the next request.
    if (!connection.busy)
        answerNext(connection);
}

bool HttpServer::Worker::receive(Connection& connection)
{
    if (connection.buffer.size() + connection.socket->bytesAvailable() > HttpFraming::maxBuffered + 65536) {
        qCWarning(lcMediaServer) << "Closed a connection from" << connection.socket->peerAddress().toString()
                                 << "that sent more than the server buffers";
        drop(connection);
        return false;
    }
    connection.buffer += connection.socket->readAll();
    return true;
}

bool HttpServer::Worker::mayAnswer(const Connection& connection) const
{
    const qint64 own = connection.socket->bytesToWrite();
    return own < limits.maxUnsent && (own == 0 || unsent < limits.maxUnsentInAll);
}

void HttpServer::Worker::account(Connection& connection)
{
    const qint64 now = connection.socket->bytesToWrite();
    unsent += now - connection.unsent;
    connection.unsent = now;
}

void HttpServer::Worker::hold(Connection& connection, qsizetype bytes)
{
    buffered += bytes - connection.held;
    connection.held = bytes;
}

bool HttpServer::Worker::reserve(Connection& connection, qsizetype bytes)
{
    if (bytes > connection.held && bytes > smallRequest && buffered - connection.held + bytes > limits.maxBufferedInAll)
        return false;
    hold(connection, bytes);
    return true;
}

void HttpServer::Worker::answerNext(Connection& connection)
{
    // Answers follow one another in this loop, never by one calling the next, so that no number
    // of pipelined requests deepens the stack: an answer finished while the loop runs (one made
    // at once on this thread) only clears `busy`, and the loop goes on.
    if (connection.answering)
        return;
    connection.answering = true;
    for (int answered = 0; !connection.busy && !connection.closing; ++answered) {
        if (!mayAnswer(connection)) {
            connection.paused = true;  // until the peer takes its answers (bytesWritten)
            break;
        }
        if (answered == answersPerTurn) {
            // The other connections' turn first; this one goes on from the event loop.
            QMetaObject::invokeMethod(
                &connection, [this, &connection] { answerNext(connection); }, Qt::QueuedConnection);
            break;
        }
        if (!answerOne(connection))
            break;
    }
    connection.answering = false;
}

bool HttpServer::Worker::answerOne(Connection& connection)
{
    HttpFraming::Step step = HttpFraming::next(connection.buffer);
    while (const auto* more = std::get_if<HttpFraming::NeedMore>(&step)) {
        // A body's room is taken whole as soon as its head is read, so that many connections
        // each sending most of a large body cannot together hold more than the cap.
        if (!reserve(connection, std::max(connection.buffer.size(), more->whole))) {
            qCWarning(lcMediaServer) << "Refused a request from" << connection.peer
                                     << "while the requests under way hold all the server buffers";
            refuse(connection, 503);
            return false;
        }
        if (connection.socket->bytesAvailable() == 0) {
            if (!connection.buffer.isEmpty() && !connection.requestStarted)
                connection.requestStarted = std::chrono::steady_clock::now();
            return false;
        }
        if (!receive(connection))
            return false;
        step = HttpFraming::next(connection.buffer);
    }
    connection.requestStarted.reset();
    if (const auto* refused = std::get_if<HttpFraming::Refused>(&step)) {
        refuse(connection, refused->status);
        return false;
    }
    HttpRequest request = std::move(std::get<HttpFraming::Parsed>(step).request);
    hold(connection, connection.buffer.size() + request.body.size());
    request.remote = addressText(connection.socket->peerAddress());
    request.local = addressText(connection.socket->localAddress());
    const auto host = request.header(QStringLiteral("host"));
    request.host = host && !host->isEmpty()  ? *host
                   : request.local.isEmpty() ? QString()
                                             : request.local + QLatin1Char(':') + QString::number(connection.socket->localPort());
    connection.busy = true;
    connection.handling = true;
    const bool keepAlive = keepsAlive(request.version, request.header(QStringLiteral("connection")));
    const bool head = request.method == QLatin1String("HEAD");
    // Nothing of an earlier answer waits in the socket's buffer (and nothing is written to it
    // while the handler works), so the handler's thread may write this answer itself.
    std::shared_ptr<DirectWrite> direct = connection.socket->bytesToWrite() == 0 ? connection.direct : nullptr;
    if (quick) {
        std::optional<HttpResponse> answer;
        try {
            answer = quick(request);
        } catch (...) {
            answer.reset();  // the pool's handler answers it, and logs what went wrong
        }
        if (answer && !answer->file) {
            const QByteArray text = headOf(*answer, keepAlive);
            const QByteArray body = head ? QByteArray() : std::move(answer->data);
            written(connection.id, keepAlive, text, body, direct ? writeNow(*direct, text, body) : 0);
            return true;
        }
    }
    pool.start([this, id = connection.id, keepAlive, head, direct = std::move(direct), request = std::move(request)] {
        HttpResponse response;
        try {
            response = handler(request);
        } catch (...) {
            logFailure(lcMediaServer(), "Answering " + request.method.toStdString() + " " + request.path.toStdString());
            response = HttpResponse::empty(500);
        }
        if (response.file && !head) {
            QMetaObject::invokeMethod(context, [this, id, keepAlive, response = std::move(response)] {
                respond(id, keepAlive, false, response);
            });
            return;
        }
        const QByteArray text = headOf(response, keepAlive);
        const QByteArray body = head ? QByteArray() : std::move(response.data);
        const qint64 sent = direct ? writeNow(*direct, text, body) : 0;
        QMetaObject::invokeMethod(context, [this, id, keepAlive, text, body, sent] { written(id, keepAlive, text, body, sent); });
    });
    return true;
}

HttpServer::Worker::Connection* HttpServer::Worker::handled(quint64 id, bool keepAlive)
{
    const auto found = connections.find(id);
    if (found == connections.end())
        return nullptr;  // closed while its request was with the handler
    Connection& connection = *found->second;
    connection.handling = false;
    connection.lastActivity = std::chrono::steady_clock::now();
    connection.keepAlive = keepAlive;
    hold(connection, connection.buffer.size());  // the request's body is let go with its answer
    return &connection;
}

void HttpServer::Worker::respond(quint64 id, bool keepAlive, bool head, const HttpResponse& response)
{
    if (Connection* connection = handled(id, keepAlive))
        send(*connection, response, head);
}

void HttpServer::Worker::written(quint64 id, bool keepAlive, const QByteArray& head, const QByteArray& body, qint64 sent)
{
    Connection* found = handled(id, keepAlive);
    if (!found)
        return;
    Connection& connection = *found;
    // What the socket did not take at once goes through its buffer, as it drains.
    if (sent < head.size()) {
        connection.socket->write(head.constData() + sent, head.size() - sent);
        connection.socket->write(body);
    } else if (sent < head.size() + body.size()) {
        connection.socket->write(body.constData() + (sent - head.size()), body.size() - (sent - head.size()));
    }
    account(connection);
    finish(connection);
}

void HttpServer::Worker::refuse(Connection& connection, int status)
{
    qCDebug(lcMediaServer) << "Refused a request from" << connection.socket->peerAddress().toString() << "with"
                           << status;
    connection.busy = true;
    connection.keepAlive = false;
    connection.buffer.clear();
    hold(connection, 0);
    send(connection, HttpResponse::empty(status), false);
}

QByteArray HttpServer::Worker::headOf(const HttpResponse& response, bool keepAlive) const
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + HttpResponse::reason(response.status).toUtf8() + "\r\n";
    for (const auto& [name, value] : response.headers)
        text += name.toUtf8() + ": " + value.toUtf8() + "\r\n";
    if (!response.hasHeader(QStringLiteral("content-length")))
        text += "Content-Length: " + QByteArray::number(qulonglong(response.length())) + "\r\n";
    if (!response.hasHeader(QStringLiteral("date")))
        text += dateHeader();
    text += "Server: " + serverHeader.toUtf8() + "\r\n";
    text += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return text;
}

void HttpServer::Worker::send(Connection& connection, const HttpResponse& response, bool head)
{
    QByteArray text = headOf(response, connection.keepAlive);

    if (!response.file || head) {
        if (!head)
            text += response.data;
        connection.socket->write(text);
        account(connection);
        finish(connection);
        return;
    }
    connection.socket->write(text);
    account(connection);
    if (response.file->length == 0) {
        finish(connection);
        return;
    }
    auto file = std::make_unique<QFile>(response.file->path);
    if (!file->open(QIODevice::ReadOnly) || !file->seek(qint64(response.file->offset))) {
        qCWarning(lcMediaServer) << "Could not read" << response.file->path << ":" << file->errorString();
        drop(connection);
        return;
    }
    connection.file = std::move(file);
    connection.offset = response.file->offset;
    connection.left = response.file->length;
    connection.socket->flush();  // the head goes first, so the body may go straight from the file
    pump(connection);
}

void HttpServer::Worker::pump(Connection& connection)
{
    const auto cut = [&] {
        qCWarning(lcMediaServer) << "Stopped sending" << connection.file->fileName() << "that could not be read to its end";
        drop(connection);
    };
    while (connection.file && connection.left > 0 && connection.socket->bytesToWrite() < piece) {
        // With nothing of ours waiting to be written, the kernel copies the file into the socket
        // itself until the socket is full. The piece after that goes through the socket's buffer,
        // whose draining (bytesWritten) brings us back here when the peer has taken it.
        if (connection.sendfile && connection.socket->bytesToWrite() == 0) {
            off_t at = off_t(connection.offset);
            const size_t wanted = size_t(std::min<quint64>(connection.left, quint64(1) << 30));
            const ssize_t sent = ::sendfile(int(connection.socket->socketDescriptor()), connection.file->handle(), &at, wanted);
            if (sent > 0) {
                connection.lastActivity = std::chrono::steady_clock::now();
                connection.offset += quint64(sent);
                connection.left -= quint64(sent);
                continue;
            }
            if (sent == 0)
                return cut();
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                connection.sendfile = false;  // a file system or socket sendfile cannot serve: read and write instead
        }
        const qint64 wanted = qint64(std::min<quint64>(connection.left, piece));
        QByteArray bytes;
        if (connection.file->seek(qint64(connection.offset)))
            bytes = connection.file->read(wanted);
        if (bytes.size() != wanted)
            return cut();
        connection.socket->write(bytes);
        account(connection);
        connection.offset += quint64(wanted);
        connection.left -= quint64(wanted);
    }
    if (connection.file && connection.left == 0) {
        connection.file.reset();
        finish(connection);
    }
}

void HttpServer::Worker::finish(Connection& connection)
{
    if (!connection.keepAlive) {
        connection.closing = true;
        connection.socket->disconnectFromHost();
        return;
    }
    connection.busy = false;
    connection.waitingSince = std::chrono::steady_clock::now();
    answerNext(connection);
}

HttpServer::HttpServer(QString serverHeader, Handler handler, Limits limits)
    : worker_(std::make_unique<Worker>(std::move(serverHeader), std::move(handler), limits))
{
}

HttpServer::~HttpServer()
{
    stop();
}

std::optional<quint16> HttpServer::start(quint16 port, const QHostAddress& address, QString* error)
{
    return worker_->start(port, address, error);
}

void HttpServer::setOnRest(std::function<void()> callback)
{
    worker_->onRest = std::move(callback);
}

void HttpServer::setQuickHandler(QuickHandler quick)
{
    worker_->quick = std::move(quick);
}

void HttpServer::stop()
{
    worker_->stop();
}

int HttpServer::openConnections() const
{
    return worker_->open;
}

qint64 HttpServer::unsentBytes() const
{
    return worker_->unsent;
}

qint64 HttpServer::bufferedBytes() const
{
    return worker_->buffered;
}

}
