/*
 * Exercises the library store on real SQLite files: how it opens, creates or refuses a library,
 * and what its inserts, plays and settings leave in the tables. Most tests start from the store
 * that the fixture has already opened, act through its methods, then check the rows with raw SQL.
 * Raw SQL needs the guard from lock() first, because database() throws in a thread that doesn't
 * hold it. The crash test opens the fixture's library a second time from a child process, and the
 * two record tests use plain values without a store.
 */
#include "store/LibrarySchema.h"
#include "store/StoreTestSupport.h"
#include "support/Fixtures.h"
#include "support/ReadOnlyFolder.h"

#include <atomic>
#include <thread>

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace folvia;
using namespace folvia::test;

namespace {

using Row = SQLiteDatabase::Row;
using LibraryStoreTest = StoreFixture;

}

TEST_F(LibraryStoreTest, OpeningCreatesTheFolderWithItsParentsAndMigrates)
{
    auto folder = dir / "a" / "b" / "Folvia";
    LibraryStore deep(folder);
    EXPECT_TRUE(std::filesystem::exists(folder / "library.sqlite"));
    EXPECT_EQ(deep.directory(), folder);
    // The guard has to live until the version is read, since database() refuses a thread that
    // doesn't hold the lock.
    auto guard = deep.lock();
    // A new library goes straight to the newest schema, so a further migration step changes this
    // number.
    EXPECT_EQ(LibrarySchema::version(deep.database()), 13);
}

TEST_F(LibraryStoreTest, OpeningWhereAFileBlocksTheFolderThrows)
{
    // The temporary stream closes at the end of the statement, so a regular file stands where a
    // parent folder is needed. Creating the folder below it fails, and that error arrives as a
    // filesystem_error, not as an OpenError.
    std::ofstream(dir / "blocked") << "x";
    EXPECT_THROW(LibraryStore store(dir / "blocked" / "Folvia"), std::filesystem::filesystem_error);
}

// SQLite would make a new, empty library in such a file, and its first backup would replace
// the day's backup of the good library; the file is left as it is instead, with the reason.
TEST_F(LibraryStoreTest, AnEmptyOrForeignLibraryFileIsLeftAsItIsWithTheKeptBackupsNamed)
{
    const auto folder = dir / "Library";
    // One library file to refuse: its bytes, the bytes of the write-ahead log beside it (empty
    // means there is no log file), and the words that must follow the quoted path in the message.
    struct Case {
        std::string name, bytes, wal, says;
    } cases[] = {
        {"empty", "", "", " is empty"},
        {"empty, its pages left in the log", "", std::string(4096, 'w'), " is empty"},
        {"a few bytes", "SQLite", "", " isn't a library database"},
        {"text", std::string(5000, 't'), "", " isn't a library database"},
    };
    // The backups hold plain words, which is enough to check that the message lists them newest
    // first and that the newer one keeps its content.
    std::filesystem::create_directories(folder / "Backups");
    writeFile(folder / "Backups" / "library-2026-12-15.sqlite", "older");
    writeFile(folder / "Backups" / "library-2026-12-16.sqlite", "newer");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / "library.sqlite", c.bytes);
        // The second case writes a log and the third must start without one, so the log is cleared
        // each time. Removing a file that isn't there is no error.
        std::filesystem::remove(folder / "library.sqlite-wal");
        if (!c.wal.empty())
            writeFile(folder / "library.sqlite-wal", c.wal);
        try {
            // Opening must throw. If it doesn't, ADD_FAILURE records that and the checks on the
            // files still run; an exception of another type leaves the loop and fails the test.
            LibraryStore refused(folder);
            ADD_FAILURE() << "opened";
        } catch (const LibraryStore::OpenError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("\u201C" + (folder / "library.sqlite").string() + "\u201D" + c.says), std::string::npos) << text;
            EXPECT_NE(text.find("library-2026-12-16.sqlite, library-2026-12-15.sqlite"), std::string::npos) << text;
            EXPECT_NE(text.find((folder / "Backups").string()), std::string::npos) << text;
        }
        EXPECT_EQ(readFile(folder / "library.sqlite"), c.bytes);
        // Without a log in the case, both sides are empty strings and no log file is read.
        EXPECT_EQ(c.wal.empty() ? "" : readFile(folder / "library.sqlite-wal"), c.wal);
        EXPECT_EQ(readFile(folder / "Backups" / "library-2026-12-16.sqlite"), "newer");
    }
    // A file that isn't there is a new library.
    std::filesystem::remove(folder / "library.sqlite");
    std::filesystem::remove(folder / "library.sqlite-wal");
    LibraryStore made(folder);
    // The Backups folder still holds its two files, which doesn't stop a new library: only a file
    // under the library's own name is refused.
    EXPECT_EQ(made.stats().trackCount, 0);
}

