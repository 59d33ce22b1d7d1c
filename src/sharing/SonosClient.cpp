#include "sharing/SonosClient.h"

#include "sharing/SharingLog.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QXmlStreamReader>

#include <memory>

namespace folvia {

namespace {

// What the reply may hold unread: the network thread stops reading the socket beyond it, so
// a fast peer can't make the reply buffer more than this ahead of the size check.
constexpr qint64 readBuffer = 256 * 1024;

QString unreadableText()
{
    return "The Sonos player's answer couldn't be read.";
}

QString tooLargeText()
{
    return "The Sonos player's answer was too large.";
}

QString lateText()
{
    return "The Sonos player didn't answer in time.";
}

QString lastPiece(QStringView name)
{
    const auto pieces = name.split(':', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? name.toString() : pieces.last().toString();
}

QString escaped(QString value)
{
    return value.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

QString percentDecoded(const QString& text)
{
    const QByteArray raw = QByteArray::fromPercentEncoding(text.toUtf8());
    const QString decoded = QString::fromUtf8(raw);
    if (decoded.contains(QChar::ReplacementCharacter) && !text.contains(QChar::ReplacementCharacter))
        return text;
    return decoded;
}

}

SonosClient::SonosClient(QObject* parent, Deadlines deadlines)
    : QObject(parent), network_(new QNetworkAccessManager(this)), deadlines_(deadlines)
{
}

QByteArray SonosClient::soapBody(const QString& action, const Arguments& arguments)
{
    QString body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                   "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
                   " s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
    body += "<u:" + action + " xmlns:u=\"" + serviceType + "\">";
    for (const auto& [name, value] : arguments)
        body += "<" + name + ">" + escaped(value) + "</" + name + ">";
    body += "</u:" + action + "></s:Body></s:Envelope>";
    return body.toUtf8();
}

std::optional<SonosClient::Fields> SonosClient::readFields(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    Fields fields;
    QString text;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return std::nullopt;
        case QXmlStreamReader::StartElement:
            text.clear();
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isCDATA())
                text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            fields.try_emplace(lastPiece(reader.qualifiedName()), text);
            text.clear();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return fields;
}

std::vector<SonosTrack> SonosClient::didlItems(const QString& didl)
{
    std::vector<SonosTrack> items;
    if (didl.isEmpty())
        return items;
    QXmlStreamReader reader(didl);
    reader.setNamespaceProcessing(false);
    std::optional<SonosTrack> current;
    QString text;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return {};
        if (token == QXmlStreamReader::StartElement) {
            const auto name = reader.qualifiedName();
            if (name == QLatin1String("item") || name == QLatin1String("container"))
                current = SonosTrack{};
            text.clear();
        } else if (token == QXmlStreamReader::Characters) {
            text += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            const auto name = reader.qualifiedName();
            if (current) {
                if (name == QLatin1String("dc:title"))
                    current->title = text;
                else if (name == QLatin1String("upnp:album"))
                    current->album = text;
                else if (name == QLatin1String("res"))
                    current->uri = percentDecoded(text);
                else if (name == QLatin1String("item") || name == QLatin1String("container")) {
                    items.push_back(*current);
                    current.reset();
                }
            }
            text.clear();
        }
    }
    return items;
}

std::optional<QDateTime> SonosClient::indexDate(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && !text.at(start).isNumber())
        ++start;
    if (start == text.size())
        return std::nullopt;
    const QStringList parts = text.mid(start).split(' ');
    if (parts.size() != 2)
        return std::nullopt;
    const QDate day = QDate::fromString(parts[0], "yyyy-MM-dd");
    const QTime time = QTime::fromString(parts[1], "HH:mm:ss");
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, Qt::UTC);
}

std::optional<int64_t> SonosClient::wholeNumber(const QString& text)
{
    static const QRegularExpression pattern("^[+-]?[0-9]+$");
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<SonosPlayer> SonosClient::readDescription(const QByteArray& xml, const QString& host, uint16_t port,
                                                        const QString& household)
{
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    std::optional<QString> udn;
    std::optional<QString> room;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return std::nullopt;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = lastPiece(reader.qualifiedName());
        if ((name == "UDN" && !udn) || (name == "roomName" && !room)) {
            const QString value = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            (name == "UDN" ? udn : room) = value;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    SonosPlayer player;
    player.id = udn ? QString(*udn).remove("uuid:") : host;
    player.room = room ? *room : host;
    player.host = host;
    player.port = port;
    player.household = household;
    return player;
}

void SonosClient::fetch(QNetworkReply* reply, qint64 limit, int deadlineMs,
                        std::function<void(QByteArray body, int httpStatus, Error error)> done)
{
    struct Reading {
        QByteArray body;
        Error refused;  // set when the reply was aborted on purpose
    };
    auto reading = std::make_shared<Reading>();
    auto refuse = [reply, reading](QString why) {
        if (reading->refused)
            return;
        reading->refused = std::move(why);
        reply->abort();
    };
    reply->setReadBufferSize(readBuffer);
    // A deadline for the whole exchange: a peer sending a byte now and then never trips an
    // inactivity timer.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [refuse] { refuse(lateText()); });
    deadline->start(deadlineMs);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit)
            refuse(tooLargeText());
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, reading, limit, refuse] {
        reading->body.append(reply->read(limit + 1 - reading->body.size()));
        if (reading->body.size() > limit)
            refuse(tooLargeText());
    });
    connect(reply, &QNetworkReply::finished, this, [reply, reading, limit, deadline, done = std::move(done)] {
        deadline->stop();
        reply->deleteLater();
        if (reading->refused) {
            qCDebug(lcSharing) << "A Sonos request to" << reply->url().host() << "ended:" << *reading->refused;
            done({}, 0, reading->refused);
            return;
        }
        if (reply->error() != QNetworkReply::NoError
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
            done({}, 0, reply->errorString());
            return;
        }
        reading->body.append(reply->read(limit + 1 - reading->body.size()));
        if (reading->body.size() > limit) {
            done({}, 0, tooLargeText());
            return;
        }
        done(reading->body, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), std::nullopt);
    });
}

