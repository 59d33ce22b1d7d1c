#include "app/AppTestSupport.h"
#include "app/library/LibraryController.h"
#include "app/playlists/PlaylistsController.h"
#include "app/sharing/SharingController.h"
#include "audiofiles/AudioID.h"
#include "sharing/FakeSonos.h"
#include "sharing/NetworkSharing.h"
#include "sharing/Waiting.h"
#include "store/LibraryStore.h"
#include "store/StoreTestSupport.h"
#include "support/Fixtures.h"
#include "support/NetNamespace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace folvia {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeSonos;

// Each read of a player's index state asks this once.
long statusReads(const FakeSonos& fake)
{
    return long(std::count(fake.actions.begin(), fake.actions.end(), "GetShareIndexInProgress"));
}

// The watch browses for players through Avahi, which answers over the system bus whatever the
// namespace: with the bus pointed nowhere, no real daemon ever searches the machine's network.
// The Sonos searches go to loopback (the test main), where a fake player may answer.
struct SharingControllerTest : testing::Test {
    void SetUp() override
    {
        FOLVIA_REQUIRE_NETNS();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/folvia-tests-system-bus");
    }
};

// While it watches, the controller reads the share status, finds the player and reads its
// index state again and again, sooner while the player indexes: with the other interval an
// hour, only the one the player's state calls for lets a third read come.
TEST_F(SharingControllerTest, watchingReadsTheStatusAndTheSonosStateInPassesPacedByIndexing)
{
    struct Case {
        bool indexing;
        std::chrono::milliseconds indexingInterval;
        std::chrono::milliseconds idleInterval;
    };
    for (const Case c : {Case{false, 1h, 50ms}, Case{true, 50ms, 1h}}) {
        SCOPED_TRACE(c.indexing ? "indexing" : "idle");
        test::ModelFixture f;
        FakeSonos fake;
        fake.indexing = c.indexing;
        ASSERT_TRUE(fake.answerSearches(1900));
        SharingController& controller = f.model->sharingController();
        const NetworkSharing& sharing = *controller.sharing();
        controller.setPassIntervals(c.indexingInterval, c.idleInterval);

        controller.startWatching();
        EXPECT_TRUE(controller.watching());
        ASSERT_TRUE(test::waitUntil([&] { return statusReads(fake) >= 3; }, 30000));
        EXPECT_TRUE(sharing.status());
        ASSERT_EQ(sharing.players().size(), 1u);
        EXPECT_EQ(sharing.players()[0].room, "Kitchen");
        ASSERT_TRUE(sharing.sonos());
        EXPECT_EQ(sharing.sonos()->indexing, c.indexing);
        controller.stopWatching();
    }
}

TEST_F(SharingControllerTest, stopsItsPassesWhenThePageHides)
{
    test::ModelFixture f;
    FakeSonos fake;
    ASSERT_TRUE(fake.answerSearches(1900));
    SharingController& controller = f.model->sharingController();
    controller.setPassIntervals(50ms, 50ms);
    controller.startWatching();
    ASSERT_TRUE(test::waitUntil([&] { return statusReads(fake) >= 2; }, 30000));

    controller.stopWatching();
    EXPECT_FALSE(controller.watching());
    const long seen = statusReads(fake);
    // Twenty intervals, each of which would have brought another read while watching.
    EXPECT_FALSE(test::waitUntil([&] { return statusReads(fake) > seen; }, 1000));
}

// The watch lists the M4A files Sonos can't read; the fix rewrites them inside the library's
// write gate, and the library's counts are read again after it: the clone got disk space of its
// own, so no bytes are shared with the originals any more.
TEST_F(SharingControllerTest, fixingTheFilesSonosCantReadReadsTheLibrarysCountsAgain)
{
    test::LibraryRig f;
    LibraryController& library = f.library;
    PlaylistsController playlists(library);
    const fs::path song = library.music().root / "A" / "B" / "01 Last.m4a";
    fs::create_directories(song.parent_path());
    test::makeAudio(song, 2.0, {"-c:a", "aac", "-b:a", "96k"});  // index after the audio
    test::SongSpec spec;
    spec.storePath = "A/B/01 Last.m4a";
    spec.title = "Last";
    spec.cloned = true;
    spec.size = int64_t(fs::file_size(song));
    spec.audioID = AudioID::identify(song).audioID;
    spec.fileMD5 = "old";
    library.store()->insert(test::newTrack(spec), test::sourceFor("/src/01 Last.m4a"));
    library.refreshStats();
    ASSERT_TRUE(test::waitUntil([&] { return library.stats().clonedSize > 0; }));

    SharingController controller(library, f.notices, playlists);
    const NetworkSharing& sharing = *controller.sharing();
    controller.startWatching();
    ASSERT_TRUE(test::waitUntil([&] { return sharing.unreadable().has_value(); }));
    controller.stopWatching();
    ASSERT_EQ(sharing.unreadable()->size(), 1u);

    ASSERT_TRUE(test::waitFor(controller.fixUnreadable()));
    EXPECT_TRUE(sharing.fixFailures().empty());
    EXPECT_FALSE(sharing.fixProblem());
    EXPECT_TRUE(test::waitUntil([&] { return library.stats().clonedSize == 0; }));
    EXPECT_EQ(library.stats().trackCount, 1);
}

// Without a library the page still shows the share, and there is nothing to list, check or fix:
// the actions end at once and start nothing, as the page's buttons did.
TEST_F(SharingControllerTest, withoutALibraryTheStatusIsReadAndTheLibrarysActionsDoNothing)
{
    test::TempDir dir;
    test::writeFile(dir / "file", "x");
    LibraryModel model(LibraryFolders{dir / "file" / "support", dir / "music"}, test::nullPlayback());
    ASSERT_FALSE(model.libraryController().hasStore());
    FakeSonos fake;
    ASSERT_TRUE(fake.answerSearches(1900));
    SharingController& controller = model.sharingController();
    const NetworkSharing& sharing = *controller.sharing();

    controller.startWatching();
    ASSERT_TRUE(test::waitUntil([&] { return sharing.status() && statusReads(fake) >= 1; }, 30000));
    controller.stopWatching();
    EXPECT_FALSE(sharing.unreadable());

    ASSERT_TRUE(test::waitFor(controller.checkSonos(), 0));
    EXPECT_FALSE(sharing.checking());
    EXPECT_FALSE(sharing.check());
    ASSERT_TRUE(test::waitFor(controller.fixUnreadable(), 0));
    EXPECT_FALSE(sharing.fixing());
}

}
}
