/*
 * Checks the schema steps that bring library.sqlite up to date, and the rules the finished tables
 * keep. Several tests run only the first few steps over a raw connection, add rows to the tables
 * of that step, and close the connection at the end of a block. Then a LibraryStore opens the same
 * file, which runs the remaining steps, and the rows are read back under its lock. Others call
 * LibrarySchema::migrate on a raw connection and look at the result there.
 */
#include "store/LibrarySchema.h"
#include "store/LibraryStore.h"
#include "store/SQLiteDatabase.h"
#include "support/TempDir.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace folvia;

namespace {

using Row = SQLiteDatabase::Row;

struct LibrarySchemaTest : testing::Test {
    // Order matters: support is made from dir and path from support, and members are initialised
    // in the order they are declared.
    test::TempDir dir;
    std::filesystem::path support = dir / "Support";
    std::string path = (support / "library.sqlite").string();

    // SQLite creates a missing file but not a missing folder, and some tests open path before any
    // store exists.
    LibrarySchemaTest() { std::filesystem::create_directories(support); }

    // A database that has had the first `steps` steps only.
    void makeAtStep(int steps)
    {
        // Each step sets user_version itself, so running the first n leaves the file as a library
        // at version n. The count must not exceed the number of steps there are.
        SQLiteDatabase db(path);
        for (int i = 0; i < steps; ++i)
            db.execute(LibrarySchema::steps()[size_t(i)]);
    }
};

std::set<std::string> schemaObjects(SQLiteDatabase& db, const std::string& type)
{
    std::set<std::string> names;
    // Leaves out SQLite's own objects and the tables the full-text index keeps for itself. The
    // underscore in LIKE stands for one character that must be there, so tracks_fts itself still
    // gets through.
    db.stepAll("SELECT name FROM sqlite_master WHERE type=? AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'tracks_fts_%'",
               {type}, [&](const Row& row) { names.insert(row.text(0)); });
    return names;
}

std::vector<std::string> columns(SQLiteDatabase& db, const std::string& table)
{
    return db.query("SELECT name FROM pragma_table_info(?)", {table}, [](const Row& row) { return row.text(0); });
}

int64_t integer(SQLiteDatabase& db, const std::string& sql, const SQLiteDatabase::Values& values = {})
{
    return db.query(sql, values, [](const Row& row) { return row.int64(0); }).at(0);
}

std::vector<int64_t> matches(SQLiteDatabase& db, const std::string& expression)
{
    return db.query("SELECT rowid FROM tracks_fts WHERE tracks_fts MATCH ? ORDER BY rowid", {expression},
                    [](const Row& row) { return row.int64(0); });
}

void insertSong(SQLiteDatabase& db, int64_t id, const std::string& audioID, const std::string& title,
                const std::string& genre = "")
{
    // Names only columns that exist from step 1 on, since tests at steps 1 and 8 call this too.
    // The path is made from the audio ID, so songs with different IDs do not clash.
    db.run("INSERT INTO tracks (id, audio_id, store_path, title, artist, genre, group_artist, date_added) "
           "VALUES (?, ?, ?, ?, 'Artist', ?, 'Artist', 1)",
           {id, audioID, "p/" + audioID, title, genre});
}

}

TEST_F(LibrarySchemaTest, ANewFileGetsEveryStep)
{
    SQLiteDatabase db(path);
    LibrarySchema::migrate(db);
    // A new step raises this number here and in the other tests that name it. The version that
    // stands for a newer library must then stay above it.
    EXPECT_EQ(LibrarySchema::version(db), 13);
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(schemaObjects(db, "table"),
              (std::set<std::string>{"tracks", "sources", "folders", "meta", "tracks_fts", "playlists",
                                     "playlist_items", "dismissed_playlists", "edits", "cleanup_dismissed",
                                     "dup_decisions", "devices", "manifests", "manifest_items", "device_syncs",
                                     "quarantine", "album_art", "deleted_tracks", "deleted_audio", "deleted_sources",
                                     "import_runs", "import_events", "favorites"}));
    EXPECT_EQ(schemaObjects(db, "index"),
              (std::set<std::string>{"idx_tracks_group", "idx_tracks_genre", "idx_tracks_added", "idx_tracks_md5",
                                     "idx_sources_track", "idx_sources_external", "idx_playlists_origin",
                                     "idx_items_playlist", "idx_items_track", "idx_deleted_audio_track",
                                     "idx_deleted_sources_audio", "idx_import_events_run",
                                     "idx_dup_decisions_keeper"}));
    EXPECT_EQ(schemaObjects(db, "trigger"), (std::set<std::string>{"tracks_ai", "tracks_ad", "tracks_au"}));
    EXPECT_EQ(columns(db, "tracks").size(), 25u);
    EXPECT_EQ(columns(db, "tracks").back(), "art_md5");
    EXPECT_EQ(columns(db, "manifest_items").back(), "excluded");
    EXPECT_EQ(columns(db, "deleted_audio"),
              (std::vector<std::string>{"audio_id", "file_md5", "track_id", "deleted", "album", "group_artist"}));
    EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM tracks_fts"), 0);
}

