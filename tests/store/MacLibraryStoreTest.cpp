/*
 * Checks a MacLibraryStore on real SQLite files, with weight on how it recognises what it has seen
 * before: known source files, families of audio IDs such as "b" and "b#2", and records of deleted
 * or duplicate songs. Tests fill the tables through insert or, for states they set up directly,
 * through raw SQL, then ask the store's lookup methods. Raw SQL runs inside a small scope that
 * holds the guard from lock(). The record tests at the end work on plain values and need no
 * database.
 */
#include "store/LibrarySchema.h"
#include "store/StoreTestSupport.h"

#include <atomic>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace folvia;
using namespace folvia::test;

namespace {

using Row = SQLiteDatabase::Row;
using MacLibraryStoreTest = StoreFixture;

}

TEST_F(MacLibraryStoreTest, OpeningCreatesTheFolderWithItsParentsAndMigrates)
{
    auto folder = dir / "a" / "b" / "Folvia";
    MacLibraryStore deep(folder);
    EXPECT_TRUE(std::filesystem::exists(folder / "library.sqlite"));
    EXPECT_EQ(deep.directory(), folder);
    auto guard = deep.lock();
    // This store's newest schema is number 12, so another migration step changes the number here.
    EXPECT_EQ(LibrarySchema::version(deep.database()), 12);
}

TEST_F(MacLibraryStoreTest, OpeningWhereAFileBlocksTheFolderThrows)
{
    std::ofstream(dir / "blocked") << "x";
    // The path runs through a regular file, so the folder can't be created, and the caller sees
    // the file system's own error.
    EXPECT_THROW(MacLibraryStore store(dir / "blocked" / "Folvia"), std::filesystem::filesystem_error);
}

TEST_F(MacLibraryStoreTest, LowerUnicodeFoldsEveryLetter)
{
    auto guard = store->lock();
    // The plain lower() beside it shows the difference: SQLite folds only ASCII there and leaves
    // the "É". The third column checks that NULL passes through as NULL.
    auto lowered = store->database().query("SELECT lower_unicode(?), lower(?), lower_unicode(NULL) IS NULL",
                                           {"ÉCOLE Ärger ΣΟΦΙΑ", "ÉCOLE"},
                                           [](const Row& row) { return std::tuple(row.text(0), row.text(1), row.int64(2)); });
    EXPECT_EQ(std::get<0>(lowered.at(0)), "école ärger σοφια");
    EXPECT_EQ(std::get<1>(lowered.at(0)), "École");
    EXPECT_EQ(std::get<2>(lowered.at(0)), 1);
}

TEST_F(MacLibraryStoreTest, MetaKeepsTheLastValueOfEachKey)
{
    EXPECT_EQ(store->meta("linkMacID"), std::nullopt);
    store->setMeta("linkMacID", "one");
    // The second value must replace the first, not collide with its key.
    store->setMeta("linkMacID", "two");
    EXPECT_EQ(store->meta("linkMacID"), "two");
}

TEST_F(MacLibraryStoreTest, InsertStoresEveryFieldAndItsSource)
{
    SongSpec spec;
    spec.title = "Title";
    spec.albumArtist = "AA";
    spec.track = 3;
    spec.year = 1999;
    spec.fileMD5 = "md5";
    spec.cloned = true;
    auto t = newTrack(spec);
    // The third value is the size and the fourth the modification time, here with half a second to
    // show that the fraction survives.
    MacLibraryStore::SourceRecord source{SourceKind::musicApp, "/x/y.mp3", 77, dateFromSeconds(1234.5), "PID"};
    int64_t id = store->insert(t, source);
    auto songs = store->tracks(std::vector<int64_t>{id});
    ASSERT_EQ(songs.size(), 1u);
    const MacTrack& song = songs[0];
    EXPECT_EQ(song.audioID, t.audioID);
    EXPECT_EQ(song.storePath, t.storePath);
    EXPECT_EQ(song.albumArtist, "AA");
    EXPECT_EQ(song.trackNumber, 3);
    // A disc number that was not given stays absent through the database; it doesn't turn into 0.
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
    // Reading the columns directly shows the stored form: the kind as a word, the time as a real
    // number, and the song's ID as the link.
    EXPECT_EQ(sources, (std::vector{std::tuple(std::string("musicApp"), std::string("/x/y.mp3"), id, int64_t(77),
                                               1234.5, std::string("PID"))}));
}

