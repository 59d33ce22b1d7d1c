#pragma once

#include "mediaserver/HttpMessage.h"

#include <QByteArray>

#include <cstdint>
#include <variant>

// Reading requests from a connection's byte stream. The framing is strict so that no peer can
// make the server read a body as requests (request smuggling) or buffer without bound: only
// Content-Length bodies, a length that is not a plain decimal number or that two headers give
// differently is refused, and Transfer-Encoding is refused.
namespace folvia::HttpFraming {

constexpr qsizetype maxBody = 4 * 1024 * 1024;
constexpr qsizetype maxBuffered = maxBody + 64 * 1024;

// More bytes are needed for the next request. Once its head has arrived, `whole` is the size
// the whole request will have (head, blank line and body), so its room can be taken at once.
struct NeedMore {
    qsizetype whole = 0;
};
// The stream cannot be read on: answer this status and close the connection.
struct Refused {
    int status;
};
// One request, without the connection's facts (remote, host), which the connection adds.
struct Parsed {
    HttpRequest request;
};

using Step = std::variant<NeedMore, Refused, Parsed>;

// Takes the next request from the front of `buffer`: empty lines before a request line (stray
// CR LFs after a body) are dropped; a complete request is removed from the buffer.
Step next(QByteArray& buffer);

// The target split into its decoded path and query items; the whole target as the path when
// its path does not decode as UTF-8.
void readTarget(const QByteArray& target, HttpRequest& request);

}