// A kill while a new library is made must not leave an empty file under the library's name,
// which the next start would refuse as an emptied library: the name only ever comes by a
// rename of a whole library.
TEST_F(LibraryStoreTest, ANewLibraryComesUnderItsNameOnlyWhole)
{
    const auto folder = dir / "New";
    // The folder must exist before the store opens, because inotify can only watch a folder that
    // is there.
    std::filesystem::create_directories(folder);
    // Non-blocking, so that read() returns -1 once the queue is empty and the loop below ends
    // instead of waiting for more events.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_CREATE reports a file made under its name and IN_MOVED_TO one renamed to it, which is the
    // difference tested here. The watch has to come before the store, as earlier events aren't
    // reported.
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    LibraryStore store(folder);
    std::vector<std::string> events;
    // The kernel packs event records into the buffer and they are read in place, so the buffer
    // needs the alignment of the record.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t length; (length = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // An event may carry no name, and then len is 0. The names of other files in the
            // folder, such as the temporary one, are passed over.
            if (event->len > 0 && std::string(event->name) == "library.sqlite")
                events.push_back(event->mask & IN_CREATE ? "created" : "moved in");
            // Records vary in length: len counts the name with its padding, so the next record
            // begins after the header plus len.
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    // Exactly one event is allowed. A file created in place would add "created", and a second
    // rename would add another "moved in".
    EXPECT_EQ(events, std::vector<std::string>{"moved in"});
    EXPECT_FALSE(std::filesystem::exists(folder / "library.sqlite.new"));
    auto guard = store.lock();
    EXPECT_EQ(LibrarySchema::version(store.database()), 13);
}

TEST_F(LibraryStoreTest, ALibraryFolderThatCantBeWrittenSaysWhy)
{
    const auto folder = dir / "Library";
    std::filesystem::create_directories(folder);
    // Keeps the folder unwritable for the rest of the test. Where that can't be arranged the test
    // is skipped with the reason.
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.ok())
        GTEST_SKIP() << readOnly.why();
    try {
        LibraryStore refused(folder);
        ADD_FAILURE() << "opened";
    } catch (const LibraryStore::OpenError& error) {
        const std::string text = error.what();
        // Root isn't held back by permission bits, so the expected reason depends on the user: a
        // read-only mount for root, a missing permission for others.
        const std::string why = geteuid() == 0 ? "is on a file system mounted read-only" : "Folvia may not write";
        EXPECT_NE(text.find(why), std::string::npos) << text;
        EXPECT_NE(text.find(folder.string()), std::string::npos) << text;
        // SQLite's own error text stays in the message next to the explanation.
        EXPECT_NE(text.find("unable to open database file"), std::string::npos) << text;
    }
}

TEST_F(LibraryStoreTest, LowerUnicodeFoldsEveryLetter)
{
    auto guard = store->lock();
    // SQLite's built-in lower() only folds ASCII, so it turns "ÉCOLE" into "École" with its first
    // letter still a capital. lower_unicode() folds accented and Greek letters as well, and gives
    // NULL for NULL.
    auto lowered = store->database().query("SELECT lower_unicode(?), lower(?), lower_unicode(NULL) IS NULL",
                                           {"ÉCOLE Ärger ΣΟΦΙΑ", "ÉCOLE"},
                                           [](const Row& row) { return std::tuple(row.text(0), row.text(1), row.int64(2)); });
    EXPECT_EQ(std::get<0>(lowered.at(0)), "école ärger σοφια");
    EXPECT_EQ(std::get<1>(lowered.at(0)), "École");
    EXPECT_EQ(std::get<2>(lowered.at(0)), 1);
}

TEST_F(LibraryStoreTest, MetaKeepsTheLastValueOfEachKey)
{
    // A key that was never set reads as nullopt. Setting a key again replaces its value instead of
    // failing on the duplicate.
    EXPECT_EQ(store->meta("linkMacID"), std::nullopt);
    store->setMeta("linkMacID", "one");
    store->setMeta("linkMacID", "two");
    EXPECT_EQ(store->meta("linkMacID"), "two");
}