TEST_F(MacLibraryStoreTest, AnEmptyFileDigestReadsAsAbsent)
{
    // The digest is left out of the spec, and the row then holds an empty string. Reading the song
    // shows that as nullopt, but the search for songs without a digest looks for NULL and passes
    // it over.
    int64_t id = add({});
    EXPECT_EQ(store->tracks(std::vector<int64_t>{id}).at(0).fileMD5, std::nullopt);
    EXPECT_EQ(store->tracksWithoutFileMD5().size(), 0u);  // '' is not NULL
    {
        auto guard = store->lock();
        // With a real NULL the same song is found, and is returned as its ID with its store path.
        store->database().run("UPDATE tracks SET file_md5 = NULL");
    }
    EXPECT_EQ(store->tracksWithoutFileMD5(), (std::vector<std::pair<int64_t, std::string>>{
                                                 {id, store->tracks(std::vector<int64_t>{id}).at(0).storePath}}));
}

TEST_F(MacLibraryStoreTest, AFailedInsertLeavesNeitherSongNorSource)
{
    SongSpec first;
    first.audioID = "same";
    add(first);
    SongSpec second;
    second.audioID = "same";
    // The clash is on the audio ID. The song, its source and its search entry belong together, so
    // none of the second set may remain.
    EXPECT_THROW(add(second), SQLiteError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks_fts"), 1);
    auto guard = store->lock();
    // If the failed insert left its transaction open, later writes on this connection would join
    // it or fail to begin their own.
    EXPECT_FALSE(store->database().inTransaction());
}

TEST_F(MacLibraryStoreTest, ACrashBetweenTheSongAndItsSourceLeavesNoSong)
{
    // This song is committed before the crash and must survive it, which is why one track is
    // expected at the end.
    add({});
    // The child works only through the store it opens itself, since a SQLite connection can't be
    // carried over a fork.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The process dies after the song's row is written and before its source's.
        MacLibraryStore dying(dir.path() / "Support");
        auto guard = dying.lock();
        // The function never returns: it ends the process in the middle of the statement, so no
        // destructor or rollback runs.
        dying.database().defineTextFunction("die", [](const std::string&) -> std::string { _exit(3); });
        // The trigger fires when the source is about to be written, with the song's row already in
        // the open transaction. Being temporary, it disappears with the child's connection.
        dying.database().execute("CREATE TEMP TRIGGER die BEFORE INSERT ON main.sources BEGIN SELECT die('now'); END");
        dying.insert(newTrack({}), sourceFor("/dying.mp3"));
        _exit(0);
    }
    int status = 0;
    // Waiting first means the child no longer holds any lock on the file when the library is
    // reopened.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 3);
    // The old store has to go before the new one is built, or two connections would be open at
    // once.
    store.reset();
    store = std::make_unique<MacLibraryStore>(dir.path() / "Support");
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks t WHERE NOT EXISTS (SELECT 1 FROM sources s WHERE s.track_id = t.id)"),
              0);
}

TEST_F(MacLibraryStoreTest, ASourceSeenAgainMovesToTheNewSong)
{
    int64_t first = store->insert(newTrack({}), sourceFor("/shared.mp3"));
    // The same source path now belongs to another song. Its row changes owner, and the first song
    // stays without a source.
    int64_t second = store->insert(newTrack({}), sourceFor("/shared.mp3"));
    EXPECT_NE(first, second);
    EXPECT_EQ(count("SELECT track_id FROM sources"), second);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1);
}