// A shipped step never changes: a library migrated by one version of the app must equal
// one migrated by the next. Change the schema with a new step, never by editing one.
TEST_F(LibrarySchemaTest, StepTextsArePinned)
{
    // One digest for each step, in order. A new step needs its own digest at the end of the
    // included list; the earlier ones stay as they are.
    const char* const pinned[] = {
#include "LibrarySchemaPins.inc"
    };
    ASSERT_EQ(LibrarySchema::steps().size(), std::size(pinned));
    for (size_t i = 0; i < std::size(pinned); ++i) {
        const auto& script = LibrarySchema::steps()[i];
        auto digest = QCryptographicHash::hash(QByteArray(script.data(), qsizetype(script.size())),
                                               QCryptographicHash::Sha256)
                          .toHex()
                          .toStdString();
        EXPECT_EQ(digest, pinned[i]) << "step " << i + 1;
        // The version is set inside the step's own transaction, so the changes and the number take
        // effect together or not at all. Step 2, for example, must end by setting user_version to
        // 2.
        EXPECT_TRUE(script.starts_with("BEGIN;"));
        EXPECT_TRUE(script.ends_with("PRAGMA user_version = " + std::to_string(i + 1) + ";\nCOMMIT;"));
    }
}

TEST_F(LibrarySchemaTest, AStepOneLibraryWithSongsReachesTheLastStepWithItsDataIntact)
{
    makeAtStep(1);
    {
        SQLiteDatabase db(path);
        insertSong(db, 1, "aaa", "Café del Mar");
        insertSong(db, 2, "bbb", "Second");
        db.run("INSERT INTO sources VALUES ('folder', '/a/1.mp3', 1, 10, 500, NULL, 1)");
        db.run("INSERT INTO sources VALUES ('musicApp', '/b/1.mp3', 1, 10, 600, 'X1', 1)");
        db.run("INSERT INTO sources VALUES ('drop', '/c/2.mp3', 2, 20, 700, NULL, 1)");
        db.run("INSERT INTO meta VALUES ('lastBackup', '123.5')");
        db.run("INSERT INTO folders VALUES ('/music', 5, NULL)");
    }
    LibraryStore store(support);
    auto guard = store.lock();
    auto& db = store.database();
    EXPECT_EQ(LibrarySchema::version(db), 13);
    // One null joined by || makes the whole text null, hence IFNULL around the two columns that
    // the old rows have no value for.
    auto titles = db.query("SELECT title || '|' || IFNULL(file_md5, 'null') || '|' || IFNULL(has_art, 'null') "
                           "FROM tracks ORDER BY id",
                           {}, [](const Row& row) { return row.text(0); });
    EXPECT_EQ(titles, (std::vector<std::string>{"Café del Mar|null|null", "Second|null|null"}));
    // A song with two sources has both read again; a song with one is left alone.
    auto modified = db.query("SELECT path, modified FROM sources ORDER BY path", {},
                             [](const Row& row) { return std::pair(row.text(0), row.real(1)); });
    EXPECT_EQ(modified, (std::vector<std::pair<std::string, double>>{
                            {"/a/1.mp3", -1}, {"/b/1.mp3", -1}, {"/c/2.mp3", 700}}));
    EXPECT_EQ(store.meta("lastBackup"), "123.5");
    EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM folders"), 1);
    // Songs from before the upgrade are still found through the index, with the accent folded
    // away.
    EXPECT_EQ(matches(db, "\"cafe\"*"), (std::vector<int64_t>{1}));
}

