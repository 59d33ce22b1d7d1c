/*
 * Follows songs from the library to Deleted Songs, back again by undo, or on to the Trash by
 * purging, through a real store and real files in a temporary folder. Changes to the selections
 * and to the undo offer are checked right after the call, since they come before the work is done;
 * the notice, the counts and the files are checked after a wait for the background work. A notice
 * left from an earlier step can satisfy that wait, so tests clear it before the next action whose
 * notice they await.
 */
#include "app/LibraryModel.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/cleanup/CleanupController.h"
#include "app/browse/BrowseController.h"

#include "AppTestSupport.h"
#include "store/LibraryStore.h"
#include "support/Fixtures.h"
#include "support/BackgroundWork.h"

#include <gtest/gtest.h>

using namespace folvia;
using folvia::test::ModelFixture;
using folvia::test::waitUntil;

namespace {

// A model over a library holding songs whose files lie in the music folder. Purged files go
// to a Trash in the fixture's own folder.
struct Songs : ModelFixture {
    // Saved by the member initializer, which runs ahead of the constructor body that replaces the
    // variable.
    QByteArray oldData = qgetenv("XDG_DATA_HOME");

    Songs()
    {
        // The base fixture is built before this body runs, so dir exists by now. On a freedesktop
        // system the home Trash lies under XDG_DATA_HOME.
        std::filesystem::create_directories(dir / "share");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "share").string()));
    }
    ~Songs() { qputenv("XDG_DATA_HOME", oldData); }

    // Inserts rows and files directly, without an import. Paths, hashes and audio ids are built
    // from the title, so titles must differ within a library: Alpha becomes Artist/Album/Alpha.mp3
    // below the music folder, which gives a delete a real file to move. The size of 5 is the
    // length of the text written.
    std::vector<Track> add(const std::vector<std::string>& titles)
    {
        std::vector<int64_t> ids;
        for (const auto& title : titles) {
            LibraryStore::NewTrack track;
            track.audioID = "audio-" + title;
            track.fileMD5 = "md5-" + title;
            track.storePath = "Artist/Album/" + title + ".mp3";
            track.tags.title = title;
            track.groupArtist = "Artist";
            track.format = "MP3";
            track.size = 5;
            std::filesystem::create_directories(dir / "music/Artist/Album");
            folvia::test::writeFile(dir / "music" / track.storePath, "audio");
            LibraryStore::SourceRecord source;
            source.path = "/src/" + title;
            ids.push_back(model->libraryController().store()->insert(track, source));
        }
        return model->libraryController().store()->tracks(ids);
    }

    std::vector<DeletedTrack> deleted() { return model->libraryController().store()->deletedTracks(""); }

    // Waits until the action's notice or alert is in and the counts have caught up.
    bool settled(int64_t deletedCount)
    {
        // Both the count and a message are required, because one can arrive before the other. An
        // alert counts as a message too.
        return waitUntil([&] { return model->libraryController().deletedCount() == deletedCount && (model->noticeBoard().lastImportSummary() || model->noticeBoard().alert()); });
    }
};

const QString alphaDeleted = QString::fromUtf8("Deleted \u201CAlpha\u201D \u00B7 it's in Deleted Songs");

}

TEST(Deleting, DeletingOneSongOffersUndoAndUndoBringsItBackOnce)
{
    Songs f;
    const auto songs = f.add({"Alpha", "Other"});
    f.model->browseController().setSelection(songs);
    f.model->libraryController().deleteSongs({songs[0]});
    EXPECT_EQ(f.model->browseController().selection().size(), 1u);  // at once, before the work is done
    EXPECT_EQ(f.model->browseController().selection()[0].id, songs[1].id);
    ASSERT_TRUE(f.settled(1));
    EXPECT_EQ(f.model->noticeBoard().lastImportSummary(), alphaDeleted);
    ASSERT_TRUE(f.model->libraryController().undoableDelete());
    EXPECT_EQ(f.model->libraryController().undoableDelete()->summary, alphaDeleted);
    EXPECT_EQ(f.model->libraryController().undoableDelete()->ids, std::set<int64_t>{songs[0].id});
    EXPECT_FALSE(std::filesystem::exists(f.dir / "music/Artist/Album/Alpha.mp3"));
    EXPECT_TRUE(waitUntil([&] { return f.model->libraryController().stats().trackCount == 1; }));
    EXPECT_GE(f.model->noticeBoard().libraryVersion(), 1);
    EXPECT_GE(f.model->cleanupController().cleanupVersion(), 1);

    f.model->noticeBoard().setLastImportSummary(std::nullopt);
    f.model->libraryController().undoDelete();
    // The offer is withdrawn as soon as undo is called, so the second undo below finds nothing to
    // put back.
    EXPECT_FALSE(f.model->libraryController().undoableDelete());
    ASSERT_TRUE(f.settled(0));
    EXPECT_EQ(f.model->noticeBoard().lastImportSummary(), QString::fromUtf8("Put \u201CAlpha\u201D back in the library"));
    EXPECT_TRUE(std::filesystem::exists(f.dir / "music/Artist/Album/Alpha.mp3"));

    f.model->noticeBoard().setLastImportSummary(std::nullopt);
    f.model->libraryController().undoDelete();
    // A wait through settled would time out here, as no notice is due; the work is run to its end
    // so that an unwanted one would show.
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({f.model.get()}));
    EXPECT_FALSE(f.model->noticeBoard().lastImportSummary());
}

