/*
 * Drives TagEditController over real audio files and a real library store. Writing names into
 * files takes two steps: writeTags or writeAllTags checks the songs in the background and leaves a
 * plan, then confirmTagWrite carries it out. Edits with editTags change the library's rows. Both
 * share the cleanupWork state with other changes of songs, so one run keeps another out. The tests
 * start an action, wait with settled(), then compare notices, rows and the files' own tags.
 */
#include "app/playback/PlaybackController.h"
#include "app/playlists/PlaylistsController.h"
#include "app/library/LibraryController.h"
#include "app/SongChanges.h"
#include "app/NoticeBoard.h"
#include "app/cleanup/CleanupController.h"
#include "app/tagedit/TagEditController.h"

#include "AppTestSupport.h"
#include "art/ArtworkCache.h"
#include "audiofiles/TagReader.h"
#include "store/LibraryStore.h"
#include "support/BackgroundWork.h"
#include "support/Fixtures.h"

#include <QThreadPool>
#include <gtest/gtest.h>

using namespace folvia;
using folvia::test::waitForBackgroundWork;
using folvia::test::waitUntil;

namespace {

// The tag editing controller with only its peers (and theirs: the cleanup it runs its changes
// through puts changed songs into the player and reloads the playlists), over songs whose files
// are real audio in the music folder.
struct TagSongs : folvia::test::LibraryRig {
    // Declared before playback, whose initialiser passes its address to nullPlayback. Declared
    // later, its own nullptr initialiser would run afterwards and discard a pointer stored there.
    platform::NullAudioOutput* output = nullptr;
    // The order of these members matters: each controller is built with references to the ones
    // above it, and destruction runs the other way, so a controller goes before the peers it
    // refers to.
    PlaybackController playback{library, notices, folvia::test::nullPlayback(&output)};
    PlaylistsController playlists{library};
    CleanupController cleanup{library, notices, changes, playback, playlists};
    TagEditController tagEdit{library, notices, changes, cleanup};

    // A song filed under `artist`/`album`; its file carries `fileTitle`.
    Track add(const std::string& title, const std::string& ext, const std::string& fileTitle,
              const std::string& album = "Album", const std::string& artist = "Artist", std::optional<int> track = {})
    {
        LibraryStore::NewTrack row;
        // The counter keeps audio IDs apart when a test adds two songs with the same title.
        row.audioID = "audio-" + title + std::to_string(counter++);
        row.storePath = artist + "/" + album + "/" + title + "." + ext;
        row.tags.title = title;
        row.tags.artist = artist;
        row.tags.album = album;
        row.tags.trackNumber = track;
        row.groupArtist = artist;
        row.format = ext;
        const auto file = dir / "music" / row.storePath;
        std::filesystem::create_directories(file.parent_path());
        // A WAV file is made without metadata, so `fileTitle` has no effect for it.
        if (ext == "wav")
            folvia::test::makeAudio(file, 0.3);
        else
            folvia::test::makeAudio(file, 0.3,
                                    {"-metadata", "title=" + fileTitle, "-metadata", "artist=" + artist, "-metadata", "album=" + album,
                                     "-metadata", "track=" + (track ? std::to_string(*track) : std::string("0"))});
        row.size = int64_t(std::filesystem::file_size(file));
        LibraryStore::SourceRecord source;
        source.path = "/src/" + row.storePath;
        const int64_t id = library.store()->insert(row, source);
        // Reads the row back so that the test gets the song as the store knows it, with the id its
        // later lookups need.
        return library.store()->tracks({id}).at(0);
    }

    // Reads the file and not the library's row, so a test can tell whether a write reached the
    // disk.
    std::string fileTitle(const Track& song) { return TagReader::read(dir / "music" / song.storePath, "").title; }