TEST_F(LibrarySchemaTest, StepNineTurnsGenreItemsIntoTheirSongs)
{
    makeAtStep(8);
    {
        SQLiteDatabase db(path);
        insertSong(db, 1, "A", "Song A", "Jazz");
        insertSong(db, 2, "B", "Song B", "Jazz");
        insertSong(db, 3, "C", "Song C", "Pop");
        db.run("INSERT INTO manifests VALUES (1, 'U1', 'Phone', 1, 1)");
        // Song A is listed in its own right and is also one of the Jazz songs. It must come out
        // once, with its own label and position 0. B is new and takes its title as label and the
        // genre's position 4. Folk has no songs and vanishes, and the artist item stays as it was.
        db.run("INSERT INTO manifest_items (manifest_id, kind, key, label, position) VALUES (1, 'song', 'A', 'Mine', 0)");
        db.run("INSERT INTO manifest_items (manifest_id, kind, key, label, position) VALUES (1, 'genre', 'Jazz', 'Jazz', 4)");
        db.run("INSERT INTO manifest_items (manifest_id, kind, key, label, position) VALUES (1, 'genre', 'Folk', 'Folk', 5)");
        db.run("INSERT INTO manifest_items (manifest_id, kind, key, label, position) VALUES (1, 'artist', 'X', 'X', 6)");
    }
    LibraryStore store(support);
    auto guard = store.lock();
    auto items = store.database().query(
        "SELECT kind || ':' || key || ':' || label || ':' || position || ':' || excluded FROM manifest_items "
        "ORDER BY kind, key",
        {}, [](const Row& row) { return row.text(0); });
    EXPECT_EQ(items, (std::vector<std::string>{"artist:X:X:6:0", "song:A:Mine:0:0", "song:B:Song B:4:0"}));
}

TEST_F(LibrarySchemaTest, StepElevenGivesDeletedAudioTheAlbumOfItsDeletedSong)
{
    makeAtStep(10);
    {
        SQLiteDatabase db(path);
        db.run("INSERT INTO deleted_tracks (id, audio_id, store_path, original_path, title, album, group_artist, "
               "date_added, deleted) VALUES (7, 'D', '.Deleted/x.mp3', 'x.mp3', 'T', 'Blue', 'Joni', 1, 2)");
        // Only D has its deleted song, track 7, there to copy album and artist from. E names a
        // track 8 that has no row, F names none, and both stay null.
        db.run("INSERT INTO deleted_audio (audio_id, track_id, deleted) VALUES ('D', 7, 2)");
        db.run("INSERT INTO deleted_audio (audio_id, track_id, deleted) VALUES ('E', 8, 2)");
        db.run("INSERT INTO deleted_audio (audio_id, track_id, deleted) VALUES ('F', NULL, 2)");
    }
    LibraryStore store(support);
    auto guard = store.lock();
    auto rows = store.database().query(
        "SELECT audio_id || ':' || IFNULL(album, 'null') || ':' || IFNULL(group_artist, 'null') FROM deleted_audio "
        "ORDER BY audio_id",
        {}, [](const Row& row) { return row.text(0); });
    EXPECT_EQ(rows, (std::vector<std::string>{"D:Blue:Joni", "E:null:null", "F:null:null"}));
}

TEST_F(LibrarySchemaTest, ANewerSchemaIsOpenedUnchanged)
{
    {
        SQLiteDatabase db(path);
        // One above the last known step. Were any step run on this file, its tables would show up
        // beside this one.
        db.execute("CREATE TABLE future (x); PRAGMA user_version = 14;");
    }
    LibraryStore store(support);
    auto guard = store.lock();
    EXPECT_EQ(LibrarySchema::version(store.database()), 14);
    EXPECT_EQ(schemaObjects(store.database(), "table"), (std::set<std::string>{"future"}));
}

TEST_F(LibrarySchemaTest, AFileThatIsNotSQLiteIsRefused)
{
    // The unnamed stream closes at the end of the statement, so the bytes are written before the
    // store opens the file.
    std::ofstream(path) << std::string(4096, 'x');
    EXPECT_THROW(LibraryStore store(support), LibraryStore::OpenError);
}

