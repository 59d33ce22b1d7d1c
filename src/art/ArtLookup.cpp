/*
 * Looks for album covers over HTTP as a chain of callbacks on one worker thread. A public search
 * enters through onThread, which posts the work and returns a future; it waits its turn in pace,
 * downloads JSON through fetch, and turns matching entries into picture addresses that tryPictures
 * fetches in order until one passes isUsablePicture. The spacing stamps and the network manager
 * are used on that thread alone, so they carry no lock. A stop request cuts waits and downloads
 * short, and a chain cut that way ends as failed. "Not found" is kept apart from "failed", so
 * callers can tell an answered search from a broken one.
 */
#include "art/ArtLookup.h"

#include "platform/Log.h"
#include "store/NameKey.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <cmath>

namespace folvia {

namespace {

using namespace std::chrono_literals;

class SystemClock : public ArtClock {
public:
    // The steady clock does not jump when the system time is changed, so the spacing between
    // requests holds across such a change.
    Time now() const override { return std::chrono::steady_clock::now(); }
    void wait(Duration wait, QObject* context, std::function<void()> done) override
    {
        // Rounded up, so that the timer is not asked for less than the wait: 1.2 ms becomes 2 ms.
        // A negative wait, which a negative Retry-After value can produce, becomes 0 on the next
        // line.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(ms, 0)), context, std::move(done));
    }
};

// A step's continuation that runs once, whichever comes first: the step's own end or a stop.
template <typename... Args>
std::shared_ptr<std::function<void(Args...)>> once(std::function<void(Args...)> done)
{
    // The function is shared because two holders may call it, such as a timer and a stop callback.
    // The flag is a plain bool, which is enough because the callers here bring both calls onto the
    // lookup's thread.
    auto slot = std::make_shared<std::function<void(Args...)>>();
    *slot = [done = std::move(done), ran = std::make_shared<bool>(false)](Args... args) {
        // The flag is set before `done` runs, so a second call made from inside `done` is ignored
        // too.
        if (*ran)
            return;
        *ran = true;
        done(std::forward<Args>(args)...);
    };
    return slot;
}

QString text(const std::string& s) { return QString::fromStdString(s); }

}

std::shared_ptr<ArtClock> ArtClock::system() { return std::make_shared<SystemClock>(); }

// Passing the current member as the fallback keeps the default for a key that is absent. The
// timeout is not read from the settings and stays at its default.
ArtLookup::Services ArtLookup::Services::from(const QSettings& settings)
{
    Services services;
    services.itunes = settings.value(QStringLiteral("art/itunes"), services.itunes).toUrl();
    services.musicBrainz = settings.value(QStringLiteral("art/musicBrainz"), services.musicBrainz).toUrl();
    services.coverArtArchive = settings.value(QStringLiteral("art/coverArtArchive"), services.coverArtArchive).toUrl();
    services.contact = settings.value(QStringLiteral("art/contact"), services.contact).toString();
    return services;
}

ArtLookup::ArtLookup() : ArtLookup(Services{}) {}

// The context is moved to the thread before the thread starts, and is deleted when the thread
// finishes, taking its child network manager with it. Nothing else deletes it.
ArtLookup::ArtLookup(Services services, std::shared_ptr<ArtClock> clock)
    : services_(std::move(services)), clock_(std::move(clock)), context_(new QObject)
{
    thread_.setObjectName(QStringLiteral("ArtLookup"));
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
    // The manager has to be created on the thread that uses it, so its creation is posted.
    // Operations can be posted only after construction, so they queue behind this step and find
    // network_ set.
    QMetaObject::invokeMethod(context_, [this] { network_ = new QNetworkAccessManager(context_); });
}

// The steps running on the thread capture `this`, so the destructor waits for the thread to end
// before the members go away. A promise dropped unfinished by a pending step cancels its future,
// leaving it without a result.
ArtLookup::~ArtLookup()
{
    thread_.quit();
    thread_.wait();
}

std::string ArtLookup::key(const std::string& name) { return nameKey(name); }

// Runs `body` on the lookup's thread and hands it a callback that completes the future. The body
// must call it exactly once on every path, because the callback adds the one result and finishes
// the promise. Arguments a body needs are captured by value, since it runs after the caller has
// returned.
template <typename Result, typename Body>
QFuture<Result> ArtLookup::onThread(Body body)
{
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    QMetaObject::invokeMethod(context_, [promise, body = std::move(body)]() mutable {
        body([promise](Result result) {
            promise->addResult(std::move(result));
            promise->finish();
        });
    });
    return future;
}

// Joins a base address, a path that starts with a slash, and a query. Trailing slashes of the base
// path go first, so "/api/" with "/search" gives "/api/search". Keys are inserted as they are and
// must need no encoding; values are encoded here. An address that comes out invalid is returned as
// an empty QUrl, which callers test with isEmpty().
QUrl ArtLookup::serviceURL(const QUrl& base, const QString& path,
                           const std::vector<std::pair<QString, QString>>& query) const
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    // Every value fully percent-encoded, "+" and "&" included: a "+" left bare reads as a space.
    QString encoded;
    for (const auto& [key, value] : query) {
        if (!encoded.isEmpty())
            encoded += QLatin1Char('&');
        encoded += key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    if (!query.empty())
        url.setQuery(encoded, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

// Reads digits with an optional sign; an HTTP date does not match and gives none, so fetch falls
// back to its own wait. "30" gives 30 s and "300" gives 120 s. A negative number passes through as
// negative, and the system clock treats it as no wait.
std::optional<std::chrono::seconds> ArtLookup::retryAfter(const QByteArray& value)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = QString::fromLatin1(value);
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong seconds = trimmed.toLongLong(&ok);
    if (!ok)  // more digits than fit: certainly beyond the cap
        return trimmed.startsWith(QLatin1Char('-')) ? 0s : longestRetryWait;
    return std::chrono::seconds(std::min<qlonglong>(seconds, longestRetryWait.count()));
}

// The checks run from cheap to costly: byte count, then format and dimensions from the header, and
// the full decode last. A small file that declares enormous dimensions is thus refused before
// memory is spent on its pixels. Both limits are inclusive: a side of 5000 passes, 5001 does not.
bool ArtLookup::isUsablePicture(const QByteArray& bytes)
{
    if (bytes.size() > maxPictureBytes)
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is detected from the content here, not from a file name or content type.
    // Unrecognised bytes give an empty format and are refused.
    const QByteArray format = reader.format();
    if (format != "jpeg" && format != "png")
        return false;
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxPictureSide || size.height() > maxPictureSide)
        return false;
    return !reader.read().isNull();
}

bool ArtLookup::isTrustedPictureURL(const QUrl& url) const
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    // The configured service itself is trusted whatever its scheme (a local test server).
    const QUrl& own = services_.itunes;
    // Scheme, host and port must all agree. port() is -1 when the address names none, so an
    // address that spells out its default port does not match one that leaves it out.
    return url.scheme() == own.scheme() && url.host() == own.host() && url.port() == own.port();
}

