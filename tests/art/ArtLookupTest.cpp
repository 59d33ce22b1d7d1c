/*
 * Drives the album art lookup against a scripted server and a clock under the tests' control, so
 * that what it asks, how long it waits and how it judges answers can be checked without the real
 * services. A lookup test scripts the server's answer first, starts a lookup through a Rig, awaits
 * its future, then reads the result, the requests the server saw or the waits the clock recorded.
 * Apple lookups go from one search to the pictures its results name; MusicBrainz lookups go from
 * one search to pictures filed under release group ids. Two tests call the query builder and the
 * Retry-After reader directly.
 */
#include "art/ArtLookup.h"

#include "AwaitFuture.h"
#include "ScriptedServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace folvia {
namespace {

using namespace std::chrono_literals;
using test::ScriptedServer;
using Kind = ArtLookup::Lookup::Kind;

// Time that passes only when the lookup waits: each wait is recorded and passes at once.
class FakeClock : public ArtClock {
public:
    // Locked because the test and the lookup share this clock through a shared pointer, and
    // nothing here ties the lookup's calls to the test's thread.
    Time now() const override
    {
        QMutexLocker lock(&mutex_);
        return now_;
    }
    // Posts done to the context's thread instead of calling it here, so a caller on that thread is
    // not re-entered: done runs once control is back in the event loop. Qt drops the queued call
    // if the context is destroyed first.
    void wait(Duration wait, QObject* context, std::function<void()> done) override
    {
        {
            QMutexLocker lock(&mutex_);
            waits_.push_back(wait);
            // A wait of zero or less is recorded too but must not move the time, or a negative one
            // would turn the clock back.
            if (wait > Duration::zero())
                now_ += wait;
        }
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
    }
    std::vector<Duration> waits() const
    {
        QMutexLocker lock(&mutex_);
        return waits_;
    }
    // Lets time pass between lookups without leaving an entry in waits(), as the spacing test
    // needs.
    void advance(Duration by)
    {
        QMutexLocker lock(&mutex_);
        now_ += by;
    }

private:
    mutable QMutex mutex_;
    Time now_ = Time(std::chrono::hours(1000));
    // Kept in call order and compared as a whole, so one wait too many fails a test just as a
    // wrong length does.
    std::vector<Duration> waits_;
};

using test::await;

// Random pixels hardly compress, which keeps the file well above the 1,000 bytes up to which the
// lookup turns a picture down. The content differs from call to call, so a test that compares
// bytes must keep the one array it served.
QByteArray jpeg(int side = 120)
{
    QImage image(side, side, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random->generate());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// A plain red picture compresses to very little, so a small one falls under the lookup's size
// floor; noisy fills it with random pixels for a picture that has to be accepted.
QByteArray png(int width, int height, bool noisy = false)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; noisy && y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, QRandomGenerator::global()->generate());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a search answer from title and artist pairs. artBase is separate from the server's own
// address so that a test can make the results point at another host.
QByteArray itunesResults(const QList<std::pair<QString, QString>>& albums, const QString& artBase)
{
    QJsonArray results;
    int n = 0;
    for (const auto& [title, artist] : albums) {
        QJsonObject result;
        result[QStringLiteral("collectionName")] = title;
        result[QStringLiteral("artistName")] = artist;
        // The number is the result's position, counted from 0, so a later request for /art/1/
        // tells which result was taken. The address names the 100x100 size, while the lookup is
        // expected to ask for 1000x1000.
        result[QStringLiteral("artworkUrl100")] = artBase + QStringLiteral("/art/%1/100x100bb.jpg").arg(n++);
        results.append(result);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("resultCount"), results.size()}, {QStringLiteral("results"), results}})
        .toJson();
}

// Keeps the groups in the order given, so a test decides which one the lookup meets first.
QByteArray releaseGroups(const QList<std::pair<QString, int>>& groups)
{
    QJsonArray list;
    for (const auto& [id, score] : groups)
        list.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("score"), score}});
    return QJsonDocument(QJsonObject{{QStringLiteral("release-groups"), list}}).toJson();
}