    bool workDone() { return waitForBackgroundWork({&library, &playback, &playlists, &cleanup, &tagEdit}); }
    // The two state checks come after the wait, since && evaluates from the left. A plan waiting
    // for an answer still counts as settled.
    bool settled() { return workDone() && !tagEdit.tagWriting() && !changes.cleanupWork(); }

    int counter = 0;
};

}

TEST(TagEditControllerTest, AConfirmedPlanWritesTheLibrarysNamesIntoTheFiles)
{
    TagSongs lib;
    const Track differs = lib.add("Right", "mp3", "Wrong");
    const Track agrees = lib.add("Same", "flac", "Same");
    const Track wave = lib.add("Wave", "wav", "");
    TagEditController& editing = lib.tagEdit;

    editing.writeTags({differs, agrees, wave});
    ASSERT_TRUE(editing.tagWriting().has_value());
    // The first phase only compares: tagWriting() is set, but its `writing` stays false until a
    // plan is confirmed.
    EXPECT_FALSE(editing.tagWriting()->writing);
    ASSERT_TRUE(lib.settled());
    ASSERT_TRUE(editing.tagWritePlan().has_value());
    // Copied because confirming clears the plan the controller holds, while the test still hands
    // this one over.
    const TagWritePlan plan = *editing.tagWritePlan();
    EXPECT_EQ(plan.scope, "3 songs on \u201C"
                          "Album\u201D");
    // Three songs were checked: "Wrong" against "Right" gives the one write, the FLAC already
    // agrees, and the WAV is counted as unwritable.
    EXPECT_EQ(plan.checked, 3);
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].track.id, differs.id);
    EXPECT_EQ(plan.unwritable, 1);
    EXPECT_FALSE(lib.notices.lastImportSummary().has_value());

    const int64_t version = lib.notices.libraryVersion();
    editing.confirmTagWrite(plan);
    // Confirming takes the plan away and announces the work before the writing has finished, so
    // both can be seen without waiting.
    EXPECT_FALSE(editing.tagWritePlan().has_value());
    EXPECT_EQ(lib.changes.cleanupWork(), QString::fromUtf8("Writing tags\u2026"));
    ASSERT_TRUE(lib.settled());
    EXPECT_EQ(lib.notices.lastImportSummary(), QStringLiteral("Wrote Folvia's names into 1 file"));
    EXPECT_EQ(lib.fileTitle(differs), "Right");
    EXPECT_GT(lib.notices.libraryVersion(), version);

    // Checked again, every file agrees (the FLAC title is read from its Vorbis comment).
    editing.writeTags({differs, agrees});
    ASSERT_TRUE(lib.settled());
    // With nothing to write there is no plan to confirm; the check ends in a notice instead.
    EXPECT_FALSE(editing.tagWritePlan().has_value());
    EXPECT_EQ(lib.notices.lastImportSummary(), QStringLiteral("2 songs already say what Folvia does"));
}

TEST(TagEditControllerTest, OneRunAtATimeAndNothingWhileAChangeRuns)
{
    TagSongs lib;
    const Track song = lib.add("Right", "mp3", "Wrong");
    TagEditController& editing = lib.tagEdit;

    editing.writeTags({song});
    // The first check is still under way, so this call is dropped. The scope below shows it: it
    // names the song, not "ignored".
    editing.writeTags({song}, QStringLiteral("ignored"));
    ASSERT_TRUE(lib.settled());
    ASSERT_TRUE(editing.tagWritePlan().has_value());
    EXPECT_EQ(editing.tagWritePlan()->scope, "\u201CRight\u201D");

    // A plan confirmed while a change of songs runs is dropped unwritten.
    const TagWritePlan plan = *editing.tagWritePlan();
    // Stands in for a running change by setting the shared state directly; no work is started, so
    // the message stays until the test clears it.
    lib.changes.setCleanupWork(QStringLiteral("Merging\u2026"));
    editing.confirmTagWrite(plan);
    EXPECT_FALSE(editing.tagWritePlan().has_value());
    EXPECT_FALSE(editing.tagWriting().has_value());
    // An edit is turned away as well. Had it started, the message would have become its own
    // "Saving" text.
    editing.editTags({song}, TagEdit{.genre = "Jazz"});
    EXPECT_EQ(lib.changes.cleanupWork(), QString::fromUtf8("Merging\u2026"));
    lib.changes.setCleanupWork(std::nullopt);
    ASSERT_TRUE(lib.workDone());
    // Neither route got through: the file keeps its old title and the row its empty genre.
    EXPECT_EQ(lib.fileTitle(song), "Wrong");
    EXPECT_EQ(lib.library.store()->tracks({song.id}).at(0).genre, "");
}