// For the album `Say "Hi"` by Foo the result is `releasegroup:"Say Hi" AND artist:"Foo"`. The text
// is not percent-encoded yet; serviceURL does that.
QString ArtLookup::brainzQuery(const std::string& artist, const std::string& album)
{
    // Inside a quoted phrase the search syntax gives meaning to '"' and '\' alone; both go.
    auto phrase = [](const std::string& name) {
        QString s = text(name);
        s.remove(QLatin1Char('"'));
        s.remove(QLatin1Char('\\'));
        return QLatin1Char('"') + s + QLatin1Char('"');
    };
    QString query = QStringLiteral("releasegroup:") + phrase(album);
    if (artist != "Various Artists")
        query += QStringLiteral(" AND artist:") + phrase(artist);
    return query;
}

// Lets `done` run once the service's next free slot arrives. With the 3.2 s spacing, a first call
// at 0 s runs at once, a second at 1 s gets slot 3.2 and waits 2.2 s, and a third at 1.5 s gets
// slot 6.4 and waits 4.9 s. A stop during the wait runs `done` early instead of dropping it, so
// the chain can still finish its future; the fetch that follows sees the stop. The slot stays
// taken.
void ArtLookup::pace(bool apple, std::stop_token stop, std::function<void()> done)
{
    std::optional<ArtClock::Time>& stamp = apple ? lastApple_ : lastBrainz_;
    const ArtClock::Duration interval = apple ? ArtClock::Duration(appleSpacing) : ArtClock::Duration(brainzSpacing);
    const ArtClock::Time now = clock_->now();
    // The slot is taken at once, so that two calls made while one waits are spaced as well.
    const ArtClock::Time slot = stamp ? std::max(now, *stamp + interval) : now;
    stamp = slot;
    if (slot <= now) {
        done();
        return;
    }
    auto next = once(std::move(done));
    // The stop callback runs on whichever thread requests the stop, so it passes the work on to
    // the lookup's thread. If the stop was requested beforehand, it fires right here and the later
    // timer does nothing.
    auto onStop = std::make_shared<std::stop_callback<std::function<void()>>>(
        stop, std::function<void()>([context = context_, next] { QMetaObject::invokeMethod(context, [next] { (*next)(); }); }));
    // The timer's function also holds `onStop`: releasing it earlier would unregister the stop
    // callback and leave the wait deaf to a stop.
    clock_->wait(slot - now, context_, [next, onStop] { (*next)(); });
}

