/*
 * Takes songs through delete, put back and purge, and after each step compares what the library
 * lists with what lies on disk. Songs come from the fixture's add(), the cleaner acts on them, and
 * small helpers read the deleted songs back from the store. Purged files are looked for in a Trash
 * set up under the test's temp folder. Failures are provoked with SQL triggers, edited paths and
 * plain files standing where folders are needed, to check that a song's row and its file still
 * agree after an error.
 */
#include "cleanup/CleanupFixture.h"
#include "cleanup/TrashHome.h"

#include "platform/AtomicFile.h"

#include <gmock/gmock.h>

#include <QByteArray>

namespace folvia::test {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class DeleteTest : public CleanupFixture {
protected:
    void SetUp() override
    {
        CleanupFixture::SetUp();
        trash = std::make_unique<TrashHome>(temp.path());
    }
    void TearDown() override { trash.reset(); }

    fs::path trashFiles() const { return trash->files(); }

    // Queries the store at the time of the call, so a list taken before a step doesn't show what
    // that step did.
    std::vector<DeletedTrack> deleted() { return store->deletedTracks(""); }

    // Returns a copy, which stays usable after the song has left the list. An empty result means
    // the song isn't among the deleted ones; tests that dereference the result directly rely on an
    // earlier delete having listed it.
    std::optional<DeletedTrack> deletedWithID(int64_t id)
    {
        for (const DeletedTrack& d : deleted())
            if (d.track.id == id)
                return d;
        return std::nullopt;
    }

