#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>
#include <variant>
#include <vector>

class QObject;

namespace folvia {

// One HTTP exchange with a player, over a connection of its own, on the calling thread's event
// loop. It goes only to the URL's own host and port: no redirect is followed (a 3xx answer is
// handed back as it is), no proxy, no cookies. The answer is read through SonosHttpReader, from
// a socket that takes at most 64 KiB from the system ahead of it, so an answer costs at most its
// cap however it is framed; the deadline covers the whole exchange, from connecting to the last
// byte.
namespace SonosHttp {

struct Request {
    QByteArray method = "GET";
    QUrl url;  // "http" only
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 limit = 0;  // bytes of the answer after its head
    int deadlineMs = 0;
};

struct Answer {
    int status = 0;
    QByteArray body;
};

struct Failure {
    enum Kind { late,
                tooLarge,
                unreadable,
                unreachable };
    Kind kind;
    QString detail;  // the system's words when the player couldn't be reached
};

using Result = std::variant<Answer, Failure>;

// Sends `request`; `done` runs once, from the event loop, unless `context` goes first.
void exchange(QObject* context, const Request& request, std::function<void(Result)> done);

// The bytes sent for `request`.
QByteArray requestBytes(const Request& request);

}

}