TEST(TagEditControllerTest, AStoppedCheckLeavesNeitherPlanNorNotice)
{
    // Stop while the songs are being checked, or once they all are but before the answer
    // reached the window: either way no plan and no notice.
    for (const bool checkEndsFirst : {false, true}) {
        SCOPED_TRACE(checkEndsFirst ? "stopped after the check ended" : "stopped at once");
        TagSongs lib;
        std::vector<Track> songs;
        for (int i = 0; i < 3; ++i)
            songs.push_back(lib.add("Song" + std::to_string(i), "mp3", "x"));
        TagEditController& editing = lib.tagEdit;
        editing.writeTags(songs);
        // Waiting on the pool blocks this thread without running its event loop, so the finished
        // check cannot deliver its answer before the stop.
        if (checkEndsFirst)
            QThreadPool::globalInstance()->waitForDone();
        editing.stopTagWrite();
        ASSERT_TRUE(lib.settled());
        EXPECT_FALSE(editing.tagWritePlan().has_value());
        EXPECT_FALSE(lib.notices.lastImportSummary().has_value());
    }
}

TEST(TagEditControllerTest, TheWholeLibraryIsCheckedInFiledUnderOrder)
{
    TagSongs lib;
    // Inserted out of order on purpose, and with "x" as the title in each file, so that all four
    // songs differ and appear in the plan.
    lib.add("b2", "mp3", "x", "B", "Bob", 2);
    lib.add("a", "mp3", "x", "A", "bob", 1);
    lib.add("b1", "mp3", "x", "B", "Bob", 1);
    lib.add("z", "mp3", "x", "Z", "Ann", std::nullopt);
    TagEditController& editing = lib.tagEdit;
    editing.writeAllTags();
    ASSERT_TRUE(waitUntil([&] { return editing.tagWritePlan().has_value(); }));
    ASSERT_TRUE(lib.settled());
    std::vector<std::string> order;
    for (const auto& write : editing.tagWritePlan()->writes)
        order.push_back(write.track.title);
    // The artist is compared before the album, and "Bob" comes before "bob". So b1 and b2 from
    // album B precede a from album A, and track numbers 1 and 2 put b1 before b2, although b2 was
    // added first.
    EXPECT_EQ(order, (std::vector<std::string>{"z", "b1", "b2", "a"}));
    EXPECT_EQ(editing.tagWritePlan()->scope, "the whole library");
}

