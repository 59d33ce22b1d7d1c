/*
 * Cuts one request at a time off the front of a connection's byte buffer. Nothing is remembered
 * between calls, so a caller that is told to wait appends bytes and calls again, and the head is
 * then parsed from its start. Each check comes before the request's bytes are removed, so a
 * refused or incomplete request stays in the buffer, less any leading blank lines. The target is
 * decoded last, once the whole body is there.
 */
#include "mediaserver/HttpFraming.h"

#include <QList>
#include <QUrl>

namespace folvia::HttpFraming {

namespace {

// Stricter than toLongLong, which would take a sign: "+5" and "-5" fail here, as does an empty
// value.
bool isDigits(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::optional<QString> decodedUtf8(const QByteArray& encoded)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded);
    const QString text = QString::fromUtf8(bytes);
    // Malformed bytes decode to U+FFFD, which encodes differently, so the round trip exposes them:
    // "%FF" is the byte FF but comes back as EF BF BD.
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

}

void readTarget(const QByteArray& target, HttpRequest& request)
{
    QByteArray path = target;
    QByteArray query;
    // The fragment goes before the query is looked for, so "/a#b?c" gives the path "/a" and no
    // query.
    if (const qsizetype hash = path.indexOf('#'); hash >= 0)
        path.truncate(hash);
    if (const qsizetype mark = path.indexOf('?'); mark >= 0) {
        query = path.mid(mark + 1);
        path.truncate(mark);
    }
    // An absolute-form target ("http://host/path") names its path after the authority.
    if (path.startsWith("http://") || path.startsWith("https://")) {
        const QUrl url = QUrl::fromEncoded(path, QUrl::StrictMode);
        // The path stays encoded here because it is decoded once below; decoding twice would turn
        // "%2541" into "A" instead of "%41".
        path = url.isValid() ? url.path(QUrl::FullyEncoded).toUtf8() : QByteArray();
        if (path.isEmpty())
            path = "/";
    }
    const auto decoded = decodedUtf8(path);
    request.path = decoded ? *decoded : QString::fromUtf8(target);
    // Items are split before they are decoded, so an escaped separator stays in its value:
    // "a=1%262" gives "1&2". A repeated name keeps its last value.
    for (const QByteArray& item : query.split('&')) {
        if (item.isEmpty())
            continue;
        const qsizetype equals = item.indexOf('=');
        const QByteArray name = equals < 0 ? item : item.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : item.mid(equals + 1);
        request.query[QString::fromUtf8(QByteArray::fromPercentEncoding(name))] =
            QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
}

Step next(QByteArray& buffer)
{
    qsizetype start = 0;
    while (buffer.size() - start >= 2 && buffer[start] == '\r' && buffer[start + 1] == '\n')
        start += 2;
    if (start > 0)
        buffer.remove(0, start);
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return buffer.size() > maxBuffered ? Step(Refused{431}) : Step(NeedMore{});

    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> words = lines.front().trimmed().simplified().split(' ');
    if (words.size() < 2 || words[0].isEmpty())
        return Refused{400};

    HttpRequest request;
    std::optional<qsizetype> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.isEmpty())
            continue;
        if (name == "transfer-encoding")
            return Refused{501};
        if (name == "content-length") {
            // Eighteen digits always fit a signed 64-bit number, so the conversion below cannot
            // overflow.
            if (!isDigits(value) || value.size() > 18)
                return Refused{400};
            const qsizetype given = value.toLongLong();
            if (length && *length != given)
                return Refused{400};
            length = given;
        }
        request.headers[QString::fromUtf8(name)] = QString::fromUtf8(value);
    }
    const qsizetype bodyLength = length.value_or(0);
    // Checked before waiting for the body, so an oversized one is refused on its head alone.
    if (bodyLength > maxBody)
        return Refused{413};
    // With the blank line found at 40 and a length of 10, the whole request is 40 + 4 + 10 = 54
    // bytes.
    if (buffer.size() - (end + 4) < bodyLength)
        return NeedMore{end + 4 + bodyLength};

    request.method = QString::fromUtf8(words[0]).toUpper();
    request.version = words.size() >= 3 ? QString::fromUtf8(words[2]) : QStringLiteral("HTTP/1.0");
    readTarget(words[1], request);
    // The body is copied out before the removal shifts the buffer; bytes after it belong to the
    // next request.
    request.body = buffer.mid(end + 4, bodyLength);
    buffer.remove(0, end + 4 + bodyLength);
    return Parsed{std::move(request)};
}

}