    std::unique_ptr<TrashHome> trash;
};

TEST_F(DeleteTest, EmptyListsDoNothing)
{
    Track song = add({});
    EXPECT_EQ(cleaner->deleteTracks({}), 0);
    EXPECT_EQ(cleaner->putBack({}), 0);
    EXPECT_EQ(cleaner->purge({}), 0);
    EXPECT_EQ(trackWithID(song.id), song);
    // An empty delete doesn't even create the folder that deleted songs go to.
    EXPECT_FALSE(fs::exists(music.root / ".Deleted"));
}

TEST_F(DeleteTest, DeletePutBackAndPurgeMoveTheFileWithTheSong)
{
    Track song = add({.title = "T", .artist = "A", .album = "Alb"});
    Track neighbour = add({.title = "U", .artist = "A", .album = "Other"});

    EXPECT_EQ(cleaner->deleteTracks({song}), 1);
    EXPECT_EQ(trackWithID(song.id), std::nullopt);
    ASSERT_THAT(deleted(), SizeIs(1));
    // Copied now because putting the song back takes it off the list, while putBack() needs both
    // its present and its original path.
    DeletedTrack gone = deleted().front();
    EXPECT_EQ(gone.track.storePath, ".Deleted/A/Alb/01 T.mp3");
    EXPECT_EQ(gone.originalPath, "A/Alb/01 T.mp3");
    // The fixture's file holds the song's title as its content, so reading "T" shows that this
    // very file was moved and not merely that some file is there.
    EXPECT_EQ(contentAt(gone.track.storePath), "T");
    // The album folder goes once its last file has left. Folder "A" has to survive here because
    // the neighbour's album is still in it.
    EXPECT_FALSE(fs::exists(music.root / "A/Alb"));
    EXPECT_TRUE(hasFile(neighbour.storePath));

    EXPECT_EQ(cleaner->putBack({gone}), 1);
    // Compares the whole track, so the ID and the other fields have to come back unchanged along
    // with the path.
    EXPECT_EQ(trackWithID(song.id), song);
    EXPECT_EQ(contentAt(song.storePath), "T");
    EXPECT_THAT(deleted(), IsEmpty());
    // Folders emptied inside ".Deleted" are removed, but the tidying stops at ".Deleted" itself.
    EXPECT_FALSE(fs::exists(music.root / ".Deleted/A"));
    EXPECT_TRUE(fs::exists(music.root / ".Deleted"));

    // With both of the artist's songs deleted, the tidying climbs one level further than before
    // and removes "A" too.
    cleaner->deleteTracks({song, neighbour});
    EXPECT_FALSE(fs::exists(music.root / "A"));
    EXPECT_EQ(cleaner->purge(deleted()), 2);
    EXPECT_THAT(deleted(), IsEmpty());
    EXPECT_FALSE(fs::exists(music.root / ".Deleted/A"));
    EXPECT_TRUE(fs::exists(music.root / ".Deleted"));
    // The Trash takes the bare file name without artist and album folders. The two titles differ,
    // so the names don't clash there.
    EXPECT_EQ(readFile(trashFiles() / "01 T.mp3"), "T");
    EXPECT_EQ(readFile(trashFiles() / "01 U.mp3"), "U");
}

TEST_F(DeleteTest, ADeletedPlaceAlreadyHoldingAFileGetsTheNumberedName)
{
    Track song = add({.title = "T", .artist = "A", .album = "B"});
    // This file has no row in the library, so the clash can be noticed only by looking at the
    // disk. "01 T.mp3" is taken, which makes the next name "01 T 2.mp3".
    writeSong(".Deleted/A/B/01 T.mp3", "an earlier deleted song");

    cleaner->deleteTracks({song});

    EXPECT_EQ(deletedWithID(song.id)->track.storePath, ".Deleted/A/B/01 T 2.mp3");
    EXPECT_EQ(contentAt(".Deleted/A/B/01 T 2.mp3"), "T");
    EXPECT_EQ(contentAt(".Deleted/A/B/01 T.mp3"), "an earlier deleted song");
}

TEST_F(DeleteTest, APlaceHeldByADeletedSongWithoutAFileIsNotGivenAgain)
{
    // The reverse clash: this song's row claims ".Deleted/A/B/01 T.mp3" although no file lies
    // there, so a look at the disk alone would call the place free.
    Track lost = add({.title = "T", .artist = "A", .album = "B", .withFile = false});
    cleaner->deleteTracks({lost});
    Track later = add({.title = "T", .artist = "A", .album = "B"});
    cleaner->deleteTracks({later});

    EXPECT_EQ(deletedWithID(lost.id)->track.storePath, ".Deleted/A/B/01 T.mp3");
    EXPECT_EQ(deletedWithID(later.id)->track.storePath, ".Deleted/A/B/01 T 2.mp3");
    // Had both songs been given one path, purging the lost song would have taken the later song's
    // file with it.
    cleaner->purge({*deletedWithID(lost.id)});
    EXPECT_EQ(contentAt(deletedWithID(later.id)->track.storePath), "T");
}

TEST_F(DeleteTest, PuttingBackAfterTheOldPlaceWasTakenGetsTheNumberedName)
{
    struct Case {
        std::string name;
        bool byASong;
    };
    // Each case uses its own name as the album, which keeps the second case's paths clear of the
    // numbered file the first leaves behind.
    for (const Case& c : {Case{"taken by a song", true}, Case{"taken by a file alone", false}}) {
        SCOPED_TRACE(c.name);
        Track song = add({.title = "T", .artist = "A", .album = c.name});
        cleaner->deleteTracks({song});
        // The old place is taken either by a row with its file or by a file without a row. Putting
        // back has to avoid both, giving "01 T 2.mp3" each time.
        if (c.byASong)
            add({.title = "T", .artist = "A", .album = c.name});
        else
            writeSong(song.storePath, "a file no song knows");

        cleaner->putBack({*deletedWithID(song.id)});

        std::string numbered = "A/" + c.name + "/01 T 2.mp3";
        EXPECT_EQ(trackWithID(song.id)->storePath, numbered);
        EXPECT_EQ(contentAt(numbered), "T");
    }
}

TEST_F(DeleteTest, ASongWhoseFileIsMissingIsDeletedPutBackAndPurgedAllTheSame)
{
    Track song = add({.title = "T", .artist = "A", .album = "B", .withFile = false});

    EXPECT_EQ(cleaner->deleteTracks({song}), 1);
    DeletedTrack gone = deletedWithID(song.id).value();
    EXPECT_EQ(gone.track.storePath, ".Deleted/A/B/01 T.mp3");
    EXPECT_FALSE(hasFile(gone.track.storePath));

    EXPECT_EQ(cleaner->putBack({gone}), 1);
    EXPECT_EQ(trackWithID(song.id)->storePath, song.storePath);
    EXPECT_FALSE(hasFile(song.storePath));

    cleaner->deleteTracks({song});
    EXPECT_EQ(cleaner->purge(deleted()), 1);
    EXPECT_THAT(deleted(), IsEmpty());
}

TEST_F(DeleteTest, DeletingGoesByTheSongAsTheLibraryHasItNow)
{
    Track song = add({.title = "T", .artist = "Old", .album = "B"});
    // Keeps the path from before the merge, "Old/B/01 T.mp3", while the row and the file move on
    // to "New/B/01 T.mp3". A delete trusting this copy would look in the wrong place.
    Track stale = song;
    cleaner->mergeArtists({"Old"}, "New", false, false);
    ASSERT_EQ(trackWithID(song.id)->storePath, "New/B/01 T.mp3");

    cleaner->deleteTracks({stale});

    EXPECT_EQ(deletedWithID(song.id)->track.storePath, ".Deleted/New/B/01 T.mp3");
    EXPECT_EQ(contentAt(".Deleted/New/B/01 T.mp3"), "T");
    EXPECT_FALSE(fs::exists(music.root / "New"));

    // Deleting it again, after another song has taken its old place, leaves that song alone.
    Track newcomer = add({.title = "T", .artist = "Old", .album = "B"});
    ASSERT_EQ(newcomer.storePath, stale.storePath);
    // The count is 1 even though the song was deleted before, and the list still holds one entry
    // for it afterwards.
    EXPECT_EQ(cleaner->deleteTracks({stale}), 1);
    EXPECT_EQ(trackWithID(newcomer.id), newcomer);
    EXPECT_EQ(contentAt(newcomer.storePath), "T");
    EXPECT_THAT(deleted(), SizeIs(1));
}

TEST_F(DeleteTest, ALibraryFailureStopsTheDeleteWithTheFileBackInPlace)
{
    Track one = add({.title = "One", .album = "First"});
    Track two = add({.title = "Two", .album = "Second"});
    Track three = add({.title = "Three", .album = "Third"});
    // The trigger matches one title, so the batch gets past "One", fails at "Two" and doesn't
    // reach "Three". The order of the list passed below matters for that.
    sql("CREATE TRIGGER refuse BEFORE DELETE ON tracks WHEN OLD.title='Two' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    EXPECT_THROW(cleaner->deleteTracks({one, two, three}), SQLiteError);

    // The batch isn't undone as a whole: a song finished before the failure stays deleted, and
    // just the failing one is restored.
    EXPECT_TRUE(deletedWithID(one.id).has_value());
    EXPECT_EQ(contentAt(".Deleted/" + one.storePath), "One");
    EXPECT_EQ(trackWithID(two.id), two);
    EXPECT_EQ(contentAt(two.storePath), "Two");
    EXPECT_FALSE(deletedWithID(two.id).has_value());
    EXPECT_FALSE(fs::exists(music.root / ".Deleted" / two.storePath));
    EXPECT_EQ(trackWithID(three.id), three);
    EXPECT_TRUE(hasFile(three.storePath));
}

// Names that trimmed to ".." once filed a song above the music folder, and its delete sent the
// file to ".Deleted/../…", beside Deleted Songs.
TEST_F(DeleteTest, ASongNamedWithDotsIsFiledInsideAndDeletedIntoDeletedSongs)
{
    Track song = add({.title = "T", .artist = ". .. .", .album = "Alb"});
    EXPECT_EQ(song.storePath, "Unknown Artist/Alb/01 T.mp3");
    EXPECT_EQ(cleaner->deleteTracks({song}), 1);
    const DeletedTrack gone = deletedWithID(song.id).value();
    EXPECT_EQ(gone.track.storePath, ".Deleted/Unknown Artist/Alb/01 T.mp3");
    EXPECT_EQ(contentAt(gone.track.storePath), "T");
}

// Paths come from the library file, which anything may have written: one leading out of the
// music folder is refused by the delete, the put back and the purge, and the file it names
// stays where it is.
TEST_F(DeleteTest, PathsLeavingTheMusicFolderAreRefusedAndNothingOutsideIsTouched)
{
    writeFile(temp / "x.mp3", "outside");
    SongSpec spec;
    spec.title = "Escaped";
    spec.storePath = "../x.mp3";
    // Inserted straight into the store with its path given, so the row really holds "../x.mp3"
    // instead of a path built from its names.
    const int64_t id = store->insert(newTrack(spec), sourceFor("/source/x.mp3"));
    const Track escaped = trackWithID(id).value();

    EXPECT_THROW(cleaner->deleteTracks({escaped}), StorePathError);
    EXPECT_EQ(trackWithID(id), escaped);
    EXPECT_THAT(deleted(), IsEmpty());

    Track song = add({.title = "T"});
    cleaner->deleteTracks({song});
    // No WHERE is needed: the refused delete above listed nothing, so this song is the table's one
    // row.
    sql("UPDATE deleted_tracks SET original_path='../x.mp3'");
    EXPECT_THROW(cleaner->putBack(deleted()), StorePathError);
    // Begins with ".Deleted/" yet climbs out: the first ".." returns to the music folder and the
    // second leaves it. Comparing the beginning of the path would let it through.
    sql("UPDATE deleted_tracks SET store_path='.Deleted/../../x.mp3'");
    EXPECT_THROW(cleaner->purge(deleted()), StorePathError);
    EXPECT_THAT(deleted(), SizeIs(1));

    EXPECT_EQ(readFile(temp / "x.mp3"), "outside");
    EXPECT_FALSE(fs::exists(music.root / "x.mp3"));
    EXPECT_EQ(contentAt(".Deleted/" + song.storePath), "T");
    EXPECT_FALSE(fs::exists(trashFiles() / "x.mp3"));
}

TEST_F(DeleteTest, AFolderThatCantBeMadeStopsTheDeleteBeforeAnythingMoves)
{
    Track song = add({});
    // A plain file with this name makes it impossible to create the folder, so the delete has to
    // fail before it touches the row or the song's file.
    writeFile(music.root / ".Deleted", "a file where the folder should be");

    EXPECT_THROW(cleaner->deleteTracks({song}), platform::FileError);
    EXPECT_EQ(trackWithID(song.id), song);
    EXPECT_TRUE(hasFile(song.storePath));
}

TEST_F(DeleteTest, ALibraryFailureStopsThePutBackWithTheFileBackInDeletedSongs)
{
    Track one = add({.title = "One", .album = "First"});
    Track two = add({.title = "Two", .album = "Second"});
    cleaner->deleteTracks({one, two});
    // Set up after the songs were added, since adding "Two" inserts into the same table and would
    // be refused as well.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON tracks WHEN NEW.title='Two' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    // Looked up one by one to fix the order: "One" must be put back before "Two" fails.
    EXPECT_THROW(cleaner->putBack({*deletedWithID(one.id), *deletedWithID(two.id)}), SQLiteError);

    EXPECT_EQ(trackWithID(one.id), one);
    EXPECT_EQ(contentAt(one.storePath), "One");
    DeletedTrack stillGone = deletedWithID(two.id).value();
    EXPECT_EQ(contentAt(stillGone.track.storePath), "Two");
    EXPECT_FALSE(hasFile(two.storePath));
}

TEST_F(DeleteTest, ALibraryFailureStopsThePurgeWithTheFileTakenBackFromTheTrash)
{
    Track song = add({.title = "T"});
    cleaner->deleteTracks({song});
    DeletedTrack gone = deletedWithID(song.id).value();
    sql("CREATE TRIGGER refuse BEFORE DELETE ON deleted_tracks BEGIN SELECT RAISE(ABORT, 'refused'); END");

    EXPECT_THROW(cleaner->purge({gone}), SQLiteError);

    EXPECT_EQ(deletedWithID(song.id), gone);
    EXPECT_EQ(contentAt(gone.track.storePath), "T");
    EXPECT_FALSE(fs::exists(trashFiles() / "01 T.mp3"));
    // A Trash keeps a record in "info" beside each file in "files". Taking the file back has to
    // remove that record too, or the Trash would list something it no longer holds.
    EXPECT_TRUE(fs::is_empty(trashFiles().parent_path() / "info"));
}

TEST_F(DeleteTest, WithoutATrashThePurgeStopsAndTheSongStaysInDeletedSongs)
{
    // Has no file and so needs no Trash, which lets its purge succeed before the second song
    // fails.
    Track missing = add({.title = "Missing", .album = "First", .withFile = false});
    Track song = add({.title = "T", .album = "Second"});
    cleaner->deleteTracks({missing, song});
    // No Trash can be made where the data folder would have to be. Qt then files the song in
    // the working folder and calls that success; the purge must see through it.
    writeFile(temp / "blocker", "");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((temp / "blocker/share").string()));
    fs::create_directories(temp / "work");
    // The working folder belongs to the whole process. EXPECT_THROW catches what the purge throws
    // and carries on, so the folder is restored before the checks below.
    const fs::path savedWorkingFolder = fs::current_path();
    fs::current_path(temp / "work");

    EXPECT_THROW(cleaner->purge({*deletedWithID(missing.id), *deletedWithID(song.id)}), platform::FileError);
    fs::current_path(savedWorkingFolder);

    EXPECT_FALSE(deletedWithID(missing.id).has_value());
    DeletedTrack stillThere = deletedWithID(song.id).value();
    EXPECT_EQ(contentAt(stillThere.track.storePath), "T");
    // Empty again, which shows that a file landing here by mistake was brought back to the
    // library's folder.
    EXPECT_TRUE(fs::is_empty(temp / "work"));
}

}
}