// Downloads one address and calls `done` once with data (status 200), notFound (404) or failed
// (anything else). `slowDown` is the wait before the single retry when the server names none, and
// `limit` is the largest body accepted, in bytes. `retried` marks the second attempt, whose
// refusal is final.
void ArtLookup::fetch(QNetworkRequest request, std::chrono::seconds slowDown, qint64 limit, std::stop_token stop,
                      FetchDone done, bool retried)
{
    if (stop.stop_requested() || !network_) {
        done(Fetched{});
        return;
    }
    // Whichever comes first ends the request: its own end, or a stop (which also aborts it).
    auto finish = once(std::move(done));
    request.setTransferTimeout(int(services_.timeout.count()));
    // Redirects are followed except from https to http, so a picture requested over https is not
    // fetched over plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    auto tooLarge = std::make_shared<bool>(false);
    // The announced total is checked as well, so an oversized body is dropped as soon as its
    // length is known. A total of -1 means unknown, and then the received count decides. The flag
    // is set before abort(), because abort() makes the reply finish and the handler below reads
    // the flag.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit, tooLarge](qint64 received, qint64 total) {
        if (received > limit || total > limit) {
            *tooLarge = true;
            reply->abort();
        }
    });
    auto onStop = std::make_shared<std::stop_callback<std::function<void()>>>(
        stop, std::function<void()>([context = context_, target = QPointer<QNetworkReply>(reply), finish] {
            // The reply may be gone by the time this runs, hence the guarded pointer. Aborting
            // makes the finished handler run and report failure; the call after it covers a reply
            // that no longer exists, and otherwise has no effect because `finish` runs once.
            QMetaObject::invokeMethod(context, [target, finish] {
                if (target)
                    target->abort();
                (*finish)(Fetched{});
            });
        }));
    QObject::connect(reply, &QNetworkReply::finished, context_,
                     [this, reply, request, slowDown, limit, stop, finish, retried, tooLarge, onStop]() mutable {
                         auto done = [finish](Fetched fetched) { (*finish)(std::move(fetched)); };
                         // The request has ended, so its stop callback is unregistered. A wait
                         // before a retry registers one of its own.
                         onStop.reset();
                         reply->deleteLater();
                         const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                         // Status 0 means no HTTP answer arrived, as with a refused connection.
                         // The size flag needs its own test because an aborted download may
                         // already carry status 200.
                         if (*tooLarge || status == 0 || stop.stop_requested()) {
                             done(Fetched{});
                             return;
                         }
                         if (status == 200) {
                             // A transfer can break off after the 200 header came in; the partial
                             // body must not pass as data.
                             if (reply->error() != QNetworkReply::NoError) {
                                 done(Fetched{});
                                 return;
                             }
                             done(Fetched{Fetched::Kind::data, reply->readAll()});
                             return;
                         }
                         if (status == 404) {
                             done(Fetched{Fetched::Kind::notFound, {}});
                             return;
                         }
                         // With no usable Retry-After, an iTunes search waits 60 s, and
                         // MusicBrainz searches and picture downloads wait 5 s. The second attempt
                         // passes `retried` as true, so another refusal falls through to failed.
                         // `finish` is carried across both attempts, which keeps it to one result.
                         if ((status == 403 || status == 429 || status == 503) && !retried) {
                             const auto wait = retryAfter(reply->rawHeader("Retry-After")).value_or(slowDown);
                             auto next = once(std::function<void(bool)>(
                                 [this, request, slowDown, limit, stop, done](bool stopped) mutable {
                                     if (stopped) {
                                         done(Fetched{});
                                         return;
                                     }
                                     fetch(request, slowDown, limit, stop, std::move(done), true);
                                 }));
                             // During the wait no reply exists to abort, so a stop has to end the
                             // wait itself. It reports failure with `true`, and the timer that
                             // fires later finds the continuation already used.
                             auto onStopWaiting = std::make_shared<std::stop_callback<std::function<void()>>>(
                                 stop, std::function<void()>([context = context_, next] {
                                     QMetaObject::invokeMethod(context, [next] { (*next)(true); });
                                 }));
                             clock_->wait(wait, context_, [next, onStopWaiting] { (*next)(false); });
                             return;
                         }
                         done(Fetched{});
                     });
}