void SonosClient::call(const SonosPlayer& player, const QString& action, const Arguments& arguments,
                       std::function<void(Fields, Error)> done, qint64 limit)
{
    QUrl url;
    url.setScheme("http");
    url.setHost(player.host);
    url.setPort(player.port);
    url.setPath("/MediaServer/ContentDirectory/Control");
    if (!url.isValid() || url.host().isEmpty()) {
        done({}, unreadableText());
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml; charset=\"utf-8\"");
    request.setRawHeader("SOAPACTION", QByteArray("\"") + serviceType + "#" + action.toUtf8() + "\"");
    QNetworkReply* reply = network_->post(request, soapBody(action, arguments));
    fetch(reply, limit, deadlines_.requestMs, [done = std::move(done)](QByteArray body, int http, Error error) {
        if (error) {
            done({}, error);
            return;
        }
        if (http != 0 && http != 200) {
            done({}, "The Sonos player answered " + QString::number(http) + ".");
            return;
        }
        auto fields = readFields(body);
        done(fields ? std::move(*fields) : Fields{}, std::nullopt);
    });
}

void SonosClient::browse(const SonosPlayer& player, const QString& objectID, int64_t start, int64_t count,
                         std::function<void(Page, Error)> done, qint64 limit)
{
    const Arguments arguments = {{"ObjectID", objectID},
                                 {"BrowseFlag", "BrowseDirectChildren"},
                                 {"Filter", "dc:title,upnp:album,res"},
                                 {"StartingIndex", QString::number(start)},
                                 {"RequestedCount", QString::number(count)},
                                 {"SortCriteria", ""}};
    call(
        player, "Browse", arguments, [done = std::move(done)](Fields fields, Error error) {
            if (error) {
                done({}, error);
                return;
            }
            auto total = fields.count("TotalMatches") ? wholeNumber(fields["TotalMatches"]) : std::nullopt;
            if (!total) {
                done({}, unreadableText());
                return;
            }
            done(Page{*total, didlItems(fields.count("Result") ? fields["Result"] : QString())}, std::nullopt);
        },
        limit);
}

void SonosClient::status(const SonosPlayer& player, std::function<void(SonosStatus, Error)> done)
{
    struct Gather {
        SonosStatus status;
        std::vector<Error> errors = std::vector<Error>(6);
        int left = 6;
        std::function<void(SonosStatus, Error)> done;
        void finishOne(size_t index, Error error)
        {
            errors[index] = std::move(error);
            if (--left > 0)
                return;
            for (const Error& e : errors)
                if (e) {
                    done({}, e);
                    return;
                }
            done(status, std::nullopt);
        }
    };
    auto gather = std::make_shared<Gather>();
    gather->done = std::move(done);
    call(
        player, "GetShareIndexInProgress", {}, [gather](Fields fields, Error error) {
            gather->status.indexing = fields.count("IsIndexing") && fields["IsIndexing"] == "1";
            gather->finishOne(0, error);
        },
        maxStateAnswer);
    call(
        player, "GetLastIndexChange", {}, [gather](Fields fields, Error error) {
            if (fields.count("LastIndexChange"))
                gather->status.lastChange = indexDate(fields["LastIndexChange"]);
            gather->finishOne(1, error);
        },
        maxStateAnswer);
    const std::vector<std::pair<QString, int64_t*>> counts = {{"A:TRACKS", &gather->status.tracks},
                                                              {"A:ALBUM", &gather->status.albums},
                                                              {"A:ALBUMARTIST", &gather->status.artists}};
    for (size_t i = 0; i < counts.size(); ++i) {
        int64_t* into = counts[i].second;
        browse(
            player, counts[i].first, 0, 1, [gather, into, i](Page page, Error error) {
                *into = page.total;
                gather->finishOne(2 + i, error);
            },
            maxStateAnswer);
    }
    browse(
        player, "S:", 0, 100, [gather](Page page, Error error) {
            for (size_t i = 0; i < page.items.size() && i < 100; ++i)
                gather->status.shares.push_back(page.items[i].title);
            gather->finishOne(5, error);
        },
        maxStateAnswer);
}

void SonosClient::refreshShareIndex(const SonosPlayer& player, std::function<void(Error)> done)
{
    call(player, "RefreshShareIndex", {{"AlbumArtistDisplayOption", ""}},
         [done = std::move(done)](Fields, Error error) { done(error); });
}

void SonosClient::describe(const QString& host, const QUrl& location, const QString& household,
                           std::function<void(std::optional<SonosPlayer>)> done)
{
    // Only the address that answered the search is asked, whatever the answer's LOCATION said.
    if (location.host() != host) {
        qCDebug(lcSharing) << "A Sonos answer from" << host << "named another host:" << location.host();
        done(std::nullopt);
        return;
    }
    QNetworkRequest request(location);
    const uint16_t port = uint16_t(location.port(1400));
    fetch(network_->get(request), maxDescription, deadlines_.descriptionMs,
          [host, port, household, done = std::move(done)](QByteArray body, int, Error error) {
              if (error) {
                  done(std::nullopt);
                  return;
              }
              done(readDescription(body, host, port, household));
          });
}

}