TEST_F(MacLibraryStoreTest, IsKnownComparesSizeAndTimeWithinASecond)
{
    store->insert(newTrack({}), sourceFor("/a.mp3", 100, 1000));
    {
        auto guard = store->lock();
        // A source known only from a deletion, which counts when deleted ones are included.
        store->database().run("INSERT INTO deleted_sources VALUES ('folder', '/gone.mp3', 'x', 100, 1000, NULL, 1)");
        // The only track supplies the ID, so this adds a single row. Its modification time is -1.
        store->database().run("INSERT INTO sources SELECT 'drop', '/again.mp3', id, 100, -1, NULL, 1 FROM tracks");
    }
    struct Case {
        const char* path;
        SourceKind kind;
        int64_t size;
        double modified;
        bool includingDeleted;
        bool known;
    };
    // The kind, path and size must be equal and the times less than one second apart: 1000.9 and
    // 999.1 match a stored 1000, but 1001 is a full second away and doesn't. A stored time of -1
    // matches nothing, not even -1, so such a file is always treated as new.
    const Case cases[] = {
        {"/a.mp3", SourceKind::folder, 100, 1000, false, true},
        {"/a.mp3", SourceKind::folder, 100, 1000.9, false, true},
        {"/a.mp3", SourceKind::folder, 100, 999.1, false, true},
        {"/a.mp3", SourceKind::folder, 100, 1001, false, false},
        {"/a.mp3", SourceKind::folder, 101, 1000, false, false},
        {"/a.mp3", SourceKind::drop, 100, 1000, false, false},
        {"/gone.mp3", SourceKind::folder, 100, 1000, false, false},
        {"/gone.mp3", SourceKind::folder, 100, 1000, true, true},
        {"/again.mp3", SourceKind::drop, 100, -1, true, false},
    };
    for (const auto& c : cases) {
        MacLibraryStore::SourceRecord source{c.kind, c.path, c.size, dateFromSeconds(c.modified), std::nullopt};
        EXPECT_EQ(store->isKnown(source, c.includingDeleted), c.known) << c.path << " " << c.modified;
    }
}

TEST_F(MacLibraryStoreTest, TheFamilyConditionMatchesMembersOnly)
{
    // Only "b" itself and names that continue with "#" are in the family. "bc" and "b2" merely
    // share the first letter, and "c#2" belongs to "c".
    for (const char* id : {"b", "b#2", "b#10", "bc", "b2", "c#2"}) {
        SongSpec spec;
        spec.audioID = id;
        add(spec);
    }
    std::vector<std::string> family;
    for (const auto& song : store->songs("b"))
        family.push_back(song.audioID);
    // The family is compared in sorted order, so the order in which songs() returns it isn't
    // tested. As text, "b#10" comes before "b#2".
    std::sort(family.begin(), family.end());
    EXPECT_EQ(family, (std::vector<std::string>{"b", "b#10", "b#2"}));
    // The name is cut at the first "#": cutting at the last one would leave "b#2".
    EXPECT_EQ(MacLibraryStore::audioFamily("b#2#3"), "b");
    EXPECT_EQ(MacLibraryStore::audioFamily("b"), "b");
}

