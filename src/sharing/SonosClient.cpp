/*
 * Builds requests to a player, hands them to SonosHttp::exchange and turns the answers into typed
 * results for the done callbacks. browse() and refreshShareIndex() go through call(), which wraps
 * the arguments with soapBody and unpacks the answer with readFields; browse() then parses the
 * Result field a second time as DIDL, and status() joins six requests into one answer. describe()
 * skips SOAP and reads a plain XML document. Failures travel as text beside the result, and a call
 * with an unusable address runs done before it returns.
 */
#include "sharing/SonosClient.h"

#include "sharing/SharingLog.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <memory>

namespace folvia {

namespace {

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

// The user's words for a request that failed on the way.
QString failureText(const SonosHttp::Failure& failure)
{
    switch (failure.kind) {
    case SonosHttp::Failure::late: return lateText();
    case SonosHttp::Failure::tooLarge: return tooLargeText();
    case SonosHttp::Failure::unreadable: return unreadableText();
    case SonosHttp::Failure::unreachable: break;
    }
    // An unreachable player has no fixed text here: the transport's own detail is shown.
    return failure.detail;
}

// Why a player whose description didn't come is left out.
QString leftOutText(const SonosHttp::Failure& failure)
{
    switch (failure.kind) {
    case SonosHttp::Failure::late: return "it didn't send its description in time.";
    case SonosHttp::Failure::tooLarge: return "its description was too large.";
    case SonosHttp::Failure::unreadable: break;
    case SonosHttp::Failure::unreachable: return "it couldn't be reached (" + failure.detail + ").";
    }
    return "its description couldn't be read.";
}

// Strips a prefix that stays in the name because the readers turn namespace processing off:
// "u:BrowseResponse" gives BrowseResponse. A name made of colons alone comes back unchanged.
QString lastPiece(QStringView name)
{
    const auto pieces = name.split(':', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? name.toString() : pieces.last().toString();
}

QString escaped(QString value)
{
    // The ampersand goes first; later it would escape the ampersands of the entities just written
    // for the angle brackets. Quotes can stay, as values are placed in element text and not in
    // attributes.
    return value.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

QString percentDecoded(const QString& text)
{
    const QByteArray raw = QByteArray::fromPercentEncoding(text.toUtf8());
    const QString decoded = QString::fromUtf8(raw);
    // A replacement character that the input didn't have means the decoded bytes weren't UTF-8, so
    // the text is kept undecoded: "caf%E9" stays as it is, while "caf%C3%A9" becomes "café".
    if (decoded.contains(QChar::ReplacementCharacter) && !text.contains(QChar::ReplacementCharacter))
        return text;
    return decoded;
}

}

SonosClient::SonosClient(QObject* parent, Deadlines deadlines) : QObject(parent), deadlines_(deadlines)
{
}

// Arguments are written in the order given. Only their values are escaped: the action and the
// argument names go in raw, so they must already be valid XML names.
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
            // A document type can declare entities that expand to far more text than was sent, so
            // the whole answer is refused.
            return std::nullopt;
        case QXmlStreamReader::StartElement:
            // Clearing at each start and end leaves a leaf element with just its own text, and an
            // enclosing one with only what follows its last child.
            text.clear();
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isCDATA())
                text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            // try_emplace keeps the first value: a name that comes with 1 and then with 2 stays 1.
            fields.try_emplace(lastPiece(reader.qualifiedName()), text);
            text.clear();
            break;
        default:
            break;
        }
    }
    // Broken or cut-off XML ends the loop too, so this check is what keeps half an answer from
    // passing as a whole one.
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
    // Names keep their prefixes, so the comparisons below match the literal "dc:title" and
    // "upnp:album"; the same element under another prefix is passed over.
    reader.setNamespaceProcessing(false);
    std::optional<SonosTrack> current;
    QString text;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return {};
        if (token == QXmlStreamReader::StartElement) {
            const auto name = reader.qualifiedName();
            // Titles and the like outside an entry are ignored, since current is empty there. An
            // entry joins the list at its end tag only, so one cut off halfway is dropped while
            // the finished ones before it stay.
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
    // With a two-letter word and a space in front, start is 3 here and the rest splits into day
    // and time. Exactly two parts are needed: anything after a further space makes three and gives
    // none.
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
    // The pattern settles the form and the conversion the range: 9223372036854775808 matches, but
    // is one past the 64-bit maximum and gives none.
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
        // The first of each name wins, so the ids of devices embedded further down don't replace
        // the first. Reading goes on after both are found, so an error later in the document still
        // refuses it.
        if ((name == "UDN" && !udn) || (name == "roomName" && !room)) {
            // Moves the reader to the element's end tag; child elements add their text instead of
            // raising an error.
            const QString value = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            (name == "UDN" ? udn : room) = value;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    SonosPlayer player;
    // "uuid:abc" becomes abc. A readable document without an id or a room still makes a player,
    // with the host in place of what is missing; host and port come from the caller, never from
    // the document.
    player.id = udn ? QString(*udn).remove("uuid:") : host;
    player.room = room ? *room : host;
    player.host = host;
    player.port = port;
    player.household = household;
    return player;
}

void SonosClient::call(const SonosPlayer& player, const QString& action, const Arguments& arguments,
                       std::function<void(Fields, Error)> done, qint64 limit, int deadlineMs)
{
    QUrl url;
    url.setScheme("http");
    url.setHost(player.host);
    url.setPort(player.port);
    url.setPath("/MediaServer/ContentDirectory/Control");
    if (!url.isValid() || url.host().isEmpty()) {
        // Here done runs before call() returns, so a caller must have its state ready beforehand,
        // as status() does.
        done({}, unreadableText());
        return;
    }
    SonosHttp::Request request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""},
                       {"SOAPACTION", QByteArray("\"") + serviceType + "#" + action.toUtf8() + "\""}};
    request.body = soapBody(action, arguments);
    request.limit = limit;
    request.deadlineMs = deadlineMs > 0 ? deadlineMs : deadlines_.requestMs;
    // The host is copied, as the player is only a reference that may be gone when the answer
    // comes.
    SonosHttp::exchange(this, request, [host = player.host, done = std::move(done)](SonosHttp::Result result) {
        if (const auto* failure = std::get_if<SonosHttp::Failure>(&result)) {
            qCDebug(lcSharing) << "A Sonos request to" << host << "failed:" << failureText(*failure);
            done({}, failureText(*failure));
            return;
        }
        const auto& answer = std::get<SonosHttp::Answer>(result);
        // A redirect is answered like any other status: nothing is asked of another address.
        if (answer.status != 200) {
            done({}, "The Sonos player answered " + QString::number(answer.status) + ".");
            return;
        }
        auto fields = readFields(answer.body);
        // A 200 answer that can't be read comes as empty fields without an error, so a caller that
        // depends on a field must check for it, as browse() does with TotalMatches.
        done(fields ? std::move(*fields) : Fields{}, std::nullopt);
    });
}