TEST(Deleting, UndoPutsBackOnlyTheSongsStillWaiting)
{
    Songs f;
    const auto songs = f.add({"One", "Two", "Three"});
    f.model->libraryController().deleteSongs(songs);
    ASSERT_TRUE(f.settled(3));
    EXPECT_EQ(f.model->noticeBoard().lastImportSummary(), QString::fromUtf8("Deleted 3 songs \u00B7 they're in Deleted Songs"));
    auto waiting = f.deleted();
    ASSERT_EQ(waiting.size(), 3u);
    f.model->noticeBoard().setLastImportSummary(std::nullopt);
    f.model->libraryController().purge({waiting[0]});
    ASSERT_TRUE(f.settled(2));
    f.model->noticeBoard().setLastImportSummary(std::nullopt);
    // The delete covered three songs, but the purged one is no longer in Deleted Songs, so the
    // undo puts back two.
    f.model->libraryController().undoDelete();
    ASSERT_TRUE(f.settled(0));
    EXPECT_EQ(f.model->noticeBoard().lastImportSummary(), QString::fromUtf8("Put 2 songs back in the library"));
}

TEST(Deleting, PurgingNamesOneSongAndCountsSeveral)
{
    Songs f;
    const auto songs = f.add({"Beta", "Gamma", "Delta"});
    f.model->libraryController().deleteSongs(songs);
    ASSERT_TRUE(f.settled(3));
    auto waiting = f.deleted();
    std::vector<DeletedTrack> beta, others;
    // Sorted by title, so the test does not depend on the order in which the store lists deleted
    // songs.
    for (const auto& song : waiting)
        (song.track.title == "Beta" ? beta : others).push_back(song);
    f.model->browseController().setDeletedSelection(waiting);
    f.model->noticeBoard().setLastImportSummary(std::nullopt);
    f.model->libraryController().purge(beta);
    EXPECT_EQ(f.model->browseController().deletedSelection().size(), 2u);  // at once
    ASSERT_TRUE(f.settled(2));
    EXPECT_EQ(f.model->noticeBoard().lastImportSummary(), QString::fromUtf8("Deleted \u201CBeta\u201D for good \u00B7 Folvia's copy is in the Trash"));
    f.model->noticeBoard().setLastImportSummary(std::nullopt);
    f.model->libraryController().purge(others);
    ASSERT_TRUE(f.settled(0));
    EXPECT_EQ(f.model->noticeBoard().lastImportSummary(), QString::fromUtf8("Deleted 2 songs for good \u00B7 Folvia's copies are in the Trash"));
    EXPECT_TRUE(f.model->browseController().deletedSelection().empty());
}

TEST(Deleting, AFailedDeleteKeepsTheNoticeAndUndoAndSetsTheAlert)
{
    Songs f;
    const auto songs = f.add({"Alpha", "Beta"});
    f.model->libraryController().deleteSongs({songs[0]});
    ASSERT_TRUE(f.settled(1));
    // Read after the first delete, which raises the version itself.
    const auto before = f.model->noticeBoard().libraryVersion();
    // A file where the deleted songs' folder belongs makes the next delete fail.
    std::filesystem::remove_all(f.dir / "music/.Deleted");
    folvia::test::writeFile(f.dir / "music/.Deleted", "in the way");
    f.model->libraryController().deleteSongs({songs[1]});
    ASSERT_TRUE(waitUntil([&] { return f.model->noticeBoard().alert().has_value(); }));
    EXPECT_TRUE(f.model->noticeBoard().alert()->startsWith("Couldn't delete: "));
    // The notice was not cleared, so this is the first delete's text: a failure must not wipe it
    // or the undo that goes with it.
    EXPECT_EQ(f.model->noticeBoard().lastImportSummary(), alphaDeleted);
    EXPECT_TRUE(f.model->libraryController().undoableDelete());
    // The version goes up after a failure as well.
    EXPECT_TRUE(waitUntil([&] { return f.model->noticeBoard().libraryVersion() > before; }));
}

TEST(Deleting, WithoutALibraryNothingHappens)
{
    folvia::test::TempDir dir;
    folvia::test::writeFile(dir / "file", "x");
    LibraryModel model(LibraryFolders{dir / "file" / "support", dir / "music"});
    Track song;
    song.id = 1;
    model.browseController().setSelection({song});
    model.libraryController().deleteSongs({song});
    // The selection stays too: without a store the call does not even take its immediate step of
    // dropping the songs from the selection.
    EXPECT_EQ(model.browseController().selection().size(), 1u);
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({&model}));
    EXPECT_FALSE(model.noticeBoard().lastImportSummary());
    EXPECT_FALSE(model.noticeBoard().alert());
    EXPECT_FALSE(model.libraryController().canDelete());
}
