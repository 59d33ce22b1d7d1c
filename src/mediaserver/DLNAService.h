#pragma once

#include "mediaserver/ContentSource.h"
#include "mediaserver/EventSubscriptions.h"
#include "mediaserver/HttpMessage.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace folvia {

// The media server's one HTTP request handler: the descriptions, SOAP control of its three
// services, event subscriptions, and the song files, covers and icons it serves. Called from
// several connections at once; only the name and the update ID change while it serves.
//
// Nothing a peer sends names a file: a song is found by its row id in the library and served
// only from inside the music folder, a cover by the album it names, an icon by its key.
class DLNAService : public std::enable_shared_from_this<DLNAService> {
public:
    // A player seen: its address, its agent, what it started playing; `searchOnly` sightings
    // refresh a known player and never add one.
    using Report = std::function<void(const QString& address, const QString& agent,
                                      const std::optional<QString>& played, bool searchOnly)>;

    struct Setup {
        std::shared_ptr<ContentSource> content;
        std::filesystem::path musicRoot;
        std::map<QString, QByteArray> icons;
        QString uuid;
        QString version;
        QString name;
        int64_t updateID = 1;
        // Names by which this computer may be addressed in a Host header besides its addresses
        // (its host name, with ".local"); "localhost" always is.
        std::set<QString> hostNames;
        EventSubscriptions::Timing eventTiming;
    };

    static std::shared_ptr<DLNAService> make(Setup setup);

    HttpResponse handle(const HttpRequest& request);
    // The answer handle() gives, for the requests that can be answered at once from what the
    // content has at hand (a song's metadata from the song list already made), so the server
    // may answer them on its own thread without handing them over; none for every other request.
    // Never throws and never waits on the store.
    std::optional<HttpResponse> quick(const HttpRequest& request);

    // Set once, before the server listens.
    void setOnRequest(Report report) { onRequest_ = std::move(report); }
    void setName(const QString& name);
    void setUpdateID(int64_t updateID);
    QString name() const;
    int64_t updateID() const;
    EventSubscriptions& events() { return *events_; }

    std::optional<EventSubscriptions::Values> eventState(const QString& service) const;

    // The first range of a Range header as inclusive (start, end), or none when it cannot be
    // served from a file of `size` bytes.
    static std::optional<std::pair<quint64, quint64>> range(const QString& header, quint64 size);
    // Whether a Range header asks for more than one range.
    static bool severalRanges(const QString& header);

private:
    explicit DLNAService(Setup setup);

    bool hostAllowed(const HttpRequest& request) const;
    HttpResponse media(const HttpRequest& request, const QString& agent);
    HttpResponse cover(const HttpRequest& request);
    HttpResponse icon(const HttpRequest& request) const;
    HttpResponse contentDirectory(const HttpRequest& request);
    static HttpResponse browseAnswer(const QString& action, ContentSource::Page page, int64_t version);
    HttpResponse connectionManager(const HttpRequest& request);
    HttpResponse registrar(const HttpRequest& request);
    std::optional<std::filesystem::path> songFile(const Track& track) const;

    Setup setup_;
    std::filesystem::path canonicalRoot_;
    mutable std::mutex lock_;
    QString name_;
    int64_t updateID_;
    Report onRequest_;
    std::unique_ptr<EventSubscriptions> events_;
};

}