TEST_F(MacLibraryStoreTest, FreeAudioIDTakesTheFirstFreeMember)
{
    // The IDs to put into tracks, those to put into other tables, and the ID that should then be
    // free.
    struct Case {
        std::vector<std::string> inTracks;
        std::vector<std::string> elsewhere;  // "table:id"
        std::string expected;
    };
    // The plain name is tried first, then "#2", "#3" and so on; there is no "#1". Gaps are filled,
    // so "b" with "b#3" gives "b#2". IDs in the tables for deleted songs, deleted audio and
    // duplicate decisions are taken too: "b" in one and "b#2" in another leave "b#3". "bb" is no
    // member and blocks nothing.
    const std::vector<Case> cases = {
        {{}, {}, "b"},
        {{"b"}, {}, "b#2"},
        {{"b", "b#3"}, {}, "b#2"},
        {{"b", "b#2", "b#3"}, {}, "b#4"},
        {{}, {"deleted_tracks:b"}, "b#2"},
        {{}, {"deleted_audio:b", "dup_decisions:b#2"}, "b#3"},
        {{"bb"}, {}, "b"},
    };
    for (const auto& c : cases) {
        // Each case gets its own library, so IDs from an earlier one can't count. The store is
        // declared after the folder and is therefore closed before the folder goes.
        TempDir fresh;
        MacLibraryStore s(fresh.path());
        int n = 0;
        for (const auto& id : c.inTracks) {
            SongSpec spec;
            spec.audioID = id;
            // The paths p1, p2 and so on are distinct, so songs in one case can't clash on their
            // store path.
            spec.storePath = "p" + std::to_string(++n);
            s.insert(newTrack(spec), sourceFor("/s" + std::to_string(n)));
        }
        {
            auto guard = s.lock();
            auto& db = s.database();
            // A duplicate decision names the song that was kept, so one has to exist. Its ID
            // "keeper" lies outside the family of "b" and doesn't affect the answer.
            int64_t keeper = db.run("INSERT INTO tracks (audio_id, store_path, title, group_artist, date_added) "
                                    "VALUES ('keeper', 'keeper', 'k', '', 1)");
            for (const auto& entry : c.elsewhere) {
                // Splits at the colon: "dup_decisions:b#2" gives the table "dup_decisions" and the
                // ID "b#2".
                auto table = entry.substr(0, entry.find(':'));
                auto id = entry.substr(entry.find(':') + 1);
                // The fixed row ID 999 can't clash, as no case has more than one entry for this
                // table.
                if (table == "deleted_tracks")
                    db.run("INSERT INTO deleted_tracks (id, audio_id, store_path, original_path, title, group_artist, "
                           "date_added, deleted) VALUES (999, ?, 'd', 'o', 't', '', 1, 1)",
                           {id});
                else if (table == "deleted_audio")
                    db.run("INSERT INTO deleted_audio (audio_id, deleted) VALUES (?, 1)", {id});
                else
                    db.run("INSERT INTO dup_decisions VALUES (?, ?, 1)", {id, keeper});
            }
        }
        EXPECT_EQ(s.freeAudioID("b"), c.expected) << c.expected;
    }
}

TEST_F(MacLibraryStoreTest, DuplicateKeeperAndDeletedAudioLookUpTheFamily)
{
    int64_t keeper = add({});
    {
        auto guard = store->lock();
        auto& db = store->database();
        // The decision is stored under "b#2" but must be found when asking for "b".
        db.run("INSERT INTO dup_decisions VALUES ('b#2', ?, 1)", {keeper});
        db.run("INSERT INTO deleted_audio (audio_id, track_id, deleted, album, group_artist) VALUES ('b', 5, 1, 'A', 'G')");
        // No track ID here, unlike the row for "b". The flag in the result reflects that: true for
        // "b" with track 5, false for "b#3".
        db.run("INSERT INTO deleted_audio (audio_id, track_id, deleted) VALUES ('b#3', NULL, 1)");
        db.run("INSERT INTO deleted_audio (audio_id, track_id, deleted) VALUES ('c', 6, 1)");
    }
    EXPECT_EQ(store->duplicateKeeper("b"), keeper);
    // "c" has a row for deleted audio but no duplicate decision, so the two lookups don't mix
    // their tables.
    EXPECT_EQ(store->duplicateKeeper("c"), std::nullopt);
    auto deleted = store->deletedAudio("b");
    // Sorted by audio ID so that the comparison doesn't depend on the order of the rows.
    std::sort(deleted.begin(), deleted.end(), [](const auto& x, const auto& y) { return x.audioID < y.audioID; });
    EXPECT_EQ(deleted, (std::vector<MacLibraryStore::DeletedAudio>{{"b", true, "A", "G"},
                                                                    {"b#3", false, std::nullopt, std::nullopt}}));
}