TEST_F(LibrarySchemaTest, AFailedStepIsRolledBackAndTheNextOpenResumesThere)
{
    makeAtStep(1);
    {
        SQLiteDatabase db(path);
        // Step 2 adds a column to tracks, then fails on this table.
        db.execute("CREATE TABLE playlists (x)");
    }
    try {
        LibraryStore store(support);
        FAIL() << "opened";
    } catch (const SQLiteError& e) {
        // The message proves that the step failed at the table put in its way and not earlier.
        EXPECT_EQ(e.message(), "table playlists already exists");
    }
    {
        SQLiteDatabase db(path);
        EXPECT_EQ(LibrarySchema::version(db), 1);
        auto trackColumns = columns(db, "tracks");
        // The column was already added when the step failed, so its absence shows the rollback.
        // The version, still 1, tells the next open where to go on.
        EXPECT_EQ(std::count(trackColumns.begin(), trackColumns.end(), "file_md5"), 0);
        EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM sqlite_master WHERE name='idx_tracks_md5'"), 0);
        db.execute("DROP TABLE playlists");
    }
    LibraryStore store(support);
    auto guard = store.lock();
    EXPECT_EQ(LibrarySchema::version(store.database()), 13);
}

TEST_F(LibrarySchemaTest, AFailedStepLeavesTheConnectionOutsideATransaction)
{
    makeAtStep(3);
    SQLiteDatabase db(path);
    db.execute("CREATE TABLE devices (x)");
    EXPECT_THROW(LibrarySchema::migrate(db), SQLiteError);
    // A failed script never gets to its COMMIT, so migrate has to end the transaction itself.
    // Checked on the same connection, because closing it would roll back anyway.
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(LibrarySchema::version(db), 3);
}

TEST_F(LibrarySchemaTest, TheFullTextIndexFollowsTitleChangesAndDeletes)
{
    SQLiteDatabase db(path);
    LibrarySchema::migrate(db);
    insertSong(db, 1, "a", "Ünder Pressure");
    EXPECT_EQ(matches(db, "\"under\"*"), (std::vector<int64_t>{1}));
    db.run("UPDATE tracks SET play_count = 5, store_path = 'moved' WHERE id = 1");
    EXPECT_EQ(matches(db, "\"under\"*"), (std::vector<int64_t>{1}));
    // The old words have to leave the index as the new ones come in, or the first search would
    // still find this song.
    db.run("UPDATE tracks SET title = 'Heroes' WHERE id = 1");
    EXPECT_TRUE(matches(db, "\"under\"*").empty());
    EXPECT_EQ(matches(db, "\"hero\"*"), (std::vector<int64_t>{1}));
    db.run("DELETE FROM tracks WHERE id = 1");
    EXPECT_TRUE(matches(db, "\"hero\"*").empty());
    EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM tracks_fts"), 0);
}

TEST_F(LibrarySchemaTest, DeletingASongCascadesAsTheTablesSay)
{
    SQLiteDatabase db(path);
    LibrarySchema::migrate(db);
    insertSong(db, 1, "a", "One");
    insertSong(db, 2, "b", "Two");
    db.run("INSERT INTO sources VALUES ('folder', '/a', 1, 1, 1, NULL, 1)");
    db.run("INSERT INTO dup_decisions VALUES ('dup', 1, 1)");
    db.run("INSERT INTO playlists (id, uuid, name, created, modified) VALUES (1, 'U', 'P', 1, 1)");
    db.run("INSERT INTO playlist_items (playlist_id, position, track_id) VALUES (1, 0, 1)");
    db.run("INSERT INTO import_runs (id, title, started) VALUES (1, 'R', 1)");
    db.run("INSERT INTO import_events (run_id, outcome, source_path, track_id, at) VALUES (1, 'added', '/a', 1, 1)");
    db.run("DELETE FROM tracks WHERE id = 1");
    EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM sources"), 0);
    EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM dup_decisions"), 0);
    // The playlist item stays with no song in it, and the import event keeps the ID of the deleted
    // song, while sources and duplicate decisions go with it.
    EXPECT_EQ(integer(db, "SELECT COUNT(*) FROM playlist_items WHERE track_id IS NULL"), 1);
    EXPECT_EQ(integer(db, "SELECT track_id FROM import_events"), 1);
    EXPECT_THROW(insertSong(db, 3, "b", "Same audio"), SQLiteError);
    // The audio ID is new here, so only the path p/b, which insertSong gave to song 2, can be
    // refused.
    EXPECT_THROW(db.run("INSERT INTO tracks (audio_id, store_path, title, group_artist, date_added) "
                        "VALUES ('c', 'p/b', 'Same path', '', 1)"),
                 SQLiteError);
}
