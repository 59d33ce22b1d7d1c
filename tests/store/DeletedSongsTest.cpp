/*
 * Follows a song through deletion: moveToDeleted takes it out of the tracks table and keeps its
 * data in the deleted tables, restoreDeleted brings it back under a new path, and purgeDeleted
 * drops the song but keeps a record of its audio until forgetDeletedAudio removes that too. The
 * tests drive these steps through the store and then count rows directly, because much of what
 * must survive does not show in the store's own lists. The last tests cover searching and ordering
 * the deleted songs.
 */
#include "store/LibraryFixture.h"

using namespace folvia;

namespace {

// Playlist rows are written with plain SQL, so the tests control exactly which columns an entry
// has before its song is deleted.
struct DeletedSongsTest : test::LibraryFixture {
    int64_t addPlaylist(const std::string& name)
    {
        // The uuid is built from the name, so playlists in one test need different names to get
        // different uuids.
        return db()->run("INSERT INTO playlists (uuid, name, created, modified) VALUES (?, ?, 0, 0)",
                         {"uuid-" + name, name});
    }
    // Every entry gets position 0, so tests tell entries apart by id. An empty title stands for an
    // entry without a title of its own.
    void addEntry(int64_t playlist, int64_t track, const std::string& title = "")
    {
        db()->run("INSERT INTO playlist_items (playlist_id, position, track_id, title) VALUES (?, 0, ?, ?)",
                  {playlist, track, title});
    }
    std::vector<std::string> titles(const std::vector<DeletedTrack>& deleted)
    {
        std::vector<std::string> titles;
        for (const auto& d : deleted)
            titles.push_back(d.track.title);
        return titles;
    }
};

}

TEST_F(DeletedSongsTest, DeletingAndPuttingBackKeepsEverythingTheSongHad)
{
    int64_t id = addSong({.title = "Blue", .track = 3});
    store->recordPlay(id, dateFromSeconds(1750000000));
    // Two other audio ids were decided to be duplicates of this song. They have to follow it into
    // deletion and come back with it.
    db()->run("INSERT INTO dup_decisions (audio_id, keeper_id, decided) VALUES ('dup1', ?, 1), ('dup2', ?, 1)",
              {id, id});
    // Taken after the play is recorded, so the comparison at the end also covers the play count.
    Track before = store->tracks(std::vector<int64_t>{id}).at(0);

    store->moveToDeleted(id, ".Deleted/Artist/Album/Blue.mp3");

    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 0);
    // One row for the song's own audio and one for each of the two duplicates, all tied to the
    // song's id so that putting it back can find them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_audio WHERE track_id=?", {id}), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_sources WHERE audio_id='audio-Blue'"), 1);
    EXPECT_EQ(store->deletedCount(), 1);
    auto deleted = store->deletedTracks("");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].track.id, id);
    EXPECT_EQ(deleted[0].track.storePath, ".Deleted/Artist/Album/Blue.mp3");
    // The place the song was filed before is kept beside its new path among the deleted files.
    EXPECT_EQ(deleted[0].originalPath, before.storePath);
    EXPECT_EQ(deleted[0].track.playCount, 1);

    store->restoreDeleted(id, "Artist/Album/03 Blue.mp3");

    Track after = store->tracks(std::vector<int64_t>{id}).at(0);
    // The path is the one field allowed to differ, so it is aligned here and everything else must
    // match exactly, the id included.
    before.storePath = "Artist/Album/03 Blue.mp3";
    EXPECT_EQ(after, before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM dup_decisions WHERE keeper_id=?", {id}), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_audio"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_sources"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources WHERE track_id=?", {id}), 1);
    EXPECT_EQ(store->deletedCount(), 0);
    EXPECT_EQ(store->details(after, false).lastPlayed, dateFromSeconds(1750000000));
}

// Deleting a song must not remove it from playlists. Each entry loses its track id but gains the
// audio id and file digest, by which the song can be recognised later.
TEST_F(DeletedSongsTest, PlaylistEntriesKeepWhatFindsTheSongAgain)
{
    int64_t id = addSong({.title = "Moon"});
    int64_t mix = addPlaylist("Mix");
    addEntry(mix, id, "My Own Title");
    addEntry(mix, id);
    addEntry(addPlaylist("Another"), id);

    Track song = store->tracks(std::vector<int64_t>{id}).at(0);
    store->moveToDeleted(id, ".Deleted/x.mp3");

    auto rows = db()->query("SELECT track_id IS NULL, audio_id, file_md5, title FROM playlist_items ORDER BY id", {},
                            [](const SQLiteDatabase::Row& row) {
                                return std::make_tuple(row.int64(0), row.text(1), row.text(2), row.text(3));
                            });
    // Three entries survive, in the order they were added: two in Mix and one in Another. The
    // first keeps the title it was given, while the second had none and takes over the song's.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], std::make_tuple(int64_t(1), std::string("audio-Moon"), std::string("md5-audio-Moon"),
                                       std::string("My Own Title")));
    EXPECT_EQ(std::get<3>(rows[1]), "Moon");

    TrackDetails details = store->details(song, true);
    // Names come sorted and without repeats: Mix was created first and holds the song twice, yet
    // is listed once and after Another.
    EXPECT_EQ(details.playlists, (std::vector<std::string>{"Another", "Mix"}));
    ASSERT_EQ(details.sources.size(), 1u);
    EXPECT_EQ(details.sources[0].kind, SourceKind::folder);
    EXPECT_EQ(details.sources[0].path, "/in/Moon.mp3");
    EXPECT_FALSE(details.lastPlayed.has_value());
}