TEST(TagEditControllerTest, EditsChangeTheLibraryAndSayHow)
{
    TagSongs lib;
    const Track old = lib.add("Old", "mp3", "Old");
    const Track two = lib.add("Two", "mp3", "Two");
    TagEditController& editing = lib.tagEdit;

    // The title "Old" holds no number to take, so the edit has nothing to change and no work
    // starts.
    editing.editTags({old}, TagEdit{.numbersFromTitles = true});
    EXPECT_FALSE(lib.changes.cleanupWork().has_value());

    editing.editTags({old}, TagEdit{.title = "New"});
    // The messages name the song by the title it had before the edit, here and in the notice when
    // it ends.
    EXPECT_EQ(lib.changes.cleanupWork(), QString::fromUtf8("Saving \u201COld\u201D\u2026"));
    ASSERT_TRUE(lib.settled());
    EXPECT_EQ(lib.notices.lastImportSummary(), QString::fromUtf8("Changed \u201COld\u201D"));
    // Read again because `old` still holds the values from before the edit. The file must exist at
    // the path the row gives now.
    const Track edited = lib.library.store()->tracks({old.id}).at(0);
    EXPECT_EQ(edited.title, "New");
    EXPECT_TRUE(std::filesystem::exists(lib.dir / "music" / edited.storePath));

    {
        // The lock is held while the database is used directly. The block ends before the edit
        // begins, so that the edit's own work can take the lock.
        auto guard = lib.library.store()->lock();
        lib.library.store()->database().execute("CREATE TRIGGER refuse BEFORE UPDATE ON tracks WHEN OLD.title='Two' "
                                                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    // The trigger aborts the update of "Two" alone. The alert names that song, and the genre set
    // on the other one is kept, so one failure doesn't undo the rest.
    editing.editTags({edited, two}, TagEdit{.genre = "Jazz"});
    ASSERT_TRUE(lib.settled());
    EXPECT_EQ(lib.notices.alert(), QString::fromUtf8("Cleanup couldn't finish: \u201CTwo\u201D couldn't be changed"));
    EXPECT_EQ(lib.library.store()->tracks({old.id}).at(0).genre, "Jazz");
}

// An edit ends as a cleanup fix does: besides the notice and the versions, covers that were
// not found before are looked for again, at the songs' new places.
TEST(TagEditControllerTest, AnEditForgetsTheCoversNotFoundBefore)
{
    TagSongs lib;
    const Track song = lib.add("Old", "mp3", "Old");
    ArtworkCache& covers = ArtworkCache::shared();
    bool asked = false;
    // The song has no cover, so the request ends as a remembered miss. The cache is shared by the
    // whole process, so the count of 1 also needs no misses left over from earlier.
    covers.image(lib.dir / "music" / song.storePath, std::nullopt, 480, nullptr, [&](const QImage&) { asked = true; });
    ASSERT_TRUE(waitUntil([&] { return asked; }));
    ASSERT_EQ(covers.missCount(), 1);
    const int64_t version = lib.notices.libraryVersion();
    const int64_t cleanup = lib.cleanup.cleanupVersion();

    lib.tagEdit.editTags({song}, TagEdit{.title = "New"});
    ASSERT_TRUE(lib.settled());
    EXPECT_EQ(lib.notices.lastImportSummary(), QString::fromUtf8("Changed \u201COld\u201D"));
    EXPECT_EQ(covers.missCount(), 0);
    // Exactly one step each: an edit must announce itself, but not twice.
    EXPECT_EQ(lib.notices.libraryVersion(), version + 1);
    EXPECT_EQ(lib.cleanup.cleanupVersion(), cleanup + 1);
}

TEST(TagEditControllerTest, CompletionsAreKeptUntilTheLibraryChanges)
{
    TagSongs lib;
    lib.add("One", "mp3", "x", "Album", "Ann");
    TagEditController& editing = lib.tagEdit;
    auto completions = [&] {
        QFuture<TagCompletions> future = editing.tagCompletions();
        // This is an EXPECT because an ASSERT returns without a value, which a lambda returning a
        // result does not allow.
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
        return future.result();
    };
    EXPECT_EQ(completions().artists(), (std::vector<std::string>{"Ann"}));
    lib.add("Two", "mp3", "x", "Album", "Bea");
    // Inserting straight into the store leaves the library version as it was, so the kept answer
    // is given again, still without "Bea". Only the bump below makes it out of date.
    EXPECT_EQ(completions().artists(), (std::vector<std::string>{"Ann"}));
    lib.notices.bumpLibraryVersion();
    EXPECT_EQ(completions().artists(), (std::vector<std::string>{"Ann", "Bea"}));
}
