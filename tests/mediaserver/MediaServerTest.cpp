/*
 * Drives a MediaServer over a library store in a temporary directory, without starting to serve,
 * and checks its update counter, its settings, its name and its list of players. Settings live as
 * text entries in the store: configure reads them once into the server, and rename writes back
 * later, so tests that look in the store after a rename wait with the event loop running. Players
 * are fed in through note, which needs no configured server.
 */
#include "mediaserver/MediaServer.h"

#include "store/LibraryStore.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace folvia;

namespace {

MediaServer::Setup offline(const std::shared_ptr<LibraryStore>& store)
{
    // No content: nothing here starts a server (those tests run inside network namespaces).
    return {.store = store, .musicRoot = {}, .makeContent = {}, .watchSystem = false, .computerName = "Den"};
}

}

TEST(MediaServer, UpdateIDsStayWithinTheProtocolsUi4AndWrap)
{
    EXPECT_EQ(MediaServer::nextUpdateID(1), 2);
    // 4294967295 is the largest unsigned 32-bit value, so the step after it goes to 1, not 0. A
    // value already outside the range, such as -7 or 9000000000, restarts at 1 too.
    EXPECT_EQ(MediaServer::nextUpdateID(4'294'967'294), 4'294'967'295);
    EXPECT_EQ(MediaServer::nextUpdateID(4'294'967'295), 1);
    EXPECT_EQ(MediaServer::nextUpdateID(0), 1);
    EXPECT_EQ(MediaServer::nextUpdateID(-7), 1);
    EXPECT_EQ(MediaServer::nextUpdateID(9'000'000'000), 1);
}

TEST(MediaServer, SettingsAreReadFromTheLibraryAndBadOnesIgnored)
{
    test::TempDir dir;
    auto store = std::make_shared<LibraryStore>(dir / "Support");
    {
        MediaServer server;
        server.configure(offline(store));
        EXPECT_FALSE(server.enabled());
        EXPECT_EQ(server.state(), MediaServer::State{});
        EXPECT_EQ(server.name(), "Folvia on Den");
        EXPECT_EQ(server.updateID(), 1);
    }
    struct Case {
        const char* stored;
        int64_t expected;
    };
    // Each value gets a fresh server because the entry is read by configure. 4294967295 is kept as
    // it stands, while 4294967296 is one too large and gives 1, just like text that is no number.
    for (const Case& c : {Case{"abc", 1}, Case{"41", 41}, Case{"0", 1}, Case{"-3", 1}, Case{"4294967296", 1},
                          Case{"4294967295", 4294967295}}) {
        store->setMeta("dlnaUpdateID", c.stored);
        MediaServer server;
        server.configure(offline(store));
        EXPECT_EQ(server.updateID(), c.expected) << c.stored;
    }
    store->setMeta("dlnaName", "  Kitchen  ");
    MediaServer server;
    server.configure(offline(store));
    EXPECT_EQ(server.name(), "Kitchen");
}

TEST(MediaServer, RenamingTrimsAndFallsBackToTheDefaultName)
{
    test::TempDir dir;
    auto store = std::make_shared<LibraryStore>(dir / "Support");
    MediaServer server;
    server.configure(offline(store));
    QSignalSpy names(&server, &MediaServer::nameChanged);
    server.rename("  Study \n");
    EXPECT_EQ(server.name(), "Study");
    // This trims to the name already in force, so no second signal is sent and the count stays at
    // 1.
    server.rename("Study  ");
    EXPECT_EQ(names.count(), 1);
    server.rename("   ");
    EXPECT_EQ(server.name(), "Folvia on Den");
    // A blank name is stored as an empty string, not as the default text that name() returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->meta("dlnaName") == std::optional<std::string>(""); }, 10'000));
}

TEST(MediaServer, AServerThatIsOffStoresNoUpdateIDWhenTheLibraryChanges)
{
    test::TempDir dir;
    auto store = std::make_shared<LibraryStore>(dir / "Support");
    MediaServer server;
    server.configure(offline(store));
    for (int i = 0; i < 5; ++i)
        server.libraryChanged();
    // The settings are saved one after another: once the name is there, so is anything
    // asked for before it.
    server.rename("Study");
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->meta("dlnaName") == std::optional<std::string>("Study"); }, 10'000));
    // The entry must be absent, not merely hold the starting value 1.
    EXPECT_EQ(store->meta("dlnaUpdateID"), std::nullopt);
}

TEST(MediaServer, PlayersSeenNewestFirstAtMostTwenty)
{
    MediaServer server;
    QSignalSpy changes(&server, &MediaServer::clientsChanged);
    server.note("", "x", std::nullopt, false);
    EXPECT_EQ(changes.count(), 0);
    server.note("192.0.2.1", "", std::nullopt, true);
    EXPECT_TRUE(server.clients().empty());
    server.note("192.0.2.1", "VLC/3.0.18 LibVLC/3.0.18", QString("A — B"), false);
    // A call with the last argument true leaves this list as it was: above it added no player, and
    // here it replaces neither the agent nor the last title.
    server.note("192.0.2.1", "Other/1", std::nullopt, true);
    ASSERT_EQ(server.clients().size(), 1u);
    EXPECT_EQ(server.clients()[0].agent, "VLC/3.0.18 LibVLC/3.0.18");
    EXPECT_EQ(server.clients()[0].label(), "VLC");
    EXPECT_EQ(server.clients()[0].lastPlayed, QString("A — B"));
    // Addresses .2 to .21 are twenty new players on top of .1, so the oldest, .1, drops out and .2
    // becomes the last.
    for (int i = 2; i <= 21; ++i)
        server.note(QString("192.0.2.%1").arg(i), "", std::nullopt, false);
    ASSERT_EQ(server.clients().size(), 20u);
    EXPECT_EQ(server.clients().front().address, "192.0.2.21");
    EXPECT_EQ(server.clients().back().address, "192.0.2.2");
    EXPECT_EQ(server.clients().front().label(), "192.0.2.21");
}