// Purging removes the song from the deleted list, but its audio row stays with no track id, and so
// does the source. Forgetting the audio then clears both.
TEST_F(DeletedSongsTest, PurgingKeepsTheAudioOutUntilItIsForgotten)
{
    int64_t id = addSong({.title = "Gone"});
    store->moveToDeleted(id, ".Deleted/Gone.mp3");
    store->purgeDeleted(id);

    EXPECT_TRUE(store->deletedTracks("").empty());
    EXPECT_EQ(store->deletedCount(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_audio WHERE audio_id='audio-Gone' AND track_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_sources"), 1);

    store->forgetDeletedAudio("audio-Gone");
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_audio"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_sources"), 0);
}

// The audio row still carries a track id because the song was not purged, so forgetting leaves it
// alone. Otherwise putting the song back would lose its audio record.
TEST_F(DeletedSongsTest, ForgettingLeavesAudioThatCanStillBePutBack)
{
    int64_t id = addSong({.title = "Waiting"});
    store->moveToDeleted(id, ".Deleted/Waiting.mp3");
    store->forgetDeletedAudio("audio-Waiting");
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_audio"), 1);
}

// An id unknown to the store is ignored in both directions, without an exception and without
// creating a deleted row.
TEST_F(DeletedSongsTest, PuttingBackAnUnknownSongDoesNothing)
{
    EXPECT_NO_THROW(store->restoreDeleted(42, "A/B/C.mp3"));
    EXPECT_NO_THROW(store->moveToDeleted(42, ".Deleted/A/B/C.mp3"));
    EXPECT_EQ(store->deletedCount(), 0);
}

TEST_F(DeletedSongsTest, AFailedPutBackChangesNothing)
{
    int64_t id = addSong({.title = "One"});
    store->moveToDeleted(id, ".Deleted/One.mp3");
    // Occupies the path that the restore below asks for, which makes it fail.
    addSong({.title = "Two", .storePath = "Taken/Path.mp3"});

    EXPECT_THROW(store->restoreDeleted(id, "Taken/Path.mp3"), SQLiteError);

    // The failed restore is undone as a whole: the song is still deleted with its audio and source
    // rows, and Two is the only track.
    EXPECT_EQ(store->deletedCount(), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_audio WHERE track_id=?", {id}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_sources"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);
    // The connection is usable afterwards: no savepoint was left open.
    store->restoreDeleted(id, "Free/Path.mp3");
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 2);
}

// Each word has to occur in the title, artist or album, not necessarily the same one: "blue MOON"
// finds Moonlight through its artist Blue Band. Case is ignored beyond ASCII, but accents count,
// so "emile" does not find Émile, whereas the library search does find Björk by "bjork".
TEST_F(DeletedSongsTest, SearchFindsEveryWordInAnyCase)
{
    int64_t a = addSong({.title = "Blue Moon", .artist = "Crooner", .album = "Nights"});
    int64_t b = addSong({.title = "Moonlight", .artist = "Blue Band", .album = "Days"});
    int64_t c = addSong({.title = "Sun", .artist = "\xC3\x89mile", .album = "Sky"});
    // The literal is split because b is a hexadecimal digit, and an unbroken string would read it
    // as part of the escape.
    int64_t d = addSong({.title = "\xC3\x9C"
                                  "ber",
                         .artist = "X",
                         .album = "Y"});
    for (int64_t id : {a, b, c, d})
        store->moveToDeleted(id, ".Deleted/" + std::to_string(id));
    // Gives every song its own deletion time, rising with the id. Deletions made in quick
    // succession could otherwise share a time and leave the order to other fields. The newest
    // comes first, so the full list runs from the last song to the first.
    db()->run("UPDATE deleted_tracks SET deleted = id");

    struct Case {
        std::string search;
        std::vector<std::string> titles;
    } cases[] = {
        {"", {"\xC3\x9C"
              "ber",
              "Sun", "Moonlight", "Blue Moon"}},
        {"blue  MOON", {"Moonlight", "Blue Moon"}},
        {"nights", {"Blue Moon"}},
        {"\xC3\xA9mile", {"Sun"}},  // émile
        {"\xC3\x89MILE", {"Sun"}},  // ÉMILE
        {"\xC3\xBC"
         "BER",
         {"\xC3\x9C"
          "ber"}},
        {"emile", {}},
        {"blue\tmoon", {}},  // only spaces separate words here
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(store->deletedTracks(c.search)), c.titles) << c.search;
}

// The latest deletion comes first, and songs deleted at the same time follow disc and track order.
// T1 has no disc and still precedes T2, which was added before it.
TEST_F(DeletedSongsTest, ListsByDeletionThenFiling)
{
    addSong({.title = "T2", .album = "A", .track = 2, .disc = 1});
    addSong({.title = "T1", .album = "A", .track = 1});
    addSong({.title = "D2", .album = "A", .track = 1, .disc = 2});
    addSong({.title = "Later", .album = "Z"});
    // Relies on a fresh library numbering its songs from 1 in the order they were added.
    for (int64_t id = 1; id <= 4; ++id)
        store->moveToDeleted(id, ".Deleted/" + std::to_string(id));
    db()->run("UPDATE deleted_tracks SET deleted = CASE WHEN title = 'Later' THEN 2 ELSE 1 END");
    EXPECT_EQ(titles(store->deletedTracks("")), (std::vector<std::string>{"Later", "T1", "T2", "D2"}));
}
