/*
 * Serves one fixed HTTP answer from a local port and counts the requests it gets. The public
 * fields are read at the moment of answering, so a test can change status, body or mode between
 * two requests. It works through Qt signals and needs a running event loop.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace folvia::test {

// A one-route HTTP server on 127.0.0.1 for tests: every request gets the same canned answer.
class HttpStub : public QObject {
public:
    enum class Mode {
        normal,    // status, headers with Content-Length, body
        noLength,  // status, headers without Content-Length, body, then close
        stall,     // status and headers, then nothing
    };

    int status = 200;
    QByteArray contentType = "image/png";
    QByteArray body;
    Mode mode = Mode::normal;
    int requests = 0;

    HttpStub()
    {
        // Port 0 lets the system pick a free port, which url() then reads back.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url(const QString& path = QStringLiteral("/cover")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

private:
    void answer(QTcpSocket* socket)
    {
        // A request may arrive in pieces, so they are gathered until the blank line that ends the
        // headers. The buffer is shared by all connections, so requests must come one after
        // another.
        request_ += socket->readAll();
        if (!request_.contains("\r\n\r\n"))
            return;
        request_.clear();
        ++requests;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Stub\r\nContent-Type: " + contentType + "\r\n";
        if (mode == Mode::normal)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        // The socket stays open, leaving the client waiting for a body.
        if (mode == Mode::stall)
            return;
        socket->write(body);
        // Closes once the pending bytes are written; without a Content-Length this close is what
        // marks the end of the body.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QByteArray request_;
};

}