// Gives the search's candidates in the order of the answer, without matching them to the album;
// apple() does that. Absent means that the search failed, while an empty list means that it had
// nothing to offer. With both names empty it returns before pace, so no slot is used up.
void ArtLookup::searchApple(const std::string& artist, const std::string& album, std::stop_token stop,
                            std::function<void(std::optional<std::vector<Candidate>>)> done)
{
    if (artist.empty() && album.empty()) {
        done(std::vector<Candidate>{});
        return;
    }
    pace(true, stop, [this, artist, album, stop, done = std::move(done)]() mutable {
        // A compilation is searched by title alone, since "Various Artists" names no performer. An
        // empty album leaves a trailing space after the artist, which the loops below remove.
        QString term = artist == "Various Artists" || artist.empty() ? text(album) : text(artist + " " + album);
        while (!term.isEmpty() && (term.front() == QLatin1Char(' ') || term.front() == QLatin1Char('\t')))
            term.remove(0, 1);
        while (!term.isEmpty() && (term.back() == QLatin1Char(' ') || term.back() == QLatin1Char('\t')))
            term.chop(1);
        const QUrl url = serviceURL(services_.itunes, QStringLiteral("/search"),
                                    {{QStringLiteral("term"), term},
                                     {QStringLiteral("media"), QStringLiteral("music")},
                                     {QStringLiteral("entity"), QStringLiteral("album")},
                                     {QStringLiteral("limit"), QStringLiteral("25")}});
        if (url.isEmpty()) {
            done(std::vector<Candidate>{});
            return;
        }
        fetch(QNetworkRequest(url), 60s, maxSearchBytes, stop, [done = std::move(done)](Fetched fetched) {
            if (fetched.kind != Fetched::Kind::data) {
                done(std::nullopt);
                return;
            }
            const QJsonDocument json = QJsonDocument::fromJson(fetched.body);
            if (!json.isObject() || !json.object().value(QStringLiteral("results")).isArray()) {
                done(std::nullopt);
                return;
            }
            std::vector<Candidate> candidates;
            // An entry that is not an object spoils the whole answer, which then counts as failed.
            // An object lacking one of the three texts is merely passed over.
            for (const QJsonValue& element : json.object().value(QStringLiteral("results")).toArray()) {
                if (!element.isObject()) {
                    done(std::nullopt);
                    return;
                }
                const QJsonObject result = element.toObject();
                const QJsonValue title = result.value(QStringLiteral("collectionName"));
                const QJsonValue name = result.value(QStringLiteral("artistName"));
                const QJsonValue artwork = result.value(QStringLiteral("artworkUrl100"));
                if (!title.isString() || !name.isString() || !artwork.isString())
                    continue;
                QString small = artwork.toString();
                // replace() changes the string in place, so `large` is copied before `small` is
                // altered. "100x100bb.jpg" yields "300x300bb.jpg" and "1000x1000bb.jpg"; an
                // address without that size marker is used unchanged for both.
                QString large = small;
                const QUrl thumbnail(small.replace(QStringLiteral("100x100bb"), QStringLiteral("300x300bb")),
                                     QUrl::StrictMode);
                const QUrl image(large.replace(QStringLiteral("100x100bb"), QStringLiteral("1000x1000bb")),
                                 QUrl::StrictMode);
                if (!thumbnail.isValid() || !image.isValid() || thumbnail.isRelative() || image.isRelative())
                    continue;
                candidates.push_back(Candidate{title.toString(), name.toString(), thumbnail, image});
            }
            done(std::move(candidates));
        });
    });
}

