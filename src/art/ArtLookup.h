#pragma once

#include <QByteArray>
#include <QFuture>
#include <QNetworkRequest>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QSettings;

namespace folvia {

// The time the lookup spaces its requests by and waits on. Waits are timers on the lookup's
// thread, never a blocked thread; tests give a clock whose waits pass at once and are recorded.
class ArtClock {
public:
    using Time = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;
    virtual ~ArtClock() = default;
    virtual Time now() const = 0;
    // Calls `done` on `context`'s thread once `wait` has passed (at once when it is not positive).
    virtual void wait(Duration wait, QObject* context, std::function<void()> done) = 0;
    static std::shared_ptr<ArtClock> system();
};

// Asks the web for an album's cover: the iTunes search service, then MusicBrainz with the Cover
// Art Archive. Requests to each service are spaced (3.2 s between iTunes searches; 1.1 s between
// MusicBrainz searches and archive pictures together), a 403, 429 or 503 is retried once after
// the wait the service asks for (at most 120 s), every request gives up after 60 s (a setting). Answers are
// matched to the album by nameKey(). A picture counts only when it came over https (or from the
// configured service itself), is at most `maxPictureBytes`, and decodes as a JPEG or PNG of at
// most `maxPictureSide` pixels a side, so a captive portal's page or a huge file never becomes a
// cover.
//
// It lives on a thread of its own, where its network manager and timers run; its operations may
// be called from any thread and finish their futures from that thread.
class ArtLookup {
public:
    // Where the services answer, and who we say we are to MusicBrainz.
    struct Services {
        QUrl itunes{QStringLiteral("https://itunes.apple.com")};
        QUrl musicBrainz{QStringLiteral("https://musicbrainz.org")};
        QUrl coverArtArchive{QStringLiteral("https://coverartarchive.org")};
        QString contact{QStringLiteral("https://github.com/folvia/folvia")};
        // How long one request may take before it counts as failed.
        std::chrono::milliseconds timeout = std::chrono::seconds(60);
        // The same, with any of the keys "art/itunes", "art/musicBrainz", "art/coverArtArchive"
        // and "art/contact" that `settings` holds in place of the defaults.
        static Services from(const QSettings& settings);
    };

    struct Lookup {
        enum class Kind { found,
                          notFound,
                          failed };
        Kind kind = Kind::notFound;
        QByteArray data;  // the picture, when found
        static Lookup found(QByteArray data) { return {Kind::found, std::move(data)}; }
        static Lookup notFound() { return {Kind::notFound, {}}; }
        static Lookup failed() { return {Kind::failed, {}}; }
    };

    struct Candidate {
        QString title;   // collectionName
        QString artist;  // artistName
        QUrl thumbnail;  // artworkUrl100 at 300x300bb
        QUrl image;      // artworkUrl100 at 1000x1000bb
        QString source = QStringLiteral("Apple Music");
        bool operator==(const Candidate&) const = default;
    };

    static constexpr auto appleSpacing = std::chrono::milliseconds(3200);
    static constexpr auto brainzSpacing = std::chrono::milliseconds(1100);
    static constexpr auto longestRetryWait = std::chrono::seconds(120);
    static constexpr qint64 maxPictureBytes = 10 * 1024 * 1024;
    static constexpr int maxPictureSide = 5000;
    // A search answer is a page of JSON; nothing a service sends for 25 albums comes near this.
    static constexpr qint64 maxSearchBytes = 4 * 1024 * 1024;

    ArtLookup();
    explicit ArtLookup(Services services, std::shared_ptr<ArtClock> clock = ArtClock::system());
    ~ArtLookup();
    ArtLookup(const ArtLookup&) = delete;
    ArtLookup& operator=(const ArtLookup&) = delete;

    QFuture<Lookup> apple(const std::string& artist, const std::string& album, std::stop_token stop = {});
    // Absent when the search failed; empty when there is nothing to search for.
    QFuture<std::optional<std::vector<Candidate>>> appleCandidates(const std::string& artist, const std::string& album,
                                                                   std::stop_token stop = {});
    QFuture<Lookup> musicBrainz(const std::string& artist, const std::string& album, std::stop_token stop = {});

    // The comparison key of a name (nameKey()).
    static std::string key(const std::string& name);

    // The MusicBrainz query text for an album: its title and (unless "Various Artists") its
    // artist as quoted phrases, with the quote and backslash characters taken out of both.
    static QString brainzQuery(const std::string& artist, const std::string& album);
    // The wait a Retry-After value asks for: a whole number of seconds (capped at 120), else none.
    static std::optional<std::chrono::seconds> retryAfter(const QByteArray& value);
    // True when the bytes decode as a JPEG or PNG within the size limits.
    static bool isUsablePicture(const QByteArray& bytes);

private:
    struct Fetched {
        enum class Kind { data,
                          notFound,
                          failed };
        Kind kind = Kind::failed;
        QByteArray body;
    };
    using FetchDone = std::function<void(Fetched)>;

    void fetch(QNetworkRequest request, std::chrono::seconds slowDown, qint64 limit, std::stop_token stop,
               FetchDone done, bool retried = false);
    void pace(bool apple, std::stop_token stop, std::function<void()> done);
    void searchApple(const std::string& artist, const std::string& album, std::stop_token stop,
                     std::function<void(std::optional<std::vector<Candidate>>)> done);
    void tryPictures(std::shared_ptr<std::vector<QUrl>> urls, size_t next, bool paced, bool anyFailed,
                     std::stop_token stop, std::function<void(Lookup)> done);
    bool isTrustedPictureURL(const QUrl& url) const;
    QUrl serviceURL(const QUrl& base, const QString& path, const std::vector<std::pair<QString, QString>>& query) const;
    template <typename Result, typename Body>
    QFuture<Result> onThread(Body body);

    Services services_;
    std::shared_ptr<ArtClock> clock_;
    QThread thread_;
    QObject* context_;                          // lives on thread_: every step and timer runs there
    QNetworkAccessManager* network_ = nullptr;  // a child of context_, made on thread_
    // When the last request to each service was let through; none until the first.
    std::optional<ArtClock::Time> lastApple_;
    std::optional<ArtClock::Time> lastBrainz_;
};

}
