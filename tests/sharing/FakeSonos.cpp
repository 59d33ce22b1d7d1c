/*
 * Plays a Sonos speaker on the local network, so that discovery and library calls can be tested
 * over real sockets. A UDP search is answered with the address of the device description, which
 * the HTTP server then serves along with the ContentDirectory calls. Each request passes from
 * serve(), which collects it, through answer() and, for listings, browse(), to send(), which picks
 * the framing. The public fields that bend the replies are read as requests are handled, so a test
 * can change them between calls. Everything runs on Qt's event loop, which must be turning for
 * anything to be answered.
 */
#include "sharing/FakeSonos.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

#include <memory>

namespace folvia::test {

namespace {

// Ampersands have to be replaced first. Done later, the ones that the other replacements bring in
// would be escaped a second time.
QString xmlEscaped(QString text)
{
    return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('"', "&quot;");
}

// The inner text goes in as it is, so callers must escape any values inside it. The element is
// named after the action: Browse gives BrowseResponse.
QByteArray envelope(const QString& action, const QString& inner)
{
    return ("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:"
            + action + "Response xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">" + inner + "</u:" + action
            + "Response></s:Body></s:Envelope>")
        .toUtf8();
}

}

FakeSonos::FakeSonos(QHostAddress address, QObject* parent) : QObject(parent), address_(std::move(address))
{
    // No port is given, so the system picks a free one and several fakes can run side by side. The
    // location below can only be built once this has happened.
    server_.listen(address_);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = server_.nextPendingConnection())
            serve(socket);
    });
    location = "http://" + address_.toString() + ":" + QString::number(port()) + "/xml/device_description.xml";
}

SonosPlayer FakeSonos::player() const
{
    // remove() changes the string in place, hence the copy of udn, which keeps its "uuid:" prefix
    // for the device description.
    return {QString(udn).remove("uuid:"), room, address_.toString(), port(), {}};
}

bool FakeSonos::answerSearches(uint16_t ssdpPort, const QHostAddress& group)
{
    // A repeated call keeps the first binding and ignores the new port and group. It also avoids
    // connecting the handler twice, which would handle each search twice.
    if (ssdp_.state() == QAbstractSocket::BoundState)
        return true;
    // Without a group, only searches sent straight to this address arrive. Multicast datagrams are
    // addressed to the group, so a socket bound to the one address could miss them.
    const QHostAddress bindTo = group.isNull() ? address_ : QHostAddress(QHostAddress::AnyIPv4);
    // Sharing the port lets other listeners, such as a second fake, use the same one.
    if (!ssdp_.bind(bindTo, ssdpPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return false;
    if (!group.isNull() && !ssdp_.joinMulticastGroup(group))
        return false;
    connect(&ssdp_, &QUdpSocket::readyRead, this, [this] {
        // readyRead isn't repeated for datagrams left unread, so all pending ones are taken now.
        while (ssdp_.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = ssdp_.receiveDatagram();
            // Searches for other kinds of device get no reply.
            if (!datagram.data().contains("ST: urn:schemas-upnp-org:device:ZonePlayer:1"))
                continue;
            const QByteArray reply = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age = 1800\r\nEXT:\r\nlocation: "
                                     + location.toUtf8()
                                     + "\r\nSERVER: Linux UPnP/1.0 Sonos/70.3-35220 (ZPS9)\r\n"
                                       "ST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n"
                                       "X-RINCON-HOUSEHOLD: Sonos_abc123\r\n\r\n";
            // The listening socket may be bound to every address. Replying from a socket bound to
            // address_ makes the datagram come from the fake's own address, and it goes straight
            // to the searcher.
            QUdpSocket out;
            out.bind(address_, 0);
            out.writeDatagram(reply, datagram.senderAddress(), quint16(datagram.senderPort()));
        }
    });
    return true;
}

void FakeSonos::serve(QTcpSocket* socket)
{
    // A request may arrive in several pieces. The buffer is shared with the handler and lives as
    // long as the connection does.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Lines end in "\r\n"; the carriage return left by the split is removed by trimmed().
        const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        QByteArray soapAction;
        qsizetype length = 0;
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "soapaction")
                soapAction = value;
        }
        // The 4 is the blank line's "\r\n\r\n". With headEnd at 200 and a length of 50, nothing is
        // answered before 254 bytes are in. A request without a Content-Length counts as having no
        // body.
        if (buffer->size() < headEnd + 4 + length)
            return;
        const QByteArray body = buffer->mid(headEnd + 4, length);
        int status = 200;
        QByteArray extraHeaders;
        QByteArray content = answer(request.value(0), request.value(1), soapAction, body, status, extraHeaders);
        // The padding goes after the XML declaration, which must stay at the very start of the
        // document; whitespace is allowed between it and the root element.
        if (padding > 0 && !content.isEmpty())
            content.insert(content.indexOf("?>") + 2, QByteArray(padding, ' '));
        // The socket is the timer's context, so a client that hangs up during the delay cancels
        // the answer instead of leaving a dangling pointer.
        if (answerDelayMs > 0)
            QTimer::singleShot(answerDelayMs, socket,
                               [this, socket, status, content, extraHeaders] { send(socket, status, content, extraHeaders); });
        else
            send(socket, status, content, extraHeaders);
    });
}

