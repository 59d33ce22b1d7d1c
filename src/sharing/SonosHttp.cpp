/*
 * Runs one HTTP request on a fresh QTcpSocket, driven by its signals. exchange() writes
 * requestBytes() once connected, feeds what arrives to a SonosHttpReader, and turns the reader's
 * final state, a socket error or the timer into one Result. The handlers share the reader and the
 * callback, and end through finish, which empties the callback so that later signals change
 * nothing. The socket belongs to the context and the timer to the socket, so both go with the
 * context.
 */
#include "sharing/SonosHttp.h"

#include "sharing/SonosHttpReader.h"

#include <QMetaObject>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace folvia::SonosHttp {

namespace {

// What the socket may take from the system ahead of the reader.
constexpr qint64 socketBuffer = 64 * 1024;

QByteArray hostHeader(const QUrl& url)
{
    // An IPv6 host holds colons itself, so brackets keep it apart from the port.
    const QString host = url.host(QUrl::FullyEncoded);
    return ((host.contains(':') ? "[" + host + "]" : host) + ":" + QString::number(url.port(80))).toUtf8();
}

}

QByteArray requestBytes(const Request& request)
{
    QByteArray target = request.url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (request.url.hasQuery())
        target += "?" + request.url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray bytes = request.method + " " + target + " HTTP/1.1\r\nHost: " + hostHeader(request.url) + "\r\n";
    for (const auto& [name, value] : request.headers)
        bytes += name + ": " + value + "\r\n";
    // Sent for an empty body too, as "Content-Length: 0", so the player doesn't wait for bytes
    // that won't come.
    if (request.method != "GET")
        bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    bytes += "Connection: close\r\n\r\n" + request.body;
    return bytes;
}

void exchange(QObject* context, const Request& request, std::function<void(Result)> done)
{
    if (request.url.scheme() != "http" || request.url.host().isEmpty()) {
        // Queued, so `done` runs after exchange() has returned, and not at all if the context is
        // gone by then.
        QMetaObject::invokeMethod(
            context, [done = std::move(done)] { done(Failure{Failure::unreadable, {}}); }, Qt::QueuedConnection);
        return;
    }
    auto* socket = new QTcpSocket(context);
    socket->setProxy(QNetworkProxy::NoProxy);
    // Qt's default is no limit, which would let the socket gather far more than request.limit
    // before the reader counts it.
    socket->setReadBufferSize(socketBuffer);
    auto reader = std::make_shared<SonosHttpReader>(request.limit);
    auto pending = std::make_shared<std::function<void(Result)>>(std::move(done));

    // Ends the exchange once: the connection goes at once, and nothing more is read. A socket
    // deleted with its context says, as it goes, that the peer closed: nobody hears of that, as
    // whoever waits may be going with the context.
    auto finish = [socket, pending, alive = QPointer<QObject>(context)](Result result) {
        // The QPointer is already null when a dying context deletes its children, so the signals
        // of that socket stop here.
        if (!*pending || !alive)
            return;
        // The callback is taken out before anything else, so a second call finds nothing to run.
        // Disconnecting comes before abort(), which can emit disconnected and so start peerClosed
        // again. deleteLater() is needed because this may be running inside one of the socket's
        // own signals.
        const auto callback = std::exchange(*pending, nullptr);
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
        callback(std::move(result));
    };
    auto settle = [reader, finish] {
        switch (reader->state()) {
        case SonosHttpReader::State::done: finish(Answer{reader->status(), reader->body()}); break;
        case SonosHttpReader::State::tooLarge: finish(Failure{Failure::tooLarge, {}}); break;
        case SonosHttpReader::State::unreadable: finish(Failure{Failure::unreadable, {}}); break;
        case SonosHttpReader::State::reading: break;
        }
    };
    auto readSome = [socket, reader, settle] {
        while (reader->state() == SonosHttpReader::State::reading && socket->bytesAvailable() > 0)
            reader->feed(socket->read(socketBuffer));
        settle();
    };
    auto peerClosed = [reader, readSome, settle] {
        // The last bytes may still sit in the socket's buffer. Telling the reader of the close
        // first would cut the answer short.
        readSome();
        reader->closed();
        settle();
    };

    QObject::connect(socket, &QTcpSocket::connected, socket,
                     [socket, bytes = requestBytes(request)] { socket->write(bytes); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, readSome);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, peerClosed);
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [socket, readSome, peerClosed, finish](QAbstractSocket::SocketError error) {
                         // A close by the peer is reported as an error, yet it is the normal end
                         // of an answer without a length. The disconnected signal may lead to
                         // peerClosed as well; whichever comes second has no effect.
                         if (error == QAbstractSocket::RemoteHostClosedError) {
                             peerClosed();
                             return;
                         }
                         // An answer that is already complete in the buffer wins over the error:
                         // readSome finishes with it, and the finish below does nothing.
                         readSome();
                         finish(Failure{Failure::unreachable, socket->errorString()});
                     });
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    // Never early: a caller's own deadline, passed on as this one, has passed when this fires.
    deadline->setTimerType(Qt::PreciseTimer);
    QObject::connect(deadline, &QTimer::timeout, socket, [finish] { finish(Failure{Failure::late, {}}); });
    deadline->start(request.deadlineMs);
    socket->connectToHost(request.url.host(), quint16(request.url.port(80)));
}

}