TEST_F(MacLibraryStoreTest, StorePathsAndPlays)
{
    SongSpec spec;
    spec.storePath = "A/B/01 C.mp3";
    int64_t id = add(spec);
    EXPECT_TRUE(store->isStorePathTaken("A/B/01 C.mp3"));
    // Only the case of one letter differs, and that is enough for the path to be free.
    EXPECT_FALSE(store->isStorePathTaken("A/B/01 c.mp3"));
    store->recordPlay(id, dateFromSeconds(5000));
    store->recordPlay(id, dateFromSeconds(6000));
    // A play for an ID that no song has is ignored: the count stays at 2 and the last play at
    // 6000.
    store->recordPlay(id + 100, dateFromSeconds(7000));
    EXPECT_EQ(store->tracks(std::vector<int64_t>{id}).at(0).playCount, 2);
    EXPECT_EQ(count("SELECT last_played FROM tracks"), 6000);
}

TEST(LibraryRecords, AlbumSummaryFromSongs)
{
    // Songs of one album with equal length and size, so three of them must add up to a duration of
    // 30 and a size of 15.
    auto song = [](std::optional<int> year, const char* format, const char* path, double added) {
        MacTrack t;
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
    AlbumSummary album({song(1999, "MP3", "b", 1), song(std::nullopt, "AAC", "a", 3), song(2003, "MP3", "c", 2)});
    EXPECT_EQ(album.year, 2003);
    EXPECT_EQ(album.formats, "AAC, MP3");
    EXPECT_EQ(album.trackCount, 3);
    EXPECT_EQ(album.duration, 30);
    EXPECT_EQ(album.size, 15);
    EXPECT_EQ(album.artPath, "a");
    // The latest of the three dates wins; it belongs to the song in the middle, so position
    // doesn't decide.
    EXPECT_EQ(album.dateAdded, dateFromSeconds(3));
    // Two literals are needed: written as one, the escape would run on into the "A", which is a
    // hex digit.
    EXPECT_EQ(album.id(), "G\x1F" "Al");
    EXPECT_FALSE(album.isUnknownAlbums());
    EXPECT_TRUE(AlbumSummary({MacTrack{}}).isUnknownAlbums());
    // A song without a format still takes part in the list, as an empty entry ahead of "FLAC".
    EXPECT_EQ(AlbumSummary({song(std::nullopt, "", "a", 1), song(std::nullopt, "FLAC", "b", 1)}).formats, ", FLAC");
}

TEST(LibraryRecords, EqualityAndWords)
{
    MacTrack a;
    MacTrack b = a;
    b.playCount = 1;
    EXPECT_NE(a, b);
    // The hash must take in the play count, or these two songs would hash alike.
    EXPECT_NE(std::hash<MacTrack>{}(a), std::hash<MacTrack>{}(b));
    // A song without a year gets the key 0.
    EXPECT_EQ(a.yearKey(), 0);
    EXPECT_EQ(sourceKindFromWord("iCloud"), SourceKind::iCloud);
    EXPECT_EQ(sourceKindFromWord("icloud"), std::nullopt);
    EXPECT_EQ(sourceKindWord(SourceKind::musicApp), "musicApp");
    // Adding or removing a kind of source changes this number.
    EXPECT_EQ(allSourceKinds().size(), 5u);
    EXPECT_EQ(albumSortWord(AlbumSort::added), "Added");
    EXPECT_EQ(albumSortFromWord("Year"), AlbumSort::year);
    EXPECT_EQ(albumSortFromWord("year"), std::nullopt);
    EXPECT_EQ(importOutcomeWord(ImportEvent::Outcome::protectedFile), "protected");
    EXPECT_EQ(importOutcomeFromWord("alreadyHad"), ImportEvent::Outcome::alreadyHad);
    // Filters with the same text differ when one is for an artist and the other for a genre.
    EXPECT_NE(AlbumFilter::artist("X"), AlbumFilter::genre("X"));
}

TEST_F(MacLibraryStoreTest, CallsFromSeveralThreadsRunOneAtATime)
{
    // Without the store's lock, two inserts would interleave their transactions and fail.
    std::vector<std::thread> threads;
    // Raised from several threads at once, so it has to be atomic. An exception can't leave a
    // thread's function without ending the program, hence the counting.
    std::atomic<int> failures = 0;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                try {
                    // Thread and step together make 100 distinct IDs, which also serve as paths,
                    // so any failure comes from the calls running together and not from
                    // duplicates.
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