// Tries the addresses from index `next` on, calling itself for the following one until a picture
// is usable or the list ends. `anyFailed` remembers a broken download along the way: 404, timeout,
// 404 ends as failed, while three 404s end as notFound. An empty list is notFound. `paced` makes
// each download take a slot in the spacing shared with MusicBrainz searches.
void ArtLookup::tryPictures(std::shared_ptr<std::vector<QUrl>> urls, size_t next, bool paced, bool anyFailed,
                            std::stop_token stop, std::function<void(Lookup)> done)
{
    if (next >= urls->size()) {
        done(anyFailed ? Lookup::failed() : Lookup::notFound());
        return;
    }
    auto ask = [this, urls, next, paced, anyFailed, stop, done = std::move(done)]() mutable {
        fetch(QNetworkRequest(urls->at(next)), 5s, maxPictureBytes, stop,
              [this, urls, next, paced, anyFailed, stop, done = std::move(done)](Fetched fetched) mutable {
                  // A body of 1000 bytes or fewer is refused before any decoding.
                  if (fetched.kind == Fetched::Kind::data && fetched.body.size() > 1000 && isUsablePicture(fetched.body)) {
                      done(Lookup::found(std::move(fetched.body)));
                      return;
                  }
                  // An answer that is no usable picture is passed over like a missing one.
                  const bool failed = anyFailed || fetched.kind == Fetched::Kind::failed;
                  tryPictures(urls, next + 1, paced, failed, stop, std::move(done));
              });
    };
    if (paced)
        pace(false, stop, std::move(ask));
    else
        ask();
}

QFuture<std::optional<std::vector<ArtLookup::Candidate>>>
ArtLookup::appleCandidates(const std::string& artist, const std::string& album, std::stop_token stop)
{
    using Result = std::optional<std::vector<Candidate>>;
    return onThread<Result>([this, artist, album, stop](std::function<void(Result)> done) {
        searchApple(artist, album, stop, std::move(done));
    });
}

QFuture<ArtLookup::Lookup> ArtLookup::apple(const std::string& artist, const std::string& album, std::stop_token stop)
{
    return onThread<Lookup>([this, artist, album, stop](std::function<void(Lookup)> done) {
        const std::string albumKey = key(album);
        // A title whose key is empty ("…") would match every answer: it matches none.
        if (album.empty() || albumKey.empty()) {
            done(Lookup::notFound());
            return;
        }
        const bool various = artist == "Various Artists";
        searchApple(artist, album, stop,
                    [this, artist, albumKey, various, stop,
                     done = std::move(done)](std::optional<std::vector<Candidate>> candidates) mutable {
                        if (!candidates) {
                            done(Lookup::failed());
                            return;
                        }
                        // An artist whose key is empty matches no candidate unless the album is a
                        // compilation, for which the artist is not compared.
                        const std::string artistKey = key(artist);
                        auto urls = std::make_shared<std::vector<QUrl>>();
                        for (const Candidate& candidate : *candidates) {
                            const std::string titleKey = key(candidate.title.toStdString());
                            const std::string candidateArtistKey = key(candidate.artist.toStdString());
                            // Either title may extend the other, so the keys "blue" and
                            // "bluedeluxe" match both ways round. Empty keys are ruled out first,
                            // because every string starts with the empty string and contains it.
                            const bool titleMatches = !titleKey.empty() && (titleKey.starts_with(albumKey) || albumKey.starts_with(titleKey));
                            const bool artistMatches =
                                various || (!artistKey.empty() && !candidateArtistKey.empty() && (candidateArtistKey.find(artistKey) != std::string::npos || artistKey.find(candidateArtistKey) != std::string::npos));
                            if (titleMatches && artistMatches && isTrustedPictureURL(candidate.image))
                                urls->push_back(candidate.image);
                        }
                        // The iTunes spacing applies to searches, so these pictures are fetched
                        // without pacing.
                        tryPictures(urls, 0, false, false, stop, std::move(done));
                    });
    });
}

