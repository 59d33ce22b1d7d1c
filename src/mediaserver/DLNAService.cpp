/*
 * Turns HTTP requests from media players into answers: descriptions, SOAP control calls, event
 * subscriptions, song files, covers and icons. handle() checks the Host header first, then picks a
 * handler by method and path; quick() may answer a single-object Browse beforehand and returns
 * none to leave the request to handle(). The library is read through setup_.content, whose
 * exceptions are turned into HTTP or SOAP errors here. The name and update ID can change while
 * requests run, so both are read and written under lock_. make() builds the object because its
 * event subscriptions need a weak pointer back to it.
 */
#include "mediaserver/DLNAService.h"

#include "mediaserver/DLNAArt.h"
#include "mediaserver/Descriptions.h"
#include "mediaserver/HttpServer.h"
#include "mediaserver/Soap.h"
#include "platform/Log.h"
#include "store/MusicStore.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>
#include <charconv>
#include <system_error>

namespace folvia {

namespace {

// Property names players are told they may search by. The case is that of the UPnP names;
// DLNAEntry::values() compares in lower case, so "upnp:originalTrackNumber" still finds its value.
const QString searchCaps = QStringLiteral(
    "dc:title,dc:creator,upnp:artist,upnp:album,upnp:genre,upnp:class,dc:date,upnp:originalTrackNumber,@id,@parentID,"
    "@refID,res");
const QString sortCaps = QStringLiteral(
    "dc:title,dc:creator,upnp:artist,upnp:album,upnp:genre,dc:date,upnp:originalTrackNumber,upnp:originalDiscNumber,"
    "upnp:class");
// A complete XML document sent as the text of a single value in the X_GetFeatureList answer. It
// names container "0", the root of the tree, as the place for audio items.
const QString featureList = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Features xmlns=\"urn:schemas-upnp-org:av:avs\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"urn:schemas-upnp-org:av:avs "
    "http://www.upnp.org/schemas/av/avs.xsd\"><Feature name=\"samsung.com_BASICVIEW\" version=\"1\">"
    "<container id=\"0\" type=\"object.item.audioItem\"/></Feature></Features>");

// A signed decimal number: an optional sign, then digits only; overflow is not a number.
std::optional<int64_t> signedNumber(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // std::from_chars reads a leading minus but not a plus, so a plus is stepped over here. The
    // next test then refuses "+", "++5" and "+-5", leaving "+5" and "-5" as valid.
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end || *begin == '+' || (begin != bytes.constData() && *begin == '-'))
        return std::nullopt;
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // Both checks are needed: the error reports overflow or no digits, while the stop position
    // catches trailing text, as in "12a", where 12 alone would have been read without an error.
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// An unsigned decimal number of digits only; overflow is not a number.
std::optional<quint64> unsignedNumber(QStringView text)
{
    const QByteArray bytes = text.toLatin1();
    // Empty text is not a number, which range() relies on to recognise an open end such as the one
    // in "200-".
    if (bytes.isEmpty() || bytes.front() == '-' || bytes.front() == '+')
        return std::nullopt;
    quint64 value = 0;
    const auto [stop, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (error != std::errc() || stop != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

HttpResponse status(int code)
{
    return HttpResponse::empty(code);
}

// The host part of a Host header value: without the port, an IPv6 address without brackets.
QString hostPart(const QString& host)
{
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        return close < 0 ? host : host.mid(1, close - 1);
    }
    if (host.count(QLatin1Char(':')) == 1)
        return host.left(host.indexOf(QLatin1Char(':')));
    return host;
}

}

// The subscriptions are created after the shared pointer exists, since the callback needs a weak
// pointer to it. Capturing a strong one would form a cycle, service to events_ to callback to
// service, and the service would never be freed. Once the service is gone the callback reports no
// state.
std::shared_ptr<DLNAService> DLNAService::make(Setup setup)
{
    std::shared_ptr<DLNAService> service(new DLNAService(std::move(setup)));
    std::weak_ptr<DLNAService> weak = service;
    service->events_ = std::make_unique<EventSubscriptions>(
        [weak](const QString& name) -> std::optional<EventSubscriptions::Values> {
            if (const auto strong = weak.lock())
                return strong->eventState(name);
            return std::nullopt;
        },
        service->setup_.eventTiming);
    return service;
}

// name_ and updateID_ are read from setup_, as the parameter has already been moved from; setup_
// therefore has to be declared before them in the class.
DLNAService::DLNAService(Setup setup) : setup_(std::move(setup)), name_(setup_.name), updateID_(setup_.updateID)
{
    // The music folder is resolved once, so songFile() can compare resolved paths with it even
    // when the folder itself is reached through a link. If that fails, the path is used as given.
    std::error_code error;
    canonicalRoot_ = std::filesystem::weakly_canonical(setup_.musicRoot, error);
    if (error)
        canonicalRoot_ = setup_.musicRoot;
}

void DLNAService::setName(const QString& name)
{
    std::lock_guard guard(lock_);
    name_ = name;
}

// Requests that start later, and eventState(), see the new number; a request that has already read
// updateID() keeps the one it took for its whole answer.
void DLNAService::setUpdateID(int64_t updateID)
{
    std::lock_guard guard(lock_);
    updateID_ = updateID;
}

// Returns a copy, made while the lock is held, so the caller's string is unaffected by a later
// setName().
QString DLNAService::name() const
{
    std::lock_guard guard(lock_);
    return name_;
}

int64_t DLNAService::updateID() const
{
    std::lock_guard guard(lock_);
    return updateID_;
}

// Accepts a request only when its Host header names this machine: localhost, a configured name, or
// one of its addresses. The header is lowered before the lookup, so the entries of
// setup_.hostNames must be in lower case. An empty host is accepted. The tests go from cheap to
// costly.
bool DLNAService::hostAllowed(const HttpRequest& request) const
{
    const QString host = hostPart(request.host).toLower();
    if (host.isEmpty() || host == QLatin1String("localhost") || setup_.hostNames.count(host) > 0)
        return true;
    const QHostAddress address(host);
    // What is left is neither a known name nor an address, so it is some other name and is refused
    // without a DNS lookup.
    if (address.isNull())
        return false;
    if (addressText(address) == request.local || address.isLoopback())
        return true;
    // Reached when the host is an address other than the one the connection came in on, for
    // instance on a machine with several interfaces. The list is fetched anew each time, so
    // address changes are noticed. The tolerant comparison lets an IPv4 address match its
    // IPv6-mapped form.
    for (const QHostAddress& own : QNetworkInterface::allAddresses())
        if (own.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    return false;
}

// The order of the tests matters. The host check comes before everything, event requests included.
// SUBSCRIBE and UNSUBSCRIBE must be handled before the 405 test, which turns away every method but
// GET and HEAD. A POST to an unknown control path therefore ends in 405, while a GET for an
// unknown path ends in 404.
HttpResponse DLNAService::handle(const HttpRequest& request)
{
    if (!hostAllowed(request)) {
        qCDebug(lcMediaServer) << "Refused a request from" << request.remote << "for the host" << request.host;
        return status(403);
    }
    // Players that send no User-Agent may still name themselves in X-AV-Client-Info. The text is
    // only passed on to onRequest_ by media().
    const QString agent = request.header(QStringLiteral("user-agent"))
                              .value_or(request.header(QStringLiteral("x-av-client-info")).value_or(QString()));
    const QString& method = request.method;
    const QString& path = request.path;
    const bool get = method == QLatin1String("GET") || method == QLatin1String("HEAD");

    if (get && path == QLatin1String("/description.xml"))
        return HttpResponse::xml(Descriptions::device(name(), setup_.version, setup_.uuid, setup_.icons));
    if (get && path == QLatin1String("/ContentDirectory.xml"))
        return HttpResponse::xml(Descriptions::contentDirectory());
    if (get && path == QLatin1String("/ConnectionManager.xml"))
        return HttpResponse::xml(Descriptions::connectionManager());
    if (get && path == QLatin1String("/X_MS_MediaReceiverRegistrar.xml"))
        return HttpResponse::xml(Descriptions::registrar());
    if (method == QLatin1String("POST")) {
        if (path == QLatin1String("/control/ContentDirectory"))
            return contentDirectory(request);
        if (path == QLatin1String("/control/ConnectionManager"))
            return connectionManager(request);
        if (path == QLatin1String("/control/X_MS_MediaReceiverRegistrar"))
            return registrar(request);
    }
    if (method == QLatin1String("SUBSCRIBE") || method == QLatin1String("UNSUBSCRIBE"))
        return events_->handle(request);
    if (!get)
        return status(405);
    if (path.startsWith(QLatin1String("/media/")))
        return media(request, agent);
    if (path.startsWith(QLatin1String("/art/")))
        return cover(request);
    if (path.startsWith(QLatin1String("/icon/")))
        return icon(request);
    return status(404);
}

// Returns the resolved path of a song's file, or none unless it is a regular file inside the music
// folder. media() opens nothing by the stored path itself, only by what comes back from here.
std::optional<std::filesystem::path> DLNAService::songFile(const Track& track) const
{
    const std::filesystem::path relative = std::filesystem::path(track.storePath);
    if (!MusicStore::isStorePath(track.storePath))
        return std::nullopt;
    std::error_code error;
    const std::filesystem::path file = std::filesystem::weakly_canonical(setup_.musicRoot / relative, error);
    if (error)
        return std::nullopt;
    // The file must lie inside the music folder once links and ".." are resolved.
    const auto [rootEnd, fileAt] = std::mismatch(canonicalRoot_.begin(), canonicalRoot_.end(), file.begin(), file.end());
    // The comparison goes by path component, not by character: with the root "/music",
    // "/music/a.flac" passes and "/music2/a.flac" does not, though its text starts the same. A
    // path that equals the root has nothing left after it and is refused too.
    if (rootEnd != canonicalRoot_.end() || fileAt == file.end())
        return std::nullopt;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    return file;
}

// Answers with a description of which bytes to send, not the bytes: the response holds the file's
// path, an offset and a length. A bad ID, an unknown song, a failed lookup and a missing file all
// give 404.
HttpResponse DLNAService::media(const HttpRequest& request, const QString& agent)
{
    QString last = request.path.section(QLatin1Char('/'), -1);
    // The extension is optional and not checked: "/media/42.flac" and "/media/42" both mean song
    // 42.
    if (const qsizetype dot = last.lastIndexOf(QLatin1Char('.')); dot >= 0)
        last.truncate(dot);
    const auto id = signedNumber(last);
    if (!id)
        return status(404);
    std::optional<Track> track;
    try {
        track = setup_.content->song(*id);
    } catch (...) {
        logFailure(lcMediaServer(), "Looking up song " + std::to_string(*id) + " to serve");
        return status(404);
    }
    if (!track)
        return status(404);
    const auto file = songFile(*track);
    if (!file)
        return status(404);
    std::error_code error;
    // The length is taken from the disk, not from the track's stored size, because the ranges and
    // Content-Range must fit the file as it is now.
    const quint64 size = std::filesystem::file_size(*file, error);
    if (error)
        return status(404);

    const ContentSource::MediaType type = setup_.content->mediaType(*track);
    HttpResponse response;
    response.headers = {{QStringLiteral("Content-Type"), QString::fromStdString(type.mime)},
                        {QStringLiteral("Accept-Ranges"), QStringLiteral("bytes")},
                        {QStringLiteral("transferMode.dlna.org"), QStringLiteral("Streaming")},
                        {QStringLiteral("contentFeatures.dlna.org"), QString::fromStdString(type.features)},
                        {QStringLiteral("Cache-Control"), QStringLiteral("no-cache")}};
    const QString filePath = QString::fromStdString(file->string());
    quint64 start = 0;
    // A request for several ranges gets the whole song, as HTTP allows: an answer of only the
    // first would be taken for all of them.
    if (const auto header = request.header(QStringLiteral("range")); header && !severalRanges(*header)) {
        const auto wanted = range(*header, size);
        if (!wanted) {
            HttpResponse refused = status(416);
            refused.headers = {{QStringLiteral("Content-Range"), QStringLiteral("bytes */") + QString::number(size)}};
            return refused;
        }
        start = wanted->first;
        response.status = 206;
        response.headers.emplace_back(QStringLiteral("Content-Range"), QStringLiteral("bytes %1-%2/%3")
                                                                           .arg(wanted->first)
                                                                           .arg(wanted->second)
                                                                           .arg(size));
        // Both ends of a range are inclusive, hence the plus one: 200 to 999 is 800 bytes.
        response.file = HttpResponse::FileRange{filePath, wanted->first, wanted->second - wanted->first + 1};
    } else {
        response.file = HttpResponse::FileRange{filePath, 0, size};
    }
    // Reports a song once it is fetched from its first byte. HEAD requests and ranges that begin
    // further in, as sent when seeking or continuing, are not reported. onRequest_ may be unset.
    if (request.method == QLatin1String("GET") && start == 0 && onRequest_) {
        const std::string& by = track->artist.empty() ? track->groupArtist : track->artist;
        onRequest_(request.remote, agent, QString::fromStdString(track->title + " \u2014 " + by), false);
    }
    return response;
}

// Counts the non-blank pieces after "bytes=", which is six characters long. "bytes=0-99,200-299"
// is several; "bytes=0-99," is one, as the empty piece after the comma does not count.
bool DLNAService::severalRanges(const QString& header)
{
    if (!header.toLower().startsWith(QLatin1String("bytes=")))
        return false;
    const QStringList pieces = header.mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return std::count_if(pieces.begin(), pieces.end(), [](const QString& piece) { return !piece.trimmed().isEmpty(); }) > 1;
}

// Gives the inclusive first and last byte of the header's first range, or none when it cannot be
// met, which media() answers with 416. For a size of 1000, "bytes=200-" gives 200 to 999,
// "bytes=0-4999" gives 0 to 999, and "bytes=1000-" gives none. An empty file has no bytes to name,
// so no range fits; leaving early also keeps size - 1 from wrapping round.
std::optional<std::pair<quint64, quint64>> DLNAService::range(const QString& header, quint64 size)
{
    if (size == 0)
        return std::nullopt;
    const QString lower = header.toLower();
    if (!lower.startsWith(QLatin1String("bytes=")))
        return std::nullopt;
    const QStringList pieces = lower.mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString first = pieces.isEmpty() ? QString() : pieces.front().trimmed();
    const qsizetype dash = first.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return std::nullopt;
    const QStringView from = QStringView(first).left(dash);
    const QStringView to = QStringView(first).mid(dash + 1);
    if (!from.isEmpty()) {
        const auto start = unsignedNumber(from);
        if (!start || *start >= size)
            return std::nullopt;
        const auto end = unsignedNumber(to);
        // The end is cut to the last byte. Without one, the range runs to the end of the file.
        const quint64 last = end ? std::min(*end, size - 1) : size - 1;
        if (last < *start)
            return std::nullopt;
        return std::pair{*start, last};
    }
    // With nothing before the dash the number counts bytes from the end: for a size of 1000,
    // "bytes=-300" gives 700 to 999. A count above the size is cut to it, so "bytes=-5000" gives
    // the whole file and size - n cannot wrap below zero.
    const auto suffix = unsignedNumber(to);
    if (!suffix || *suffix == 0)
        return std::nullopt;
    const quint64 n = std::min(*suffix, size);
    return std::pair{size - n, size - 1};
}

HttpResponse DLNAService::cover(const HttpRequest& request)
{
    // Players that drop the query or send a size of their own still get a cover: the thumbnail.
    const auto asked = request.query.find(QStringLiteral("size"));
    const std::string raw = asked == request.query.end() ? std::string() : asked->second.toStdString();
    const DLNAArt::Size size = DLNAArt::size(raw).value_or(DLNAArt::Size::thumbnail);
    std::optional<ContentSource::Cover> found;
    try {
        // The whole request path is passed on, and the update ID goes with it as the version of
        // the library the cover is asked for.
        found = setup_.content->cover(request.path.toStdString(), DLNAArt::rawValue(size), updateID());
    } catch (...) {
        logFailure(lcMediaServer(), "Making the cover for " + request.path.toStdString());
        return status(404);
    }
    if (!found)
        return status(404);
    HttpResponse response;
    // The profile comes from the cover that was found, so it describes the picture being sent.
    // Unlike songs, which are marked no-cache, a cover may be reused for 86400 seconds, one day.
    response.headers = {{QStringLiteral("Content-Type"), QStringLiteral("image/jpeg")},
                        {QStringLiteral("transferMode.dlna.org"), QStringLiteral("Interactive")},
                        {QStringLiteral("contentFeatures.dlna.org"),
                         QStringLiteral("DLNA.ORG_PN=") + QString::fromStdString(found->profile) + QStringLiteral(";DLNA.ORG_OP=00;DLNA.ORG_CI=1;DLNA.ORG_FLAGS=00d00000000000000000000000000000")},
                        {QStringLiteral("Cache-Control"), QStringLiteral("max-age=86400")}};
    response.data = found->jpeg;
    return response;
}

HttpResponse DLNAService::icon(const HttpRequest& request) const
{
    // The last path segment is only a key into the icon map, so a request can reach nothing but
    // the icons set up at the start.
    const QString key = request.path.section(QLatin1Char('/'), -1);
    const auto found = setup_.icons.find(key);
    if (found == setup_.icons.end())
        return status(404);
    HttpResponse response;
    response.headers = {{QStringLiteral("Content-Type"), key.endsWith(QLatin1String(".png")) ? QStringLiteral("image/png")
                                                                                             : QStringLiteral("image/jpeg")}};
    response.data = found->second;
    return response;
}

// Answers a Browse for one object's own metadata when the content source has it ready, and returns
// none in every other case, errors included. None is not a failure: it means handle() must take
// the request. It repeats the host check because it runs before handle().
std::optional<HttpResponse> DLNAService::quick(const HttpRequest& request)
{
    if (request.method != QLatin1String("POST") || request.path != QLatin1String("/control/ContentDirectory") || !hostAllowed(request))
        return std::nullopt;
    // Every other ContentDirectory call is read again by handle() on the pool; a look at the
    // bytes spares the server's thread reading it twice.
    if (!request.body.contains("BrowseMetadata"))
        return std::nullopt;
    try {
        const auto call = Soap::read(request);
        if (!call || call->action != QLatin1String("Browse"))
            return std::nullopt;
        const auto flag = call->arguments.find(QStringLiteral("BrowseFlag"));
        const auto object = call->arguments.find(QStringLiteral("ObjectID"));
        if (flag == call->arguments.end() || flag->second != QLatin1String("BrowseMetadata") || object == call->arguments.end())
            return std::nullopt;
        // Read once, then used both to fetch the page and as the UpdateID in the answer. If the
        // library changes in between, the answer carries the older number and the player can tell
        // that its copy is out of date.
        const int64_t version = updateID();
        auto page = setup_.content->madeMetadata(object->second.toStdString(), "http://" + request.host.toStdString(), version);
        if (!page)
            return std::nullopt;
        return browseAnswer(call->action, std::move(*page), version);
    } catch (...) {
        return std::nullopt;  // handle() answers it, and says what went wrong
    }
}

// Shared by quick() and contentDirectory(), so both give the same answer for the same page. The
// version must be the one the page was made for, not a fresh updateID(). The page is taken by
// value so its document can be moved out.
HttpResponse DLNAService::browseAnswer(const QString& action, ContentSource::Page page, int64_t version)
{
    // Moved in, not listed in braces: an initializer list would copy the whole document.
    Soap::Values values;
    values.reserve(4);
    values.emplace_back(QStringLiteral("Result"), std::move(page.result));
    values.emplace_back(QStringLiteral("NumberReturned"), QString::number(page.numberReturned));
    values.emplace_back(QStringLiteral("TotalMatches"), QString::number(page.totalMatches));
    values.emplace_back(QStringLiteral("UpdateID"), QString::number(version));
    return Soap::response(Descriptions::contentDirectoryType, action, values);
}

HttpResponse DLNAService::contentDirectory(const HttpRequest& request)
{
    const auto call = Soap::read(request);
    if (!call)
        return Soap::fault(401, QStringLiteral("Invalid Action"));
    // Returns a copy of the argument, or the fallback when the player left it out. An argument
    // that is present but empty stays empty.
    const auto argument = [&](const char* name, const QString& fallback) {
        const auto found = call->arguments.find(QLatin1String(name));
        return found == call->arguments.end() ? fallback : found->second;
    };
    const QString& action = call->action;
    const auto answer = [&](const Soap::Values& values) {
        return Soap::response(Descriptions::contentDirectoryType, action, values);
    };
    if (action == QLatin1String("Browse") || action == QLatin1String("Search")) {
        const std::string base = "http://" + request.host.toStdString();
        // A missing or unreadable number counts as 0, which in a UPnP request means from the start
        // and, for the count, as many as there are. Negative numbers are read as such and reach
        // the content source unchanged.
        const int64_t start = signedNumber(argument("StartingIndex", QString())).value_or(0);
        const int64_t count = signedNumber(argument("RequestedCount", QString())).value_or(0);
        const std::string sort = argument("SortCriteria", QString()).toStdString();
        const int64_t version = updateID();
        const bool search = action == QLatin1String("Search");
        ContentSource::Page page;
        try {
            if (search) {
                page = setup_.content->search(argument("ContainerID", QStringLiteral("0")).toStdString(),
                                              argument("SearchCriteria", QStringLiteral("*")).toStdString(), start,
                                              count, sort, base, version);
            } else {
                const QString flag = argument("BrowseFlag", QString());
                const std::string object = argument("ObjectID", QStringLiteral("0")).toStdString();
                // The flag must match exactly. Metadata describes the object itself, so the paging
                // and sort arguments apply only to its children; a missing or unknown flag is
                // refused with 402.
                if (flag == QLatin1String("BrowseMetadata"))
                    page = setup_.content->browseMetadata(object, base, version);
                else if (flag == QLatin1String("BrowseDirectChildren"))
                    page = setup_.content->browseChildren(object, start, count, sort, base, version);
                else
                    return Soap::fault(402, QStringLiteral("Invalid Args"));
            }
        } catch (const ContentSource::NoSuchObject&) {
            // The same exception has two UPnP codes: 710 when the container to search is unknown,
            // 701 when the object to browse is. The catch-all has to stay last, and it is the only
            // one of the three that logs, since the others come from what the player asked for.
            return search ? Soap::fault(710, QStringLiteral("No such container"))
                          : Soap::fault(701, QStringLiteral("No such object"));
        } catch (const ContentSource::InvalidCriteria&) {
            return Soap::fault(708, QStringLiteral("Unsupported or invalid search criteria"));
        } catch (...) {
            logFailure(lcMediaServer(), "Answering " + action.toStdString());
            return Soap::fault(501, QStringLiteral("Action Failed"));
        }
        return browseAnswer(action, std::move(page), version);
    }
    if (action == QLatin1String("GetSearchCapabilities"))
        return answer({{QStringLiteral("SearchCaps"), searchCaps}});
    if (action == QLatin1String("GetSortCapabilities"))
        return answer({{QStringLiteral("SortCaps"), sortCaps}});
    if (action == QLatin1String("X_GetFeatureList"))
        return answer({{QStringLiteral("FeatureList"), featureList}});
    if (action == QLatin1String("GetSystemUpdateID"))
        return answer({{QStringLiteral("Id"), QString::number(updateID())}});
    return Soap::fault(401, QStringLiteral("Invalid Action"));
}

// Presents the server as a source with one permanent connection, number 0. The sink list is empty
// because it plays nothing itself.
HttpResponse DLNAService::connectionManager(const HttpRequest& request)
{
    const auto call = Soap::read(request);
    if (!call)
        return Soap::fault(401, QStringLiteral("Invalid Action"));
    const QString& action = call->action;
    const auto answer = [&](const Soap::Values& values) {
        return Soap::response(Descriptions::connectionManagerType, action, values);
    };
    if (action == QLatin1String("GetProtocolInfo"))
        return answer({{QStringLiteral("Source"), QString::fromStdString(setup_.content->sourceProtocols())},
                       {QStringLiteral("Sink"), QString()}});
    if (action == QLatin1String("GetCurrentConnectionIDs"))
        return answer({{QStringLiteral("ConnectionIDs"), QStringLiteral("0")}});
    if (action == QLatin1String("GetCurrentConnectionInfo")) {
        const auto id = call->arguments.find(QStringLiteral("ConnectionID"));
        // Compared as text, so only "0" itself is accepted, the ID that GetCurrentConnectionIDs
        // hands out. The -1 values below mean that there is no such ID.
        if (id == call->arguments.end() || id->second != QLatin1String("0"))
            return Soap::fault(706, QStringLiteral("Invalid connection reference"));
        return answer({{QStringLiteral("RcsID"), QStringLiteral("-1")},
                       {QStringLiteral("AVTransportID"), QStringLiteral("-1")},
                       {QStringLiteral("ProtocolInfo"), QString()},
                       {QStringLiteral("PeerConnectionManager"), QString()},
                       {QStringLiteral("PeerConnectionID"), QStringLiteral("-1")},
                       {QStringLiteral("Direction"), QStringLiteral("Output")},
                       {QStringLiteral("Status"), QStringLiteral("OK")}});
    }
    return Soap::fault(401, QStringLiteral("Invalid Action"));
}

// Tells every device that asks that it is authorized and validated; the device ID in the call is
// not looked at. Registration gets an empty message in return.
HttpResponse DLNAService::registrar(const HttpRequest& request)
{
    const auto call = Soap::read(request);
    if (!call)
        return Soap::fault(401, QStringLiteral("Invalid Action"));
    const QString& action = call->action;
    if (action == QLatin1String("IsAuthorized") || action == QLatin1String("IsValidated"))
        return Soap::response(Descriptions::registrarType, action, {{QStringLiteral("Result"), QStringLiteral("1")}});
    if (action == QLatin1String("RegisterDevice"))
        return Soap::response(Descriptions::registrarType, action, {{QStringLiteral("RegistrationRespMsg"), QString()}});
    return Soap::fault(401, QStringLiteral("Invalid Action"));
}

// The current values of a service's evented variables, called through the callback set in make().
// The service names are those at the end of the control paths, and an unknown one gives none. The
// update ID is read at the moment of the call, so an event carries the latest.
std::optional<EventSubscriptions::Values> DLNAService::eventState(const QString& service) const
{
    if (service == QLatin1String("ContentDirectory"))
        return EventSubscriptions::Values{{QStringLiteral("SystemUpdateID"), QString::number(updateID())},
                                          {QStringLiteral("ContainerUpdateIDs"), QString()}};
    if (service == QLatin1String("ConnectionManager"))
        return EventSubscriptions::Values{
            {QStringLiteral("SourceProtocolInfo"), QString::fromStdString(setup_.content->sourceProtocols())},
            {QStringLiteral("SinkProtocolInfo"), QString()},
            {QStringLiteral("CurrentConnectionIDs"), QStringLiteral("0")}};
    // The registrar's description names four evented variables, so its events carry them.
    if (service == QLatin1String("X_MS_MediaReceiverRegistrar"))
        return EventSubscriptions::Values{{QStringLiteral("AuthorizationGrantedUpdateID"), QStringLiteral("0")},
                                          {QStringLiteral("AuthorizationDeniedUpdateID"), QStringLiteral("0")},
                                          {QStringLiteral("ValidationSucceededUpdateID"), QStringLiteral("0")},
                                          {QStringLiteral("ValidationRevokedUpdateID"), QStringLiteral("0")}};
    return std::nullopt;
}

}