TEST_F(LibraryStoreTest, InsertStoresEveryFieldAndItsSource)
{
    SongSpec spec;
    spec.title = "Title";
    spec.albumArtist = "AA";
    spec.track = 3;
    spec.year = 1999;
    spec.fileMD5 = "md5";
    spec.cloned = true;
    auto t = newTrack(spec);
    // The values are kind, path, size, modification time and external ID, in that order.
    LibraryStore::SourceRecord source{SourceKind::musicApp, "/x/y.mp3", 77, dateFromSeconds(1234.5), "PID"};
    int64_t id = store->insert(t, source);
    auto songs = store->tracks(std::vector<int64_t>{id});
    ASSERT_EQ(songs.size(), 1u);
    const Track& song = songs[0];
    EXPECT_EQ(song.audioID, t.audioID);
    EXPECT_EQ(song.storePath, t.storePath);
    EXPECT_EQ(song.albumArtist, "AA");
    EXPECT_EQ(song.trackNumber, 3);
    // The disc number was never set and must come back as absent, not as 0.
    EXPECT_EQ(song.discNumber, std::nullopt);
    EXPECT_EQ(song.year, 1999);
    EXPECT_EQ(song.fileMD5, "md5");
    EXPECT_TRUE(song.cloned);
    EXPECT_EQ(song.dateAdded, t.dateAdded);
    auto guard = store->lock();
    auto sources = store->database().query(
        "SELECT kind, path, track_id, size, modified, external_id FROM sources", {}, [](const Row& row) {
            return std::tuple(row.text(0), row.text(1), row.int64(2), row.int64(3), row.real(4), row.text(5));
        });
    // The kind is stored as its word, the time as seconds with the fraction kept, and track_id is
    // the ID that insert returned.
    EXPECT_EQ(sources, (std::vector{std::tuple(std::string("musicApp"), std::string("/x/y.mp3"), id, int64_t(77),
                                               1234.5, std::string("PID"))}));
}

TEST_F(LibraryStoreTest, AFailedInsertLeavesNeitherSongNorSource)
{
    SongSpec first;
    first.audioID = "same";
    add(first);
    SongSpec second;
    second.audioID = "same";
    // The repeated audio ID makes the second insert throw, and whatever it had written by then
    // must be undone.
    EXPECT_THROW(add(second), SQLiteError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
    // The search index has to follow the tracks table, so the failed song may not leave an entry
    // there.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks_fts"), 1);
    auto guard = store->lock();
    // A transaction left open by the failure would make the next BEGIN on this connection fail.
    EXPECT_FALSE(store->database().inTransaction());
}

TEST_F(LibraryStoreTest, ACrashBetweenTheSongAndItsSourceLeavesNoSong)
{
    // One complete song is there before the crash, so the expected count afterwards is 1 and not
    // 0.
    add({});
    // A SQLite connection must not be used across a fork, so the child opens its own and leaves
    // the inherited store alone.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The process dies after the song's row is written and before its source's.
        LibraryStore dying(dir.path() / "Support");
        auto guard = dying.lock();
        // _exit() ends the process at once, without destructors or a rollback, much as a kill
        // would. Status 3 tells this exit from the normal one below.
        dying.database().defineTextFunction("die", [](const std::string&) -> std::string { _exit(3); });
        // A temporary trigger belongs to this connection alone and isn't written to the library,
        // so reopening it later doesn't run the trigger.
        dying.database().execute("CREATE TEMP TRIGGER die BEFORE INSERT ON main.sources BEGIN SELECT die('now'); END");
        dying.insert(newTrack({}), sourceFor("/dying.mp3"));
        // Reached only if the trigger didn't fire; status 0 then fails the parent's check.
        _exit(0);
    }
    int status = 0;
    // The child must be gone, and its file locks with it, before the library is opened again.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 3);
    // Closes the old connection first. Assigning directly would build the new store while the old
    // one was still open.
    store.reset();
    store = std::make_unique<LibraryStore>(dir.path() / "Support");
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks t WHERE NOT EXISTS (SELECT 1 FROM sources s WHERE s.track_id = t.id)"),
              0);
}

TEST_F(LibraryStoreTest, ASourceSeenAgainMovesToTheNewSong)
{
    int64_t first = store->insert(newTrack({}), sourceFor("/shared.mp3"));
    // The two songs differ but the source is the same, so its one row is pointed at the second
    // song instead of being added again.
    int64_t second = store->insert(newTrack({}), sourceFor("/shared.mp3"));
    EXPECT_NE(first, second);
    EXPECT_EQ(count("SELECT track_id FROM sources"), second);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
}

TEST_F(LibraryStoreTest, StorePathsAndPlays)
{
    SongSpec spec;
    spec.storePath = "A/B/01 C.mp3";
    int64_t id = add(spec);
    EXPECT_TRUE(store->isStorePathTaken("A/B/01 C.mp3"));
    // Store paths are compared with their case: "01 c.mp3" is free although "01 C.mp3" is taken.
    EXPECT_FALSE(store->isStorePathTaken("A/B/01 c.mp3"));
    store->recordPlay(id, dateFromSeconds(5000));
    store->recordPlay(id, dateFromSeconds(6000));
    // No song has this ID. The call must neither throw nor touch another song, so the last play
    // stays at 6000.
    store->recordPlay(id + 100, dateFromSeconds(7000));
    EXPECT_EQ(store->tracks(std::vector<int64_t>{id}).at(0).playCount, 2);
    EXPECT_EQ(count("SELECT last_played FROM tracks"), 6000);
}

