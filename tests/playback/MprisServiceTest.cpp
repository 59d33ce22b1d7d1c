/*
 * Drives a real player through its MPRIS service over the session bus, acting as a remote client
 * on a second connection. Service, player and client share one thread, so nothing advances by
 * itself: step() handles bus events, renders a slice of audio and moves a hand-kept clock, and the
 * waiting helpers are built on it. Tests send commands through call() and its wrappers, then
 * compare the player's state, the properties read back and the signals gathered by the listener.
 * Without a session bus the tests are skipped.
 */
#include "platform/mpris/MprisService.h"

#include "app/PlayerMpris.h"
#include "playback/Player.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <thread>

namespace folvia {

namespace {

constexpr double kRate = 48000;
const QString kService = QStringLiteral("org.mpris.MediaPlayer2.folvia");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Collects what the service announces, as a client on its own connection sees it.
class BusListener : public QObject {
    Q_OBJECT
public:
    std::vector<QVariantMap> changes;
    std::vector<qlonglong> seeks;

public slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        // The same signal also carries changes of other interfaces at this path; they would upset
        // the counts the tests make.
        if (interface == kPlayer)
            changes.push_back(changed);
    }
    // Positions on the bus are in microseconds, while the player counts in seconds.
    void seeked(qlonglong position) { seeks.push_back(position); }
};

// Gives each test a fresh player, service and client connection, while the audio files are shared
// by the whole suite. Time for the output is the member `now`, so a test plays as fast as it
// steps.
class MprisServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Made once for all tests, as the files are only read: three songs of two seconds each.
        folder = new test::TempDir;
        for (const char* name : {"a.flac", "b.flac", "c.flac"})
            test::makeAudio(*folder / name, 2.0);
    }
    static void TearDownTestSuite() { delete folder; }

    void SetUp() override
    {
        // A skip here leaves SetUp at once, yet TearDown still runs; its resets then act on empty
        // pointers.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus (run under dbus-run-session)";
        auto output = std::make_unique<platform::NullAudioOutput>(kRate, [this] { return now; });
        // The player takes ownership of the output below; this plain pointer stays for step() to
        // pump and is good only while the player lives.
        out = output.get();
        std::filesystem::path dir = folder->path();
        // The folder is captured by value; each track's storePath is resolved against it, so a
        // song needs only a file name.
        player = std::make_unique<Player>([dir](const Track& t) { return dir / t.storePath; },
                                          std::move(output));
        service = std::make_unique<platform::MprisService>(std::make_unique<PlayerMpris>(player.get()),
                                                           QDBusConnection::sessionBus());
        ASSERT_TRUE(service->start());
        // A connection of its own sends calls and signals through the bus, as for another program,
        // where the service's own connection would short-cut them.
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("mpris-test-client")));
        ASSERT_TRUE(client->isConnected());
        client->connect(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), &listener,
                        SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        client->connect(kService, kPath, kPlayer, QStringLiteral("Seeked"), &listener, SLOT(seeked(qlonglong)));
    }

    void TearDown() override
    {
        // The service goes first because its adapter holds a plain pointer to the player.
        service.reset();
        player.reset();
        client.reset();
        // Dropping the object alone does not close a named connection; the name must be released
        // so that the next SetUp opens a new one.
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test-client"));
    }

    // One turn of the world: 1024 frames at 48000 Hz move the clock by about 21.3 ms, so a
    // two-second song lasts about 94 steps. The short real sleep lets the bus and other threads
    // get work done between turns.
    void step()
    {
        QCoreApplication::processEvents();
        out->pump(1024);
        now += 1024 / kRate;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }

    // Steps until the condition holds or the limit is spent. The condition is tested before each
    // step, so one that already holds costs none, and once more at the end, so that the last step
    // counts.
    template <typename Predicate>
    bool runUntil(Predicate done, int limit = 20000)
    {
        for (int i = 0; i < limit && !done(); ++i)
            step();
        return done();
    }

    // Lets signals in flight arrive before the test counts them.
    void settle()
    {
        // Fifty steps are about 1.07 s on the output's clock, so a two-second song that is playing
        // gets through roughly half its length here.
        for (int i = 0; i < 50; ++i)
            step();
    }

    // Calls a method over the bus and waits for its answer while the player keeps running.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        message.setArguments(args);
        // Sent without blocking, because the service answers on this same thread: a blocking call
        // would keep it from ever handling the request. The steps in runUntil let it reply.
        QDBusPendingCall pending = client->asyncCall(message);
        runUntil([&] { return pending.isFinished(); });
        EXPECT_TRUE(pending.isFinished()) << method.toStdString();
        return pending.reply();
    }

    // Shorthand for the player interface; the underscore keeps it apart from the `player` member.
    QDBusMessage player_(const QString& method, const QVariantList& args = {}) { return call(kPlayer, method, args); }

    QVariant property(const QString& name, const QString& interface = kPlayer)
    {
        // Reads through the standard Get call, so the value takes the same way as for a desktop
        // client. An error reply fails the test and yields an invalid variant, which converts to
        // empty, zero or false.
        QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                  {interface, name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        if (reply.arguments().isEmpty())
            return {};
        // Get wraps its answer in a D-Bus variant, which has to be opened to reach the value.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // A nested map arrives still marshalled, so a plain toMap() would not do; the cast unpacks it.
    QVariantMap metadata() { return qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata"))); }

    // Starts the song list at the given index and returns once the duration is known and the
    // opening signals have arrived. A failed assertion leaves only this helper, not the calling
    // test.
    void startPlaying(int at = 0)
    {
        player->play(songs, at);
        ASSERT_TRUE(runUntil([&] { return player->isPlaying() && player->duration() > 0; }));
        settle();
    }

    static Track song(int64_t id, std::string file, std::string artist, std::string groupArtist)
    {
        Track t;
        t.id = id;
        t.storePath = std::move(file);
        t.title = "Song " + std::to_string(id);
        t.artist = std::move(artist);
        t.groupArtist = std::move(groupArtist);
        t.album = "Album";
        t.duration = 2.0;
        return t;
    }

    static inline test::TempDir* folder = nullptr;
    // Seconds on the output's clock, read through the lambda given to it and advanced only by
    // step().
    double now = 50;
    platform::NullAudioOutput* out = nullptr;
    std::unique_ptr<Player> player;
    std::unique_ptr<platform::MprisService> service;
    std::unique_ptr<QDBusConnection> client;
    BusListener listener;
    // The three songs cover the artist choices: both names set, only the group artist, only the
    // artist.
    std::vector<Track> songs = {song(7, "a.flac", "Ann", "Group"), song(8, "b.flac", "", "Group B"),
                                song(9, "c.flac", "Cy", "")};
};

}

TEST_F(MprisServiceTest, AnEmptyPlayerIsStoppedAndRefusesPlayAndPause)
{
    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    EXPECT_EQ(property(QStringLiteral("Identity"), QStringLiteral("org.mpris.MediaPlayer2")).toString(),
              QStringLiteral("Folvia"));
    // With no song loaded the track id is the path MPRIS reserves for "no track".
    EXPECT_EQ(metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
              QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    EXPECT_FALSE(property(QStringLiteral("CanPlay")).toBool());

    // Play and Pause answer with an error when there is nothing to play, whereas Next, Previous
    // and PlayPause are accepted and do nothing.
    EXPECT_EQ(player_(QStringLiteral("Play")).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(player_(QStringLiteral("Pause")).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(player_(QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(player_(QStringLiteral("Previous")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(player_(QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->isLoading());
}

TEST_F(MprisServiceTest, NamesItsDesktopEntryAndAsksToBeRaised)
{
    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    EXPECT_EQ(property(QStringLiteral("DesktopEntry"), root).toString(), QStringLiteral("folvia"));
    EXPECT_TRUE(property(QStringLiteral("CanRaise"), root).toBool());
    EXPECT_FALSE(property(QStringLiteral("CanQuit"), root).toBool());

    int raised = 0;
    // Connected before the call, which returns only after the service has replied, so the count
    // can be checked at once.
    QObject::connect(service.get(), &platform::MprisService::raiseRequested, [&] { ++raised; });
    EXPECT_EQ(call(root, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(raised, 1);
}

TEST_F(MprisServiceTest, PublishesTheCurrentSong)
{
    struct Case {
        int index;
        QString trackID;
        QString title;
        QStringList artist;  // empty: no artist entry
    };
    // The song's own artist wins: song 7 shows Ann and not Group. Song 8 has none and falls back
    // to Group B.
    const Case cases[] = {
        {0, QStringLiteral("/org/folvia/Track/7"), QStringLiteral("Song 7"), {QStringLiteral("Ann")}},
        {1, QStringLiteral("/org/folvia/Track/8"), QStringLiteral("Song 8"), {QStringLiteral("Group B")}},
        {2, QStringLiteral("/org/folvia/Track/9"), QStringLiteral("Song 9"), {QStringLiteral("Cy")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        startPlaying(c.index);
        QVariantMap m = metadata();
        EXPECT_EQ(m.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(), c.trackID);
        EXPECT_EQ(m.value(QStringLiteral("xesam:title")).toString(), c.title);
        EXPECT_EQ(m.value(QStringLiteral("xesam:artist")).toStringList(), c.artist);
        EXPECT_EQ(m.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Album"));
        // Two seconds are 2,000,000 µs; the tolerance of 1000 allows for a millisecond of
        // difference in the decoded length.
        EXPECT_NEAR(double(m.value(QStringLiteral("mpris:length")).toLongLong()), 2e6, 1e3);
        EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    }
}

TEST_F(MprisServiceTest, RemoteCommandsSteerThePlayer)
{
    startPlaying();

    EXPECT_EQ(player_(QStringLiteral("Pause")).type(), QDBusMessage::ReplyMessage);
    // No waiting is needed: a pause has taken effect by the time the reply is back. Resuming is
    // waited for below.
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
    // Reading the property steps the clock, so the two positions can be compared exactly only
    // because playback is paused.
    EXPECT_EQ(property(QStringLiteral("Position")).toLongLong(), qlonglong(std::llround(player->currentTime() * 1e6)));

    player_(QStringLiteral("PlayPause"));
    ASSERT_TRUE(runUntil([&] { return player->isPlaying(); }));
    player_(QStringLiteral("PlayPause"));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player_(QStringLiteral("Play")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(runUntil([&] { return player->isPlaying(); }));

    player_(QStringLiteral("Next"));
    EXPECT_EQ(player->currentIndex(), 1);
    player_(QStringLiteral("Previous"));
    EXPECT_EQ(player->currentIndex(), 0);
}

TEST_F(MprisServiceTest, SetPositionSeeksOnlyInTheNamedSong)
{
    startPlaying();
    // Paused so that the position moves only by the seeks under test and exact comparisons hold.
    player->pause();
    settle();
    const QDBusObjectPath current(QStringLiteral("/org/folvia/Track/7"));
    const QDBusObjectPath other(QStringLiteral("/org/folvia/Track/8"));

    player_(QStringLiteral("SetPosition"), {QVariant::fromValue(current), qlonglong(1'500'000)});
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.5);
    EXPECT_EQ(property(QStringLiteral("Position")).toLongLong(), 1'500'000);
    settle();
    // One accepted SetPosition gives exactly one Seeked signal, carrying the new position.
    EXPECT_EQ(listener.seeks, (std::vector<qlonglong>{1'500'000}));

    // A stale song, a place before the start or past the end: all ignored.
    player_(QStringLiteral("SetPosition"), {QVariant::fromValue(other), qlonglong(500'000)});
    player_(QStringLiteral("SetPosition"), {QVariant::fromValue(current), qlonglong(-1)});
    // Nine seconds lies well past the end of a two-second song; unlike a relative seek before the
    // start, it is not clamped.
    player_(QStringLiteral("SetPosition"), {QVariant::fromValue(current), qlonglong(9'000'000)});
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.5);

    // Seek is relative: 1.5 s less 1 s gives 0.5 s, and going back 5 s more stops at 0.
    player_(QStringLiteral("Seek"), {qlonglong(-1'000'000)});
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.5);
    player_(QStringLiteral("Seek"), {qlonglong(-5'000'000)});
    EXPECT_DOUBLE_EQ(player->currentTime(), 0);
    settle();
    // The three ignored requests left no entry, while the clamped seek announces where it landed,
    // 0.
    EXPECT_EQ(listener.seeks, (std::vector<qlonglong>{1'500'000, 500'000, 0}));
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(MprisServiceTest, AnnouncesOnlyValuesThatChanged)
{
    startPlaying();
    // Drops what starting the song announced, so the counts below begin at zero.
    listener.changes.clear();

    player_(QStringLiteral("Pause"));
    settle();
    ASSERT_EQ(listener.changes.size(), 1u);
    // The whole key list is compared, so an unchanged value sent along with the status would fail
    // here.
    EXPECT_EQ(listener.changes[0].keys(), QStringList{QStringLiteral("PlaybackStatus")});
    EXPECT_EQ(listener.changes[0].value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));

    // Pausing again and a seek while paused change no announced value.
    player_(QStringLiteral("Pause"));
    player->seek(1.0);
    settle();
    EXPECT_EQ(listener.changes.size(), 1u);

    player->next();
    ASSERT_TRUE(runUntil([&] { return player->isPlaying(); }));
    settle();
    // A song change may be spread over several announcements, so all are searched for the new
    // track id and only the last is asked for the status.
    bool sawNewSong = false;
    for (const QVariantMap& change : listener.changes) {
        if (!change.contains(QStringLiteral("Metadata")))
            continue;
        QVariantMap m = qdbus_cast<QVariantMap>(change.value(QStringLiteral("Metadata")));
        sawNewSong = sawNewSong || m.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path() == QStringLiteral("/org/folvia/Track/8");
    }
    EXPECT_TRUE(sawNewSong);
    EXPECT_EQ(listener.changes.back().value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
}

}

namespace folvia {

TEST_F(MprisServiceTest, PublishesTheCoverAsAFileOfItsOwn)
{
    test::TempDir covers;
    QImage cover(8, 8, QImage::Format_RGB32);
    cover.fill(Qt::blue);
    // Only the first song has a cover.
    player->artwork = [&](const Track& s, std::function<void(const QImage&)> done) {
        // Answers at once, within the request; a null image stands for a song without a cover.
        done(s.id == songs[0].id ? cover : QImage());
    };
    service->setArtFolder(covers.path());
    startPlaying(0);
    // The cover is published once the player has handed it over and its file is written.
    auto published = [&] { return metadata().contains(QStringLiteral("mpris:artUrl")); };
    // Each check is itself a bus call that steps the player, so the limit of 2000 counts checks,
    // not steps.
    ASSERT_TRUE(runUntil(published, 2000));
    QVariantMap m = metadata();
    const QString file = QUrl(m.value(QStringLiteral("mpris:artUrl")).toString()).toLocalFile();
    EXPECT_TRUE(file.startsWith(QString::fromStdString(covers.path().string())));
    QImage read(file);
    EXPECT_EQ(read.size(), QSize(8, 8));
    // An exact colour match also shows that writing and reading the file did not alter the
    // picture.
    EXPECT_EQ(read.pixelColor(3, 3), QColor(Qt::blue));

    player->next();
    ASSERT_TRUE(runUntil([&] { return player->isPlaying() && player->currentIndex() == 1; }));
    settle();
    // The second song has no cover, so the entry must disappear instead of still showing the first
    // song's.
    EXPECT_FALSE(metadata().contains(QStringLiteral("mpris:artUrl")));
    EXPECT_FALSE(std::filesystem::exists(file.toStdString())) << "an old cover is not left behind";
}

}

#include "MprisServiceTest.moc"