// One server plays all three services, told apart by path: Apple at the root, MusicBrainz under
// /mb and the archive under /caa. Members are destroyed in reverse order, so the lookup goes
// before the server it talks to.
struct Rig {
    ScriptedServer server;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<ArtLookup> lookup;

    // The default timeout is long enough that only a test asking for a shorter one should run into
    // it.
    explicit Rig(std::chrono::milliseconds timeout = 60s)
    {
        ArtLookup::Services services;
        services.itunes = QUrl(server.base());
        services.musicBrainz = QUrl(server.base() + QStringLiteral("/mb"));
        services.coverArtArchive = QUrl(server.base() + QStringLiteral("/caa"));
        services.contact = QStringLiteral("tests@example.org");
        services.timeout = timeout;
        lookup = std::make_unique<ArtLookup>(services, clock);
    }
};

// The first result fails on its title, so the picture must come from the second, whose longer
// title begins with the album asked for.
TEST(ArtLookup, AppleSearchesWithTheExactQueryAndTakesTheFirstMatchingPicture)
{
    Rig rig;
    const QByteArray picture = jpeg();
    rig.server.answer = [&](const ScriptedServer::Request& r) -> ScriptedServer::Answer {
        if (r.target.startsWith("/search"))
            return {200, itunesResults({{"Green", "Quiet Rooms"}, {"Blue (Deluxe Edition)", "The Quiet Rooms"}}, rig.server.base()), {}};
        if (r.target == "/art/1/1000x1000bb.jpg")
            return {200, picture, {}};
        return {404, {}, {}};
    };
    const auto result = await(rig.lookup->apple("Quiet Rooms & Co+", "Blue", {}));
    EXPECT_EQ(result.kind, Kind::found);
    EXPECT_EQ(result.data, picture);
    ASSERT_EQ(rig.server.requests.size(), 2);
    // The ampersand and the plus must be percent-encoded: a bare ampersand would end the term and
    // start a new parameter, and a bare plus is commonly read as a space.
    EXPECT_EQ(rig.server.requests[0].target, "/search?term=Quiet%20Rooms%20%26%20Co%2B%20Blue&media=music&entity=album&limit=25");
    EXPECT_EQ(rig.server.requests[1].target, "/art/1/1000x1000bb.jpg");
}