QFuture<ArtLookup::Lookup> ArtLookup::musicBrainz(const std::string& artist, const std::string& album,
                                                  std::stop_token stop)
{
    return onThread<Lookup>([this, artist, album, stop](std::function<void(Lookup)> done) {
        if (album.empty()) {
            done(Lookup::notFound());
            return;
        }
        // The search takes a slot of its own, and tryPictures then takes one for each picture.
        // After a search at 0 s, the first picture starts at 1.1 s at the earliest and the second
        // at 2.2 s.
        pace(false, stop, [this, artist, album, stop, done = std::move(done)]() mutable {
            const QUrl url = serviceURL(services_.musicBrainz, QStringLiteral("/ws/2/release-group/"),
                                        {{QStringLiteral("query"), brainzQuery(artist, album)},
                                         {QStringLiteral("fmt"), QStringLiteral("json")},
                                         {QStringLiteral("limit"), QStringLiteral("5")}});
            if (url.isEmpty()) {
                done(Lookup::notFound());
                return;
            }
            QNetworkRequest request(url);
            // MusicBrainz expects clients to identify themselves with an application name and a
            // way to reach its maintainers.
            request.setRawHeader("User-Agent", "Folvia/1.0 (" + services_.contact.toUtf8() + ")");
            fetch(request, 5s, maxSearchBytes, stop, [this, stop, done = std::move(done)](Fetched fetched) mutable {
                if (fetched.kind != Fetched::Kind::data) {
                    done(Lookup::failed());
                    return;
                }
                const QJsonDocument json = QJsonDocument::fromJson(fetched.body);
                const QJsonValue groups = json.isObject() ? json.object().value(QStringLiteral("release-groups"))
                                                          : QJsonValue();
                // A missing or mistyped list means an answer that cannot be read and counts as
                // failed. An empty list is a valid answer and ends as notFound in tryPictures.
                if (!groups.isArray()) {
                    done(Lookup::failed());
                    return;
                }
                auto urls = std::make_shared<std::vector<QUrl>>();
                for (const QJsonValue& element : groups.toArray()) {
                    if (!element.isObject()) {
                        done(Lookup::failed());
                        return;
                    }
                    const QJsonObject group = element.toObject();
                    const QJsonValue id = group.value(QStringLiteral("id"));
                    const QJsonValue score = group.value(QStringLiteral("score"));
                    // JSON numbers arrive as doubles, so the floor test demands a whole number: 90
                    // and 100 are kept, while 89, 95.5 and a score given as text are passed over.
                    if (!id.isString() || !score.isDouble() || score.toDouble() != std::floor(score.toDouble()) || score.toDouble() < 90)
                        continue;
                    // The id becomes one path segment; one that would reach beyond it is no id.
                    const QString segment = id.toString();
                    if (segment.isEmpty() || segment.contains(QRegularExpression(QStringLiteral("[/?#%\\\\]"))))
                        continue;
                    // This asks the archive for the release group's front cover at 500 pixels. The
                    // address is built from the configured service, so it does not go through
                    // isTrustedPictureURL as the iTunes addresses do.
                    const QUrl picture = serviceURL(services_.coverArtArchive,
                                                    QStringLiteral("/release-group/") + segment + QStringLiteral("/front-500"),
                                                    {});
                    if (!picture.isEmpty())
                        urls->push_back(picture);
                }
                tryPictures(urls, 0, true, false, stop, std::move(done));
            });
        });
    });
}

}
