/*
 * Accepts HTTP requests on a local port, parses each one, records it and sends back whatever the
 * test's function returns. Each connection gathers its bytes in a buffer of its own until the
 * headers are complete, so several can be open at once. Parsing, recording and answering then
 * happen in one step.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace folvia::test {

// An HTTP server on 127.0.0.1 whose answers a test scripts per request; it records what each
// request asked for. It runs on the test's thread, so the test's event loop serves it.
class ScriptedServer : public QObject {
public:
    struct Request {
        QByteArray target;                     // path and query, as sent
        QMap<QByteArray, QByteArray> headers;  // names in lower case
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool stall = false;  // send nothing at all
    };

    // Until a test sets its own function, each request gets an empty 404.
    std::function<Answer(const Request&)> answer = [](const Request&) { return Answer{404, {}, {}}; };
    QList<Request> requests;

    ScriptedServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Owned by the connection: the readyRead handler fills it and the disconnected
                // handler deletes it along with the socket.
                auto* buffer = new QByteArray;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // Only the headers are waited for; a request body plays no part in the answer.
                    if (buffer->contains("\r\n\r\n"))
                        serve(socket, *buffer);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    QList<QByteArray> targets() const
    {
        QList<QByteArray> list;
        for (const Request& r : requests)
            list.push_back(r.target);
        return list;
    }

private:
    void serve(QTcpSocket* socket, const QByteArray& head)
    {
        Request request;
        const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
        // Takes the second word of the request line, so "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
        // value() gives an empty target instead of failing when the line is too short.
        request.target = lines.value(0).split(' ').value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
        }
        // Recorded before the function is called, so stalled requests are listed too and a script
        // can count the current one.
        requests.push_back(request);
        const Answer a = answer(request);
        if (a.stall)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " Scripted\r\n";
        for (const auto& [name, value] : a.headers)
            out += name + ": " + value + "\r\n";
        // The length is added here from the body, so scripted headers should not carry their own.
        out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
};

}