// Bytes without end (1 GB), as they are taken, in the framing asked for.
void FakeSonos::sendEndless(QTcpSocket* socket, const QByteArray& head)
{
    const qint64 total = qint64(1) << 30;
    // A chunk size of at least the total means one huge chunk: its size is announced once in the
    // head, and the data follows without further framing.
    const bool oneChunk = chunked && chunkSize >= total;
    socket->write(head + (oneChunk ? QByteArray::number(total, 16) + "\r\n" : QByteArray()));
    const qint64 piece = chunked && !oneChunk ? chunkSize : 64 * 1024;
    // Shared because connect() copies the handler; the direct call below and the later signals
    // must advance the same count.
    auto sent = std::make_shared<qint64>(0);
    auto more = [socket, sent, total, piece, oneChunk, chunked = chunked] {
        const QByteArray data(piece, ' ');
        // Stops at 256 KB waiting and resumes when bytesWritten fires, so the gigabyte is never
        // held in memory and a client that stops reading stops the flow.
        while (socket->bytesToWrite() < 256 * 1024 && *sent < total) {
            socket->write(chunked && !oneChunk ? QByteArray::number(piece, 16) + "\r\n" + data + "\r\n" : data);
            *sent += piece;
            // Reached once, with the last piece: the single chunk still needs its closing line
            // break before the zero-length chunk. Unchunked data has no end mark, and the
            // connection is left open.
            if (*sent >= total && chunked)
                socket->write(oneChunk ? "\r\n0\r\n\r\n" : "0\r\n\r\n");
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

// The modes are tried in order: endless, chunked, dripping, then plain. Dripping therefore has no
// effect on a chunked reply.
void FakeSonos::send(QTcpSocket* socket, int status, const QByteArray& content, const QByteArray& extraHeaders)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/xml\r\n" + extraHeaders;
    // A chunked reply carries no length, and an endless one without chunks announces neither.
    // Otherwise claimedLength, when 0 or more, replaces the true size.
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!endless)
        head += "Content-Length: " + QByteArray::number(claimedLength >= 0 ? claimedLength : content.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (endless) {
        sendEndless(socket, head);
        return;
    }
    if (chunked) {
        QByteArray frames;
        // Ten bytes with a chunkSize of 4 go out as chunks of 4, 4 and 2. The chunkSize must be
        // positive, or the loop wouldn't advance.
        for (qsizetype at = 0; at < content.size(); at += chunkSize) {
            const QByteArray piece = content.mid(at, chunkSize);
            frames += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        socket->write(head + frames + "0\r\n\r\n");
        // Closes only after the written bytes have gone out.
        socket->disconnectFromHost();
        return;
    }
    if (dripMs > 0) {
        socket->write(head);
        // Owned by the socket, so the dripping ends when the connection is deleted.
        auto* timer = new QTimer(socket);
        auto next = std::make_shared<qsizetype>(0);
        // Sends one byte per tick and closes on the tick after the last, so 3 bytes take 4 ticks.
        // The head has already been written whole.
        connect(timer, &QTimer::timeout, socket, [socket, timer, next, content] {
            if (*next >= content.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(content.mid((*next)++, 1));
        });
        timer->start(dripMs);
        return;
    }
    socket->write(head + content);
    // With a claimed length the connection stays open, so a client promised more bytes than it got
    // is left waiting rather than seeing a close.
    if (claimedLength < 0)
        socket->disconnectFromHost();
}

// Returns the body and sets the status and extra headers through its references. Control calls are
// recorded for the test to inspect.
QByteArray FakeSonos::answer(const QByteArray& method, const QByteArray& path, const QByteArray& soapAction,
                             const QByteArray& body, int& status, QByteArray& extraHeaders)
{
    const auto redirect = [&](const Redirect& to) {
        status = to.status;
        extraHeaders = "Location: " + to.location.toUtf8() + "\r\n";
        return QByteArray();
    };
    if (method == "GET" && path == "/xml/device_description.xml") {
        // Counted before the redirect, so redirected requests are included.
        ++descriptionRequests;
        if (descriptionRedirect)
            return redirect(*descriptionRedirect);
        return ("<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><roomName>"
                + xmlEscaped(room) + "</roomName><UDN>" + udn + "</UDN></device></root>")
            .toUtf8();
    }
    if (method != "POST" || path != "/MediaServer/ContentDirectory/Control") {
        status = 404;
        return {};
    }
    // The header holds a quoted service name, "#" and the action, so a value ending in
    // "ContentDirectory:1#Browse" gives Browse.
    const QString action = QString::fromUtf8(soapAction).remove('"').section('#', 1);
    std::map<QString, QString> args;
    QXmlStreamReader reader(body);
    int depth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Envelope, Body, the action, then its arguments.
            if (++depth == 4) {
                const QString name = reader.name().toString();
                args[name] = reader.readElementText();
                // readElementText() has consumed the argument's end tag, so the EndElement branch
                // won't see it. Without this step the next argument would be at depth 5 and be
                // missed.
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // Both lists grow together, so an index means the same call in each. This comes before the
    // redirect and the error status, so calls that fail are recorded too.
    actions.push_back(action);
    arguments.push_back(args);
    if (controlRedirect)
        return redirect(*controlRedirect);
    status = httpStatus;
    if (httpStatus != 200)
        return {};
    QByteArray out;
    if (action == "GetShareIndexInProgress")
        out = envelope(action, QString("<IsIndexing>") + (indexing ? "1" : "0") + "</IsIndexing>");
    else if (action == "GetLastIndexChange")
        out = envelope(action, "<LastIndexChange>" + lastIndexChange + "</LastIndexChange>");
    else if (action == "RefreshShareIndex")
        out = envelope(action, "");
    else if (action == "Browse")
        out = browse(args);
    // A document type must stand between the declaration and the root element. Padding is added
    // later, in serve(), and ends up in front of it.
    if (doctype)
        out.insert(out.indexOf("?>") + 2, "<!DOCTYPE s:Envelope [<!ENTITY x \"y\">]>");
    return out;
}

QByteArray FakeSonos::browse(const std::map<QString, QString>& args)
{
    // Missing arguments fall back to an empty object and zeros; a count of 0 lists no tracks but
    // still reports the total.
    const QString object = args.count("ObjectID") ? args.at("ObjectID") : QString();
    const int64_t start = args.count("StartingIndex") ? args.at("StartingIndex").toLongLong() : 0;
    const int64_t count = args.count("RequestedCount") ? args.at("RequestedCount").toLongLong() : 0;
    QString didl = "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                   "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
                   "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">";
    int64_t total = 0;
    if (object == "A:TRACKS") {
        total = reportedTotal >= 0 ? reportedTotal : int64_t(tracks.size());
        // Stays one ahead of the requested page: start 100 and count 50 report 151, so a client
        // that pages until it reaches the total never gets there.
        if (totalGrows)
            total = start + count + 1;
        const int64_t from = repeatFirstPage ? 0 : start;
        // The page size caps what is asked for: start 200, count 1000 and pageSize 100 give tracks
        // 200 to 299.
        const int64_t end = from + (pageSize > 0 ? std::min(count, pageSize) : count);
        // With inventTracks on, the list doesn't end at the stored tracks, and made-up ones fill
        // the rest of the page.
        for (int64_t i = from; (inventTracks || i < int64_t(tracks.size())) && i < end; ++i) {
            const SonosTrack track = i < int64_t(tracks.size())
                                         ? tracks[size_t(i)]
                                         : SonosTrack{"Made up", QString("Made up"),
                                                      "x-file-cifs://h/Folvia/Made up/" + QString::number(i) + ".mp3"};
            didl += "<item id=\"S://x/" + QString::number(i) + "\"><dc:title>" + xmlEscaped(track.title) + "</dc:title>";
            if (track.album)
                didl += "<upnp:album>" + xmlEscaped(*track.album) + "</upnp:album>";
            // Slashes and colons are kept so the address holds its shape, while a space becomes
            // %20. XML escaping comes second, over the encoded text.
            didl += "<res>" + xmlEscaped(QString::fromUtf8(QUrl::toPercentEncoding(track.uri, "/:"))) + "</res></item>";
        }
    } else if (object == "A:ALBUM") {
        total = albums;
    } else if (object == "A:ALBUMARTIST") {
        total = artists;
    } else if (object == "S:") {
        // Shares come in one go, whatever start and count were asked for.
        total = int64_t(shares.size());
        for (const QString& share : shares)
            didl += "<container><dc:title>" + xmlEscaped(share) + "</dc:title></container>";
    }
    didl += "</DIDL-Lite>";
    // The listing is XML carried as text, so it is escaped as a whole and its titles end up
    // escaped twice. NumberReturned is 0 whatever the page holds, so a page's size shows only in
    // its items.
    return envelope("Browse", "<Result>" + xmlEscaped(didl) + "</Result><NumberReturned>0</NumberReturned><TotalMatches>"
                                  + QString::number(total) + "</TotalMatches><UpdateID>1</UpdateID>");
}

}