// Each picture request gets a 404, which sends the lookup on to its next candidate. The requests
// therefore list which results matched, in order, and the outcome is notFound throughout.
TEST(ArtLookup, TitlesMatchByAPrefixEitherWayAndArtistsByContainment)
{
    struct Case {
        std::string artist;
        std::string album;
        QList<std::pair<QString, QString>> answers;
        QList<QByteArray> pictures;  // the picture requests expected, in order
        QByteArray term;
    };
    // In the first row "Blueprint" begins with "Blue" and "Blue" begins with "Blu", so results 0
    // to 3 are asked for, while "Green" at 4 is not. In the row for "The Band", "Bandits" is asked
    // for as well, so the article takes no part in the containment.
    const Case cases[] = {
        {"Ann", "Blue", {{"Blue", "Ann"}, {"Blue (Deluxe Edition)", "Ann"}, {"Blueprint", "Ann"}, {"Blu", "Ann"}, {"Green", "Ann"}}, {"/art/0/1000x1000bb.jpg", "/art/1/1000x1000bb.jpg", "/art/2/1000x1000bb.jpg", "/art/3/1000x1000bb.jpg"}, "Ann%20Blue"},
        // "Various Artists" searches by the title alone and takes any artist; in lower case it is a name.
        {"Various Artists", "Hits", {{"Hits", "Someone"}}, {"/art/0/1000x1000bb.jpg"}, "Hits"},
        {"various artists", "Hits", {{"Hits", "Someone"}}, {}, "various%20artists%20Hits"},
        {"The Band", "Blue", {{"Blue", "Band, The"}, {"Blue", "Bandits"}, {"Blue", "Other"}}, {"/art/0/1000x1000bb.jpg", "/art/1/1000x1000bb.jpg"}, "The%20Band%20Blue"},
        // A candidate whose title or artist has an empty key matches nothing.
        {"Ann", "Blue", {{"…", "Ann"}, {"Blue", "÷"}}, {}, "Ann%20Blue"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.server.answer = [&](const ScriptedServer::Request& r) -> ScriptedServer::Answer {
            if (r.target.startsWith("/search"))
                return {200, itunesResults(c.answers, rig.server.base()), {}};
            return {404, {}, {}};
        };
        const auto result = await(rig.lookup->apple(c.artist, c.album, {}));
        EXPECT_EQ(result.kind, Kind::notFound) << c.album;
        QList<QByteArray> targets = rig.server.targets();
        ASSERT_FALSE(targets.isEmpty());
        // takeFirst also removes the search, leaving only picture requests for the comparison
        // below.
        EXPECT_EQ(targets.takeFirst(), "/search?term=" + c.term + "&media=music&entity=album&limit=25");
        EXPECT_EQ(targets, c.pictures) << c.artist << " / " << c.album;
    }
}

// An empty key is a prefix of any title, so without this rule such an album would match whatever
// came back. The server stands ready with a result to show that not even the search is sent.
TEST(ArtLookup, AnAlbumWhoseKeyIsEmptyMatchesNothingAndAsksNoOne)
{
    for (const char* album : {"…", "÷", ""}) {
        Rig rig;
        rig.server.answer = [&](const ScriptedServer::Request&) -> ScriptedServer::Answer {
            return {200, itunesResults({{"Anything", "Ann"}}, rig.server.base()), {}};
        };
        EXPECT_EQ(await(rig.lookup->apple("Ann", album, {})).kind, Kind::notFound) << album;
        EXPECT_TRUE(rig.server.requests.isEmpty()) << album;
    }
}

TEST(ArtLookup, OnlyPicturesThatDecodeWithinTheLimitsFromTrustedPlacesCount)
{
    struct Case {
        const char* what;
        QByteArray body;
        Kind expected;
    };
    QByteArray html = "<html><body>Please sign in to the hotel network</body></html>";
    // Repeated to about 2,400 bytes, so that the page is turned down for not being a picture and
    // not merely for being short.
    html = html.repeated(40);
    QByteArray huge = jpeg(64);
    // The start is a real JPEG and the padding alone is as long as the limit, so the whole is over
    // it. This counts as failed, unlike the other rejected bodies, which count as notFound.
    huge.append(QByteArray(ArtLookup::maxPictureBytes, 'x'));
    const Case cases[] = {
        {"a JPEG", jpeg(), Kind::found},
        {"a PNG", png(60, 60, true), Kind::found},
        {"a captive portal's page", html, Kind::notFound},
        {"a picture too wide", png(ArtLookup::maxPictureSide + 1, 8), Kind::notFound},
        {"a picture too large", huge, Kind::failed},
        {"a picture of 1,000 bytes or less", png(8, 8), Kind::notFound},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.server.answer = [&](const ScriptedServer::Request& r) -> ScriptedServer::Answer {
            if (r.target.startsWith("/search"))
                return {200, itunesResults({{"Blue", "Ann"}}, rig.server.base()), {}};
            return {200, c.body, {}};
        };
        const auto result = await(rig.lookup->apple("Ann", "Blue", {}));
        EXPECT_EQ(result.kind, c.expected) << c.what;
    }

    // A result that names a picture on another host over plain http is never fetched.
    Rig rig;
    rig.server.answer = [&](const ScriptedServer::Request& r) -> ScriptedServer::Answer {
        if (r.target.startsWith("/search"))
            return {200, itunesResults({{"Blue", "Ann"}}, QStringLiteral("http://localhost:1")), {}};
        return {200, jpeg(), {}};
    };
    // The kind is what shows that the picture was skipped. The count below would be 1 even after
    // an attempt, because the other host is not this server.
    EXPECT_EQ(await(rig.lookup->apple("Ann", "Blue", {})).kind, Kind::notFound);
    EXPECT_EQ(rig.server.requests.size(), 1);
}

// Runs each case twice, with the second search either answered or refused again, to show that
// there is one retry and no more: a second refusal makes the lookup fail.
TEST(ArtLookup, SlowDownAnswersAreRetriedOnceAfterTheWaitTheyAskFor)
{
    struct Case {
        const char* what;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int status;
        ArtClock::Duration wait;
    };
    // A whole number is taken as seconds, up to 120; a date or a missing header falls back to 60
    // seconds. The statuses 429, 503 and 403 all count as requests to slow down.
    const Case cases[] = {
        {"a number", {{"Retry-After", "7"}}, 429, 7s},
        {"a signed number", {{"Retry-After", "+9"}}, 503, 9s},
        {"beyond the cap", {{"Retry-After", "300"}}, 429, 120s},
        {"a date", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, 503, 60s},
        {"absent", {}, 403, 60s},
    };
    for (const Case& c : cases) {
        for (const bool secondSucceeds : {true, false}) {
            Rig rig;
            int searches = 0;
            rig.server.answer = [&](const ScriptedServer::Request& r) -> ScriptedServer::Answer {
                // The counter comes first in the condition so that it rises on each search,
                // whichever answer is then chosen.
                if (r.target.startsWith("/search"))
                    return ++searches == 1 || !secondSucceeds
                               ? ScriptedServer::Answer{c.status, "slow down", c.headers}
                               : ScriptedServer::Answer{200, itunesResults({}, rig.server.base()), {}};
                return {404, {}, {}};
            };
            const auto result = await(rig.lookup->apple("Ann", "Blue", {}));
            EXPECT_EQ(result.kind, secondSucceeds ? Kind::notFound : Kind::failed) << c.what;
            EXPECT_EQ(searches, 2) << c.what;
            // Just one wait is expected: the shortest here, 7 seconds, already covers the 3200 ms
            // spacing between searches, so the retry adds none of its own.
            EXPECT_EQ(rig.clock->waits(), std::vector<ArtClock::Duration>{c.wait}) << c.what;
        }
    }
}

// The search results are empty, so each Apple lookup makes a single request and the waits come
// from the spacing between searches alone.
TEST(ArtLookup, RequestsToEachServiceAreSpaced)
{
    Rig rig;
    rig.server.answer = [&](const ScriptedServer::Request& r) -> ScriptedServer::Answer {
        if (r.target.startsWith("/search"))
            return {200, itunesResults({}, rig.server.base()), {}};
        if (r.target.startsWith("/mb/"))
            return {200, releaseGroups({{"g1", 100}}), {}};
        return {404, {}, {}};
    };
    await(rig.lookup->apple("Ann", "Blue", {}));
    await(rig.lookup->apple("Ann", "Green", {}));
    rig.clock->advance(1s);
    await(rig.lookup->apple("Ann", "Red", {}));
    // The first search waits for nobody; the second waits the full spacing, the third what is left.
    EXPECT_EQ(rig.clock->waits(), (std::vector<ArtClock::Duration>{3200ms, 2200ms}));

    // A MusicBrainz search and its archive picture share one spacing.
    await(rig.lookup->musicBrainz("Ann", "Blue", {}));
    // Only 1100 ms is added, between the search and the picture. The MusicBrainz search itself
    // waits for nothing, although an Apple search has just gone out, so the two services are
    // spaced apart from each other.
    EXPECT_EQ(rig.clock->waits(), (std::vector<ArtClock::Duration>{3200ms, 2200ms, 1100ms}));
}

// The group at 89 is passed over, the one at 95 has no picture and its 404 moves the lookup on,
// and the one at 90 shows that the limit itself is enough.
TEST(ArtLookup, MusicBrainzAsksByQuotedPhrasesWithItsUserAgentAndTakesGroupsOfScoreNinety)
{
    Rig rig;
    const QByteArray picture = jpeg();
    rig.server.answer = [&](const ScriptedServer::Request& r) -> ScriptedServer::Answer {
        if (r.target.startsWith("/mb/"))
            return {200, releaseGroups({{"low", 89}, {"gone", 95}, {"good", 90}}), {}};
        if (r.target == "/caa/release-group/good/front-500")
            return {200, picture, {}};
        return {404, {}, {}};
    };
    const auto result = await(rig.lookup->musicBrainz("AC\"DC\\", "Back \"in\" Black\\", {}));
    EXPECT_EQ(result.kind, Kind::found);
    EXPECT_EQ(result.data, picture);
    ASSERT_EQ(rig.server.requests.size(), 3);
    EXPECT_EQ(rig.server.requests[0].target,
              "/mb/ws/2/release-group/?query=releasegroup%3A%22Back%20in%20Black%22%20AND%20artist%3A%22ACDC%22"
              "&fmt=json&limit=5");
    EXPECT_EQ(rig.server.requests[0].headers.value("user-agent"), "Folvia/1.0 (tests@example.org)");
    EXPECT_EQ(rig.server.requests[1].target, "/caa/release-group/gone/front-500");
    EXPECT_EQ(rig.server.requests[2].target, "/caa/release-group/good/front-500");
    // The user agent with the contact address belongs to the MusicBrainz requests and must not go
    // along to the archive.
    EXPECT_NE(rig.server.requests[2].headers.value("user-agent"), "Folvia/1.0 (tests@example.org)");
}

// Quotes delimit the phrases and a backslash escapes what follows it, so one left at the end of
// "Live\" would swallow the closing quote. "Various Artists" leaves the artist clause out, while
// an empty artist keeps an empty one.
TEST(ArtLookup, TheMusicBrainzQueryDropsQuotesAndBackslashes)
{
    EXPECT_EQ(ArtLookup::brainzQuery("AC\\DC", "Live\\"), QStringLiteral("releasegroup:\"Live\" AND artist:\"ACDC\""));
    EXPECT_EQ(ArtLookup::brainzQuery("Various Artists", "\"Hits\""), QStringLiteral("releasegroup:\"Hits\""));
    EXPECT_EQ(ArtLookup::brainzQuery("", "Hits"), QStringLiteral("releasegroup:\"Hits\" AND artist:\"\""));
}

// Separates an answer that cannot be used, which is failed, from a proper answer with nothing
// suitable in it, which is notFound. An empty list of groups is notFound, but a missing results
// list is failed.
TEST(ArtLookup, MalformedOrMissingAnswersAreFailuresAndLowScoresAreNotFound)
{
    struct Case {
        const char* what;
        bool brainz;
        ScriptedServer::Answer answer;
        Kind expected;
        int requests;
    };
    const Case cases[] = {
        {"iTunes: not JSON", false, {200, "<html>", {}}, Kind::failed, 1},
        {"iTunes: no results", false, {200, "{\"resultCount\":0}", {}}, Kind::failed, 1},
        {"iTunes: results not objects", false, {200, "{\"results\":[1,2]}", {}}, Kind::failed, 1},
        {"iTunes: a server error", false, {500, "", {}}, Kind::failed, 1},
        {"iTunes: not found", false, {404, "", {}}, Kind::failed, 1},
        {"iTunes: an element without names is skipped", false, {200, "{\"results\":[{\"collectionName\":1}]}", {}}, Kind::notFound, 1},
        {"MusicBrainz: not JSON", true, {200, "{", {}}, Kind::failed, 1},
        {"MusicBrainz: not found", true, {404, "", {}}, Kind::failed, 1},
        {"MusicBrainz: no groups", true, {200, "{\"release-groups\":[]}", {}}, Kind::notFound, 1},
        {"MusicBrainz: scores below 90", true, {200, releaseGroups({{"a", 89}, {"b", 12}}), {}}, Kind::notFound, 1},
        {"MusicBrainz: a score that is no integer", true, {200, "{\"release-groups\":[{\"id\":\"a\",\"score\":95.5}]}", {}}, Kind::notFound, 1},
    };
    for (const Case& c : cases) {
        Rig rig;
        // The same answer goes to any request, so a retry or a picture request would show up in
        // the count, which is 1 in each case.
        rig.server.answer = [&](const ScriptedServer::Request&) { return c.answer; };
        const auto result = await(c.brainz ? rig.lookup->musicBrainz("Ann", "Blue", {}) : rig.lookup->apple("Ann", "Blue", {}));
        EXPECT_EQ(result.kind, c.expected) << c.what;
        EXPECT_EQ(rig.server.requests.size(), c.requests) << c.what;
    }
}

// Shows that a server error on one picture does not end the search for others, but does decide the
// outcome if none of them succeeds.
TEST(ArtLookup, AFailedPictureRequestIsRememberedButALaterPictureStillWins)
{
    Rig rig;
    const QByteArray picture = jpeg();
    rig.server.answer = [&](const ScriptedServer::Request& r) -> ScriptedServer::Answer {
        if (r.target.startsWith("/search"))
            return {200, itunesResults({{"Blue", "Ann"}, {"Blue", "Ann"}, {"Blue", "Ann"}}, rig.server.base()), {}};
        if (r.target.startsWith("/art/0/"))
            return {500, {}, {}};
        if (r.target.startsWith("/art/1/"))
            return {200, picture, {}};
        return {404, {}, {}};
    };
    const auto result = await(rig.lookup->apple("Ann", "Blue", {}));
    EXPECT_EQ(result.kind, Kind::found);
    EXPECT_EQ(result.data, picture);

    rig.server.answer = [&](const ScriptedServer::Request& r) -> ScriptedServer::Answer {
        if (r.target.startsWith("/search"))
            return {200, itunesResults({{"Blue", "Ann"}, {"Blue", "Ann"}}, rig.server.base()), {}};
        return r.target.startsWith("/art/0/") ? ScriptedServer::Answer{500, {}, {}} : ScriptedServer::Answer{404, {}, {}};
    };
    // Picture 0 gave an error and picture 1 was absent. The error outweighs the 404, because the
    // lookup cannot say that there is no picture.
    EXPECT_EQ(await(rig.lookup->apple("Ann", "Blue", {})).kind, Kind::failed);
}

// The stalled answer leaves the request to run into the 300 ms timeout.
TEST(ArtLookup, ARequestThatTakesTooLongFails)
{
    Rig rig(300ms);
    rig.server.answer = [](const ScriptedServer::Request&) {
        ScriptedServer::Answer answer;
        answer.stall = true;
        return answer;
    };
    EXPECT_EQ(await(rig.lookup->musicBrainz("Ann", "Blue", {})).kind, Kind::failed);
}

TEST(ArtLookup, StoppingEndsAWaitAndTheLookupFails)
{
    Rig rig;
    rig.server.answer = [](const ScriptedServer::Request&) {
        ScriptedServer::Answer answer;
        answer.stall = true;
        return answer;
    };
    std::stop_source stop;
    auto future = rig.lookup->musicBrainz("Ann", "Blue", stop.get_token());
    // Waits until the server has the request, so that the stop arrives in the middle of an
    // exchange and not before it begins. The Rig's timeout of 60 seconds leaves the stop as the
    // cause of the failure.
    while (rig.server.requests.isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    stop.request_stop();
    EXPECT_EQ(await(future).kind, Kind::failed);
}

// A number too large to hold becomes the cap of 120 seconds and a negative one passes through
// unchanged. No value means the text was not a whole number, and the lookup then uses its own
// default wait.
TEST(ArtLookup, RetryAfterReadsWholeNumbersOnly)
{
    EXPECT_EQ(ArtLookup::retryAfter("5"), 5s);
    EXPECT_EQ(ArtLookup::retryAfter("-5"), -5s);
    EXPECT_EQ(ArtLookup::retryAfter("99999999999999999999999"), 120s);
    EXPECT_EQ(ArtLookup::retryAfter("1.5"), std::nullopt);
    EXPECT_EQ(ArtLookup::retryAfter(""), std::nullopt);
    EXPECT_EQ(ArtLookup::retryAfter("Fri, 31 Dec 1999 23:59:59 GMT"), std::nullopt);
}

}
}
