/*
 * Drives NetworkSharing through its futures and signals, with a FakeRunner answering the system
 * tools and a FakeSonos answering SSDP and HTTP on loopback. The fake player answers from the
 * test's own event loop, so a test has to wait with that loop running. A test that needs a player
 * keeps one order: the fake starts answering searches, which fixes its port, a new NetworkSharing
 * is built with that port, a search finds the player, and only then is its index read or checked.
 * Results are checked on the object itself and in the tool runs and SOAP actions that the fakes
 * recorded.
 */
#include "sharing/Admin.h"
#include "sharing/FakeRunner.h"
#include "sharing/FakeSonos.h"
#include "sharing/NetworkSharing.h"
#include "sharing/Waiting.h"
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace folvia {
namespace {

namespace fs = std::filesystem;
using test::FakeRunner;
using test::FakeSonos;
using test::waitFor;

struct SharingFixture : testing::Test {
    // Declared first because `music` is built from it; it is also destroyed last, after `sharing`.
    test::TempDir dir;
    fs::path music = dir / "Music" / "Folvia";
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    std::unique_ptr<NetworkSharing> sharing;
    // Both limits are copied by setup(), so a new value counts only for a NetworkSharing built
    // afterwards.
    int64_t trackLimit = 200'000;
    int64_t pageLimit = 2'000;

    SharingFixture()
    {
        fs::create_directories(music);
        // Without this entry the runner would answer exit 1, "not here". Success with empty output
        // stands for a system where nothing is shared yet.
        runner->answers["/usr/bin/net usershare"] = {0, "", ""};
        sharing = std::make_unique<NetworkSharing>(setup());
    }

    SharingSetup setup(uint16_t ssdpPort = 9)
    {
        SharingSetup setup;
        // Shared with the fixture, so a test can still change the answers and read the recorded
        // runs after the handover.
        setup.system.runner = runner;
        setup.system.smbPort = 9;
        setup.system.sambaConfig = dir / "smb.conf";
        setup.system.logindConfigs = {};
        setup.ssdpAddress = "127.0.0.1";
        setup.ssdpPort = ssdpPort;
        setup.ssdpSeconds = 0.6;
        setup.sonosTrackLimit = trackLimit;
        setup.sonosPageLimit = pageLimit;
        return setup;
    }

    // The runner looks answers up by tool and first argument, which for pkexec is the helper's
    // path. One entry therefore answers every verb, and a later call replaces it.
    void answerHelper(CommandResult result) { runner->answers["/usr/bin/pkexec " + Admin::helperPath()] = result; }
};

TEST_F(SharingFixture, doesNothingBeforeTheFirstSnapshotOrWithoutAShare)
{
    // No status has been read yet, so both calls must finish without running a single tool.
    ASSERT_TRUE(waitFor(sharing->turnOn(music)));
    ASSERT_TRUE(waitFor(sharing->turnOff(music)));
    EXPECT_TRUE(runner->runs().empty());
    EXPECT_FALSE(sharing->working());

    ASSERT_TRUE(waitFor(sharing->refreshStatus(music)));
    ASSERT_TRUE(sharing->status());
    EXPECT_EQ(sharing->shareName(), "Folvia");
    // Now there is a status, but it lists no share, so turning off has nothing to remove and must
    // not ask for admin rights.
    ASSERT_TRUE(waitFor(sharing->turnOff(music)));
    EXPECT_TRUE(runner->adminRuns().empty());
}

TEST_F(SharingFixture, anActionShowsItsLineAndEndsWithItsProblemOrNone)
{
    struct Case {
        CommandResult helper;
        std::optional<QString> problem;
    };
    // The problem shown is the helper's error output without its trailing newline; when a failure
    // leaves that output empty, a general sentence takes its place.
    const std::vector<Case> cases = {
        {{0, "", ""}, std::nullopt},
        {{126, "", "Request dismissed"}, std::nullopt},  // a dismissed prompt shows nothing
        {{1, "", "Samba refused to share the music folder.\n"}, QString("Samba refused to share the music folder.")},
        {{1, "", ""}, QString("The command failed.")},
    };
    for (const Case& c : cases) {
        // turnOn() does nothing until a status has been read.
        ASSERT_TRUE(waitFor(sharing->refreshStatus(music)));
        // Set before the signals are connected, so the first problem recorded below is the
        // clearing and not this text.
        sharing->setProblem(QString("an earlier failure"));
        answerHelper(c.helper);
        // The refresh above has already run tools; only runs from this index on belong to the
        // action.
        const size_t runsBefore = runner->runs().size();
        int working = 0;
        QObject::connect(sharing.get(), &NetworkSharing::workingChanged, sharing.get(), [&] { ++working; });
        std::vector<std::optional<QString>> problems;
        QObject::connect(sharing.get(), &NetworkSharing::problemChanged, sharing.get(),
                         [&] { problems.push_back(sharing->problem()); });

        QFuture<void> action = sharing->turnOn(music);
        // Checked before any waiting: the line must be set by the time turnOn() returns.
        EXPECT_EQ(sharing->working(), QString("Sharing your music…"));
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems.front(), std::nullopt);  // cleared as the action starts
        ASSERT_TRUE(waitFor(action));
        EXPECT_FALSE(sharing->working());
        // One change as the line appears and one as it goes.
        EXPECT_EQ(working, 2);
        EXPECT_EQ(sharing->problem(), c.problem);
        // The status is read again after the action, whatever its outcome.
        const auto runs = runner->runs();
        std::vector<std::string> tools;
        for (size_t i = runsBefore; i < runs.size(); ++i)
            tools.push_back(runs[i].tool);
        ASSERT_GE(tools.size(), 2u);
        EXPECT_EQ(tools[0], "/usr/bin/pkexec");
        EXPECT_EQ(tools[1], "/usr/bin/net");
        // The lambdas hold references to this round's locals. Left connected, they would write to
        // dead variables during the next round's refresh.
        sharing->disconnect(sharing.get());
    }
}

TEST_F(SharingFixture, identicalSnapshotsNotifyOnce)
{
    int changed = 0;
    QObject::connect(sharing.get(), &NetworkSharing::statusChanged, sharing.get(), [&] { ++changed; });
    ASSERT_TRUE(waitFor(sharing->refreshStatus(music)));
    ASSERT_TRUE(waitFor(sharing->refreshStatus(music)));
    EXPECT_EQ(changed, 1);
}

TEST_F(SharingFixture, findsPlayersReadsTheirIndexAndAsksForAnUpdate)
{
    FakeSonos fake;
    // Port 0 lets the system pick a free one, so the setup can be made only after this call.
    ASSERT_TRUE(fake.answerSearches(0));
    sharing = std::make_unique<NetworkSharing>(setup(fake.ssdpPort()));
    ASSERT_TRUE(waitFor(sharing->searchSSDP()));
    ASSERT_EQ(sharing->players().size(), 1u);
    // The id is the fake's `udn` without its "uuid:" prefix.
    EXPECT_EQ(sharing->players()[0], (SonosPlayer{"RINCON_000E58A0B1C201400", "Kitchen", "127.0.0.1", fake.port(),
                                                  "Sonos_abc123"}));

    ASSERT_TRUE(waitFor(sharing->refreshSonos()));
    ASSERT_TRUE(sharing->sonos());
    EXPECT_EQ(sharing->sonos()->albums, 3);
    EXPECT_FALSE(sharing->sonosProblem());

    ASSERT_TRUE(waitFor(sharing->updateSonosLibrary()));
    EXPECT_TRUE(sharing->refreshAsked());
    EXPECT_EQ(std::count(fake.actions.begin(), fake.actions.end(), "RefreshShareIndex"), 1);

    fake.httpStatus = 500;
    ASSERT_TRUE(waitFor(sharing->refreshSonos()));
    EXPECT_EQ(sharing->sonosProblem(), QString("The Sonos player answered 500."));
    EXPECT_TRUE(sharing->sonos());  // the last state read stays
}

TEST_F(SharingFixture, aDescriptionIsFetchedOnlyFromTheAddressThatAnswered)
{
    FakeSonos fake;
    FakeSonos elsewhere(QHostAddress("127.0.0.2"));
    fake.location = elsewhere.location;  // an answer that points at another host
    ASSERT_TRUE(fake.answerSearches(0));
    sharing = std::make_unique<NetworkSharing>(setup(fake.ssdpPort()));
    ASSERT_TRUE(waitFor(sharing->searchSSDP()));
    EXPECT_TRUE(sharing->players().empty());
    EXPECT_EQ(elsewhere.descriptionRequests, 0);
    // The answer is dropped altogether: the sender's own description isn't tried instead.
    EXPECT_EQ(fake.descriptionRequests, 0);
}

struct CheckFixture : SharingFixture {
    std::unique_ptr<LibraryStore> owned = std::make_unique<LibraryStore>(dir / "Support");
    // Takes over the store from `owned`, which is null from here on, so `owned` must be declared
    // first.
    std::shared_ptr<LibraryStore> store = std::move(owned);
    FakeSonos fake;

    void addSongs(int n)
    {
        for (int i = 0; i < n; ++i) {
            test::SongSpec spec;
            spec.title = "Song " + std::to_string(i);
            spec.storePath = "Artist/Album/" + std::to_string(1000 + i) + ".mp3";
            store->insert(test::newTrack(spec), test::sourceFor("/src/" + std::to_string(i) + ".mp3"));
            // The address ends in the same path the library stores, after the share's name, so
            // each song has its match on the player.
            fake.tracks.push_back({"t", QString("Album"), "x-file-cifs://h/Folvia/" + QString::fromStdString(spec.storePath)});
        }
    }
    void findFake()
    {
        ASSERT_TRUE(fake.answerSearches(0));
        // Replaces the fixture's object, along with its connections and any earlier result, and
        // picks up the current limits.
        sharing = std::make_unique<NetworkSharing>(setup(fake.ssdpPort()));
        ASSERT_TRUE(waitFor(sharing->searchSSDP()));
        ASSERT_EQ(sharing->players().size(), 1u);
    }
};

TEST_F(CheckFixture, readsTheTrackListInPagesAndComparesItWithTheLibrary)
{
    addSongs(2500);
    findFake();
    std::vector<NetworkSharing::Progress> progress;
    QObject::connect(sharing.get(), &NetworkSharing::checkingChanged, sharing.get(), [&] {
        if (sharing->checking())
            progress.push_back(*sharing->checking());
    });
    QFuture<void> check = sharing->checkSonosLibrary(store, music);
    // The first check is still running. The three Browse calls counted below show that this one
    // read nothing.
    EXPECT_TRUE(waitFor(sharing->checkSonosLibrary(store, music)));  // a second one does nothing
    ASSERT_TRUE(waitFor(check));
    ASSERT_TRUE(sharing->check());
    EXPECT_EQ(sharing->check()->found, 2500);
    EXPECT_FALSE(sharing->checking());
    // One report at the start and one after each page: 1000, 2000, 2500. The last change, back to
    // empty, is skipped by the lambda.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[1].done, 1000);
    EXPECT_EQ(progress[3].done, 2500);
    EXPECT_EQ(std::count(fake.actions.begin(), fake.actions.end(), "Browse"), 3);
}

TEST_F(CheckFixture, stopsReadingAtTheFirstTotalOrARepeatedPage)
{
    struct Case {
        int64_t reportedTotal;
        bool repeat;
        bool grows;
        int browses;
        int64_t found;
    };
    // A player claiming more than it delivers ends at its empty page; one ignoring the start
    // index ends when a page repeats; one claiming less, or a total growing with every page, is
    // read only as far as its first page claimed.
    const std::vector<Case> cases = {{1'000'000, false, false, 3, 1500},
                                     {1'000'000, true, false, 2, 1000},
                                     {1200, false, false, 2, 1200},
                                     {-1, false, true, 2, 1001}};
    addSongs(1500);
    for (const Case& c : cases) {
        // The fake outlives each round and its list of actions keeps growing, so the count must
        // start afresh.
        fake.actions.clear();
        fake.reportedTotal = c.reportedTotal;
        fake.repeatFirstPage = c.repeat;
        fake.totalGrows = c.grows;
        findFake();
        ASSERT_TRUE(waitFor(sharing->checkSonosLibrary(store, music)));
        ASSERT_TRUE(sharing->check());
        EXPECT_EQ(std::count(fake.actions.begin(), fake.actions.end(), "Browse"), c.browses);
        EXPECT_EQ(sharing->check()->found, c.found);
    }
}

TEST_F(CheckFixture, stopsWithAProblemPastTheTrackOrPageLimit)
{
    struct Case {
        std::function<void(FakeSonos&)> set;
        int browses;
        QString problem;
    };
    // A player claiming 2^31 tracks and making them up as asked, and one sending its list in
    // pages of ten.
    const std::vector<Case> cases = {
        {[](FakeSonos& f) {
             // Shifted in 64 bits, since 2^31 is one more than a 32-bit int can hold.
             f.reportedTotal = int64_t(1) << 31;
             f.inventTracks = true;
         },
         3,
         "The Sonos player lists more than 2500 songs, far more than a Sonos library holds, so the check stopped."},
        {[](FakeSonos& f) { f.pageSize = 10; }, 5,
         "The Sonos player sent its list of songs in more than 5 pieces, so the check stopped."},
    };
    // Set before findFake(), which builds the object that uses them. Two pages of 1000 stay below
    // 2500, so the third is the last; five pages of ten give only 50 of the 1500 songs, so there
    // the page limit ends the check.
    trackLimit = 2500;
    pageLimit = 5;
    addSongs(1500);
    for (const Case& c : cases) {
        fake.actions.clear();
        c.set(fake);
        findFake();
        std::vector<NetworkSharing::Progress> progress;
        QObject::connect(sharing.get(), &NetworkSharing::checkingChanged, sharing.get(), [&] {
            if (sharing->checking())
                progress.push_back(*sharing->checking());
        });
        ASSERT_TRUE(waitFor(sharing->checkSonosLibrary(store, music)));
        // A stopped check leaves no partial result.
        EXPECT_FALSE(sharing->check());
        EXPECT_FALSE(sharing->checking());
        EXPECT_EQ(sharing->sonosProblem(), c.problem);
        EXPECT_EQ(std::count(fake.actions.begin(), fake.actions.end(), "Browse"), c.browses);
        // The total shown is held to the limit, even when the player claims 2^31.
        for (const NetworkSharing::Progress& p : progress)
            EXPECT_LE(p.of, trackLimit);
        // Back to the defaults, or the first case's endless list would carry over into the second.
        fake.reportedTotal = -1;
        fake.inventTracks = false;
        fake.pageSize = 0;
    }
}

}
}