TEST(LibraryRecords, AlbumSummaryFromSongs)
{
    auto song = [](std::optional<int> year, const char* format, const char* path, double added) {
        Track t;
        t.groupArtist = "G";
        t.album = "Al";
        t.year = year;
        t.format = format;
        t.storePath = path;
        t.duration = 10;
        t.size = 5;
        t.dateAdded = dateFromSeconds(added);
        return t;
    };
    // The second song has no year, which doesn't clear the album's. It does supply the cover path
    // and the date added, so neither is simply taken from the first song. MP3 occurs twice but is
    // listed once, after AAC.
    AlbumSummary album({song(1999, "MP3", "b", 1), song(std::nullopt, "AAC", "a", 3), song(2003, "MP3", "c", 2)});
    EXPECT_EQ(album.year, 2003);
    EXPECT_EQ(album.formats, "AAC, MP3");
    EXPECT_EQ(album.trackCount, 3);
    EXPECT_EQ(album.duration, 30);
    EXPECT_EQ(album.size, 15);
    EXPECT_EQ(album.artPath, "a");
    EXPECT_EQ(album.dateAdded, dateFromSeconds(3));
    // The ID joins artist and album with the character 0x1F. The literal is split because a hex
    // escape takes all the hex digits that follow, and the "A" of "Al" is one.
    EXPECT_EQ(album.id(), "G\x1F"
                          "Al");
    EXPECT_FALSE(album.isUnknownAlbums());
    EXPECT_TRUE(AlbumSummary({Track{}}).isUnknownAlbums());
    // An empty format isn't dropped: it sorts first and leaves the leading comma.
    EXPECT_EQ(AlbumSummary({song(std::nullopt, "", "a", 1), song(std::nullopt, "FLAC", "b", 1)}).formats, ", FLAC");
}

TEST(LibraryRecords, EqualityAndWords)
{
    Track a;
    Track b = a;
    b.playCount = 1;
    EXPECT_NE(a, b);
    // The play count alone must change the hash as well as the equality.
    EXPECT_NE(std::hash<Track>{}(a), std::hash<Track>{}(b));
    EXPECT_EQ(a.yearKey(), 0);
    EXPECT_EQ(sourceKindFromWord("iCloud"), SourceKind::iCloud);
    // Words are matched with their case, so "icloud" names no kind.
    EXPECT_EQ(sourceKindFromWord("icloud"), std::nullopt);
    EXPECT_EQ(sourceKindWord(SourceKind::musicApp), "musicApp");
    EXPECT_EQ(allSourceKinds().size(), 5u);
    EXPECT_EQ(albumSortWord(AlbumSort::added), "Added");
    EXPECT_EQ(albumSortFromWord("Year"), AlbumSort::year);
    EXPECT_EQ(albumSortFromWord("year"), std::nullopt);
    // This word differs from the name of its enumerator, so one can't be derived from the other.
    EXPECT_EQ(importOutcomeWord(ImportEvent::Outcome::protectedFile), "protected");
    EXPECT_EQ(importOutcomeFromWord("alreadyHad"), ImportEvent::Outcome::alreadyHad);
    EXPECT_NE(AlbumFilter::artist("X"), AlbumFilter::genre("X"));
}

TEST_F(LibraryStoreTest, TheConnectionIsRefusedToAThreadWithoutTheLock)
{
    EXPECT_THROW(store->database(), std::logic_error);
    {
        auto guard = store->lock();
        EXPECT_NO_THROW(store->database());
        bool refused = false;
        // Holding the lock counts per thread. The second thread must be refused at once: if it
        // waited for the lock, join() would never return, because this thread keeps its guard.
        std::thread([&] {
            // An exception that leaves a thread's function ends the whole program, so it is caught
            // here and carried out in a flag.
            try {
                store->database();
            } catch (const std::logic_error&) {
                refused = true;
            }
        }).join();
        EXPECT_TRUE(refused);
    }
    EXPECT_THROW(store->database(), std::logic_error);
    // The object from locked() lives until the end of the full expression, so the query runs
    // before it is destroyed.
    EXPECT_EQ(store->locked().db.query("SELECT 1", {}, [](const Row& row) { return row.int64(0); }),
              std::vector<int64_t>{1});
}

TEST_F(LibraryStoreTest, CallsFromSeveralThreadsRunOneAtATime)
{
    // Without the store's lock, two inserts would interleave their transactions and fail.
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                try {
                    // The IDs run from "0-0" to "3-24", 100 different ones, so no insert can fail
                    // on a duplicate.
                    std::string id = std::to_string(t) + "-" + std::to_string(i);
                    store->insert(newTrack({.audioID = id, .storePath = id}), sourceFor("/" + id));
                    store->stats();
                } catch (...) {
                    ++failures;
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(store->stats().trackCount, 100);
}
