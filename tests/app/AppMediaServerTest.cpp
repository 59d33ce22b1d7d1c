#include "AppTestSupport.h"
#include "app/NoticeBoard.h"
#include "app/library/LibraryController.h"
#include "app/playback/PlaybackController.h"
#include "app/playlists/PlaylistsController.h"
#include "app/sharing/SharingController.h"
#include "mediaserver/MediaServer.h"
#include "playback/Player.h"
#include "store/LibraryStore.h"
#include "store/StoreTestSupport.h"
#include "support/BackgroundWork.h"
#include "support/NetNamespace.h"

#include <gtest/gtest.h>

using namespace folvia;
using folvia::test::waitUntil;

// Players hear of the library's changes through the media server's update ID, and each new
// one is told to every subscriber and written into the library: the changes made in one turn
// of the GUI thread raise it once, on the next turn; a later change raises it again; a
// recorded play, which changes nothing a player browses, not at all.
TEST(AppMediaServer, TheChangesOfOneTurnReachThePlayersOnceAndAPlayNotAtAll)
{
    FOLVIA_REQUIRE_NETNS();
    test::TempDir dir;
    {
        LibraryStore store(dir / "support");
        store.setMeta("dlnaEnabled", "1");
    }
    LibraryModel model(LibraryFolders{dir / "support", dir / "music"}, test::nullPlayback());
    MediaServer& server = *model.sharingController().mediaServer();
    ASSERT_EQ(server.state().kind, MediaServer::State::Kind::serving) << server.state().message.toStdString();
    LibraryController& library = model.libraryController();
    NoticeBoard& notices = model.noticeBoard();
    const int64_t songID = library.store()->insert(test::newTrack({.title = "One"}), test::sourceFor("/source/One.mp3"));
    // The start-up's own changes have reached the server.
    ASSERT_TRUE(test::waitForBackgroundWork({&model}));
    QCoreApplication::processEvents();
    const int64_t start = server.updateID();

    notices.bumpLibraryVersion();
    notices.bumpLibraryVersion();
    model.playlistsController().bumpPlaylistVersion();
    EXPECT_EQ(server.updateID(), start);
    ASSERT_TRUE(waitUntil([&] { return server.updateID() != start; }));
    ASSERT_TRUE(test::waitForBackgroundWork({&model}));
    QCoreApplication::processEvents();
    const int64_t once = MediaServer::nextUpdateID(start);
    EXPECT_EQ(server.updateID(), once);

    notices.bumpLibraryVersion();
    ASSERT_TRUE(waitUntil([&] { return server.updateID() != once; }));
    const int64_t twice = MediaServer::nextUpdateID(once);
    EXPECT_EQ(server.updateID(), twice);
    EXPECT_TRUE(waitUntil([&] { return library.store()->meta("dlnaUpdateID") == std::to_string(twice); }));

    const int64_t plays = notices.playsVersion();
    emit model.playbackController().player()->songFinished(library.store()->tracks({songID}).at(0));
    ASSERT_TRUE(waitUntil([&] { return library.store()->tracks({songID}).at(0).playCount == 1; }));
    ASSERT_TRUE(test::waitForBackgroundWork({&model}));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.updateID(), twice);
    EXPECT_EQ(notices.playsVersion(), plays + 1);
}