void SonosClient::browse(const SonosPlayer& player, const QString& objectID, int64_t start, int64_t count,
                         std::function<void(Page, Error)> done, qint64 limit, int deadlineMs)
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
            // TotalMatches counts the whole container and not this page, which is why status() can
            // ask for one entry and still learn the full count. Without a readable total the page
            // is an error; without a Result it is just empty.
            auto total = fields.count("TotalMatches") ? wholeNumber(fields["TotalMatches"]) : std::nullopt;
            if (!total) {
                done({}, unreadableText());
                return;
            }
            // readFields has already undone the escaping around Result, so the field is XML text
            // of its own by now.
            done(Page{*total, didlItems(fields.count("Result") ? fields["Result"] : QString())}, std::nullopt);
        },
        limit, deadlineMs);
}

void SonosClient::status(const SonosPlayer& player, std::function<void(SonosStatus, Error)> done)
{
    // Shared by the six callbacks and freed with the last of them. Each must call finishOne
    // exactly once with its own index: one missing call and done never runs.
    struct Gather {
        SonosStatus status;
        std::vector<Error> errors = std::vector<Error>(6);
        int left = 6;
        std::function<void(SonosStatus, Error)> done;
        void finishOne(size_t index, Error error)
        {
            // Errors are kept by position, not by arrival: if request 4 fails first and request 1
            // after it, the error of request 1 is reported. Any error drops the whole status, even
            // the parts that came.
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
            // A missing field reads as not indexing; on an error the fields are empty, and
            // finishOne then discards the status anyway.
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
    // The pointers lead into the gathered status, so they stay valid only while a callback holds
    // gather; each lambda below captures both.
    const std::vector<std::pair<QString, int64_t*>> counts = {{"A:TRACKS", &gather->status.tracks},
                                                              {"A:ALBUM", &gather->status.albums},
                                                              {"A:ALBUMARTIST", &gather->status.artists}};
    for (size_t i = 0; i < counts.size(); ++i) {
        int64_t* into = counts[i].second;
        browse(
            player, counts[i].first, 0, 1, [gather, into, i](Page page, Error error) {
                *into = page.total;
                // The three counts take the slots 2, 3 and 4, between the index date at 1 and the
                // shares at 5.
                gather->finishOne(2 + i, error);
            },
            maxStateAnswer);
    }
    browse(
        player, "S:", 0, 100, [gather](Page page, Error error) {
            // The cap holds even when the player sends more entries than the 100 asked for; shares
            // past it aren't listed.
            for (size_t i = 0; i < page.items.size() && i < 100; ++i)
                gather->status.shares.push_back(page.items[i].title);
            gather->finishOne(5, error);
        },
        maxStateAnswer);
}

void SonosClient::refreshShareIndex(const SonosPlayer& player, std::function<void(Error)> done)
{
    // Success means only that the player answered with 200; whether indexing is under way is read
    // through status().
    call(player, "RefreshShareIndex", {{"AlbumArtistDisplayOption", ""}},
         [done = std::move(done)](Fields, Error error) { done(error); });
}

void SonosClient::describe(const QString& host, const QUrl& location, const QString& household,
                           std::function<void(std::optional<SonosPlayer>, Error)> done)
{
    // Only the address that answered the search is asked, whatever the answer's LOCATION said.
    if (location.host() != host) {
        qCDebug(lcSharing) << "A Sonos answer from" << host << "named another host:" << location.host();
        done(std::nullopt, "it named another address for its description (" + location.host() + ").");
        return;
    }
    SonosHttp::Request request;
    request.url = location;
    request.limit = maxDescription;
    request.deadlineMs = deadlines_.descriptionMs;
    // Taken from the location, with 1400 when it names none; later calls to the player go to this
    // port.
    const uint16_t port = uint16_t(location.port(1400));
    SonosHttp::exchange(this, request, [host, port, household, done = std::move(done)](SonosHttp::Result result) {
        if (const auto* failure = std::get_if<SonosHttp::Failure>(&result)) {
            qCDebug(lcSharing) << "The description of" << host << "didn't come:" << failureText(*failure);
            done(std::nullopt, leftOutText(*failure));
            return;
        }
        const auto& answer = std::get<SonosHttp::Answer>(result);
        // Redirects get a text of their own here, before the body is parsed; otherwise one would
        // be reported as an unreadable description.
        if (answer.status >= 300 && answer.status < 400) {
            done(std::nullopt, "it sent Folvia to another address for its description (an HTTP "
                                   + QString::number(answer.status) + " answer), which Folvia doesn't follow.");
            return;
        }
        auto player = readDescription(answer.body, host, port, household);
        // A body that can't be parsed gets the same words as a transfer that failed as unreadable.
        // Exactly one of the two arguments holds a value.
        done(player, player ? Error{} : Error{leftOutText({SonosHttp::Failure::unreadable, {}})});
    });
}

}
