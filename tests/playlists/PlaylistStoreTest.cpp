/*
 * Checks the edits a user makes to stored playlists and the summaries and entries read back from
 * them. Most tests build playlists with the fixture, call one edit, and compare the item order and
 * the modified time, which rises when an edit takes effect and stays when it is refused. Where an
 * edit cannot produce a state, such as an item without its song, the test writes it with SQL. The
 * last two tests need no database and cover the display title and the stored words for origins.
 */
#include "playlists/PlaylistQueries.h"
#include "playlists/PlaylistTestSupport.h"

#include <gtest/gtest.h>

using namespace folvia;

namespace {

using PlaylistStore = test::PlaylistFixture;

// Gives nothing when the ID is not listed, which the deletion test uses as proof that the playlist
// is gone.
std::optional<PlaylistSummary> summary(LibraryStore& store, int64_t id)
{
    for (auto& s : playlists(store))
        if (s.id == id)
            return s;
    return std::nullopt;
}

}

TEST_F(PlaylistStore, SummariesCountSongsMissingItemsLengthAndArt)
{
    int64_t a = add({.title = "A", .album = "First", .groupArtist = "Ann", .duration = 100, .storePath = "Ann/First/a.mp3"});
    int64_t b = add({.title = "B", .album = "Second", .groupArtist = "Bo", .duration = 50, .storePath = "Bo/Second/b.mp3"});

    int64_t empty = createPlaylist(*store, "Empty", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    int64_t mixed = makePlaylist("Mixed", {a, b});
    // The first item loses its song, so the art moves to the second item's song.
    exec("UPDATE playlist_items SET track_id=NULL, duration=7 WHERE playlist_id=? AND track_id=?", {mixed, a});
    // Both items lose their songs and get the lengths 1 and 2 from their positions 0 and 1, which
    // makes the expected total of 3.
    int64_t missing = makePlaylist("Missing", {a, b});
    exec("UPDATE playlist_items SET track_id=NULL, duration=position + 1 WHERE playlist_id=?", {missing});
    int64_t odd = createPlaylist(*store, "Odd", PlaylistOrigin::phone, "k", std::nullopt);
    // Puts in an origin word that is not known. It must read as computer even though the playlist
    // was created as a phone one.
    exec("UPDATE playlists SET origin='somewhere' WHERE id=?", {odd});

    struct Case {
        int64_t id;
        std::string name;
        int trackCount, missingCount;
        double duration;
        std::optional<std::string> artPath;
        std::string artArtist, artAlbum;
        PlaylistOrigin origin;
    };
    // Listed in the order of creation, which is the order playlists() is expected to return. The
    // 57 seconds of "Mixed" are the 7 remembered by the item without a song plus the 50 of the
    // song that is there. A playlist with no songs left has no art.
    const Case cases[] = {
        {empty, "Empty", 0, 0, 0, std::nullopt, "", "", PlaylistOrigin::computer},
        {mixed, "Mixed", 2, 1, 57, "Bo/Second/b.mp3", "Bo", "Second", PlaylistOrigin::computer},
        {missing, "Missing", 2, 2, 3, std::nullopt, "", "", PlaylistOrigin::computer},
        {odd, "Odd", 0, 0, 0, std::nullopt, "", "", PlaylistOrigin::computer},
    };
    auto all = playlists(*store);
    // Stops on a wrong count, since the loop below uses the same index for both lists.
    ASSERT_EQ(all.size(), 4u);
    for (size_t i = 0; i < all.size(); ++i) {
        const auto& c = cases[i];
        const auto& s = all[i];
        EXPECT_EQ(s.id, c.id);
        EXPECT_EQ(s.name, c.name);
        // The text form of a UUID has 32 hex digits and 4 hyphens.
        EXPECT_EQ(s.uuid.size(), 36u);
        EXPECT_EQ(s.trackCount, c.trackCount) << c.name;
        EXPECT_EQ(s.missingCount, c.missingCount) << c.name;
        EXPECT_DOUBLE_EQ(s.duration, c.duration) << c.name;
        EXPECT_EQ(s.artPath, c.artPath) << c.name;
        EXPECT_EQ(s.artArtist, c.artArtist) << c.name;
        EXPECT_EQ(s.artAlbum, c.artAlbum) << c.name;
        EXPECT_EQ(s.origin, c.origin) << c.name;
    }
    EXPECT_NE(all[0].uuid, all[1].uuid);
}

TEST_F(PlaylistStore, AddingSongsSkipsThoseAlreadyThereAndInsertsAtTheIndex)
{
    int64_t s1 = add({.title = "1"}), s2 = add({.title = "2"}), s3 = add({.title = "3"});
    int64_t s4 = add({.title = "4"}), s5 = add({.title = "5"});
    struct Case {
        const char* label;
        std::vector<int64_t> start;
        std::vector<int64_t> add;
        // No value means at the end. A value is brought into range, so -3 acts as 0 and 10 as the
        // end of a list of three.
        std::optional<int> at;
        int added;
        std::vector<int64_t> result;
    };
    // The count returned covers the songs really added. Giving s5, s5 and s3 to a playlist that
    // holds s3 adds one, because s3 is already there and the second s5 is a repeat. Adding two
    // songs at index 1 keeps their given order and moves s2 and s3 from 1 and 2 to 3 and 4. The ID
    // 999 belongs to no song and is passed over without an error.
    const Case cases[] = {
        {"append", {s1, s2}, {s3, s4}, std::nullopt, 2, {s1, s2, s3, s4}},
        {"all there already", {s1, s2}, {s2, s1}, std::nullopt, 0, {s1, s2}},
        {"twice given, added once", {s3}, {s5, s5, s3}, std::nullopt, 1, {s3, s5}},
        {"in the middle", {s1, s2, s3}, {s4, s5}, 1, 2, {s1, s4, s5, s2, s3}},
        {"negative index", {s1, s2, s3}, {s4}, -3, 1, {s4, s1, s2, s3}},
        {"past the end", {s1, s2, s3}, {s4}, 10, 1, {s1, s2, s3, s4}},
        {"unknown song skipped", {s1}, {999, s2}, 0, 1, {s2, s1}},
        {"into an empty playlist", {}, {s2, s1}, 5, 2, {s2, s1}},
    };
    for (const auto& c : cases) {
        int64_t id = makePlaylist(c.label, c.start);
        double before = modified(id);
        EXPECT_EQ(addTracks(*store, c.add, id, c.at), c.added) << c.label;
        EXPECT_EQ(songs(id), c.result) << c.label;
        // Adding nothing must not count as an edit, so the modified time has to stay exactly as it
        // was.
        if (c.added == 0)
            EXPECT_EQ(modified(id), before) << c.label;
        else
            EXPECT_GT(modified(id), before) << c.label;
    }
}

TEST_F(PlaylistStore, AddedItemsRememberTheSong)
{
    int64_t song = add({.title = "Blue", .artist = "Ann", .duration = 201, .storePath = "Ann/Al/01 Blue.mp3", .fileMD5 = "abc"});
    int64_t id = makePlaylist("P", {song});
    auto guard = store->lock();
    auto row = store->database().query(
        "SELECT title, artist, duration, path, file_md5, audio_id, music_app_id FROM playlist_items WHERE playlist_id=?",
        {id}, [](const SQLiteDatabase::Row& r) {
            // The last column is read as a null test: an item made from a library song has no
            // Music app ID of its own.
            return std::tuple(r.text(0), r.text(1), r.real(2), r.text(3), r.text(4), r.text(5), r.isNull(6));
        });
    ASSERT_EQ(row.size(), 1u);
    // The song was added without an audio ID, so the value to expect is read from the store rather
    // than written out here.
    auto audioID = store->tracks(std::vector<int64_t>{song}).at(0).audioID;
    EXPECT_EQ(row[0], std::tuple(std::string("Blue"), std::string("Ann"), 201.0, std::string("Ann/Al/01 Blue.mp3"),
                                 std::string("abc"), audioID, true));
}

TEST_F(PlaylistStore, AddingToAMissingPlaylistFailsAndLeavesNothing)
{
    int64_t song = add({});
    // The song exists and the playlist does not, so the failure is due to the playlist alone.
    EXPECT_THROW(addTracks(*store, {song}, 4242, std::nullopt), SQLiteError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM playlist_items"), 0);
    // The failed savepoint is gone: later edits still work and stay.
    int64_t id = makePlaylist("After", {song});
    EXPECT_EQ(songs(id), std::vector<int64_t>{song});
}

TEST_F(PlaylistStore, RemovingItemsRenumbersAndMarksTheChange)
{
    int64_t s1 = add({}), s2 = add({}), s3 = add({});
    int64_t id = makePlaylist("P", {s1, s2, s3});
    // Holds the same song as the first playlist, but as an item with its own ID.
    int64_t other = makePlaylist("Other", {s1});
    // These are item IDs, not song IDs. Removing and reordering both work on items.
    auto ids = items(id);

    double before = modified(id);
    removeItems(*store, {}, id);
    EXPECT_GT(modified(id), before) << "an empty removal still marks the playlist";
    EXPECT_EQ(songs(id), (std::vector<int64_t>{s1, s2, s3}));

    // The second ID belongs to the other playlist. The playlist argument limits the removal, so
    // that ID is passed over while the first one is removed.
    removeItems(*store, {ids[1], items(other)[0]}, id);
    EXPECT_EQ(songs(id), (std::vector<int64_t>{s1, s3}));
    EXPECT_EQ(songs(other), std::vector<int64_t>{s1}) << "an item of another playlist stays";
}

TEST_F(PlaylistStore, ReorderingTakesOnlyTheWholeSetOfItems)
{
    int64_t s1 = add({}), s2 = add({}), s3 = add({});
    int64_t id = makePlaylist("P", {s1, s2, s3});
    auto ids = items(id);
    struct Case {
        const char* label;
        std::vector<int64_t> order;
        bool taken;
    };
    // Neither the length nor the members alone would be enough to check. "One twice, one missing"
    // has the right length of 3 but just two different items, and "one twice" names all three
    // items but is 4 long.
    const Case cases[] = {
        {"one missing", {ids[2], ids[0]}, false},
        {"one too many", {ids[2], ids[0], ids[1], 999}, false},
        {"one twice", {ids[2], ids[2], ids[0], ids[1]}, false},
        {"one twice, one missing", {ids[2], ids[2], ids[0]}, false},
        {"whole set", {ids[2], ids[0], ids[1]}, true},
    };
    for (const auto& c : cases) {
        auto before = items(id);
        double when = modified(id);
        // Nothing is returned, so a refused order can be told just by the items and the modified
        // time staying the same.
        setOrder(*store, c.order, id);
        if (c.taken) {
            EXPECT_EQ(items(id), c.order) << c.label;
            EXPECT_GT(modified(id), when) << c.label;
        } else {
            EXPECT_EQ(items(id), before) << c.label;
            EXPECT_EQ(modified(id), when) << c.label;
        }
    }
}

TEST_F(PlaylistStore, DeletingAnImportedPlaylistRemembersItsKey)
{
    struct Case {
        const char* label;
        PlaylistOrigin origin;
        std::optional<std::string> key;
        // The number of rows in the whole table after this step. The rows add up from case to
        // case, so the order of the cases matters.
        int64_t dismissedRows;
    };
    // A playlist without a key leaves nothing behind when deleted, as no later import could refer
    // to it. Deleting the same origin and key again keeps the single row, while the same key from
    // the phone is stored separately and brings the total to 2.
    const Case cases[] = {
        {"made here", PlaylistOrigin::computer, std::nullopt, 0},
        {"file without a key", PlaylistOrigin::file, std::nullopt, 0},
        {"music app with a key", PlaylistOrigin::musicApp, "PID-1", 1},
        {"same key again", PlaylistOrigin::musicApp, "PID-1", 1},
        {"phone with a key", PlaylistOrigin::phone, "PID-1", 2},
    };
    int64_t song = add({});
    for (const auto& c : cases) {
        int64_t id = createPlaylist(*store, c.label, c.origin, c.key, std::nullopt);
        // Gives the playlist an item, so that the final count of 0 shows deletion removes the
        // items too.
        addTracks(*store, {song}, id, std::nullopt);
        deletePlaylist(*store, id);
        EXPECT_EQ(count("SELECT COUNT(*) FROM dismissed_playlists"), c.dismissedRows) << c.label;
        EXPECT_FALSE(summary(*store, id)) << c.label;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM playlist_items"), 0);
    // Deleting an ID that does not exist does nothing and is not an error.
    EXPECT_NO_THROW(deletePlaylist(*store, 4242));
}

TEST_F(PlaylistStore, DuplicatingCopiesEveryItemIntoANewPlaylistMadeHere)
{
    int64_t s1 = add({}), s2 = add({});
    // Has a key and a content hash, which the copy must not turn into an imported origin or an
    // import time.
    int64_t source = createPlaylist(*store, "Mix", PlaylistOrigin::musicApp, "K", "H");
    addTracks(*store, {s1, s2}, source, std::nullopt);
    // Leaves the second item without a song but with a Music app ID, a state that a copy made from
    // the songs alone would lose.
    exec("UPDATE playlist_items SET track_id=NULL, music_app_id='M1' WHERE playlist_id=? AND track_id=?", {source, s2});
    double sourceModified = modified(source);

    int64_t copy = duplicatePlaylist(*store, source, "Mix copy");
    auto s = summary(*store, copy);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, "Mix copy");
    EXPECT_EQ(s->origin, PlaylistOrigin::computer);
    // The fixture gives -1 when no import time is stored.
    EXPECT_EQ(imported(copy), -1) << "a playlist made here has no import time";
    EXPECT_EQ(songs(copy), (std::vector<int64_t>{s1, 0}));
    // One row in the source and one in the copy, so the item was copied with its identity and not
    // rebuilt.
    EXPECT_EQ(count("SELECT COUNT(*) FROM playlist_items WHERE music_app_id='M1'"), 2);
    EXPECT_EQ(modified(source), sourceModified);
    EXPECT_EQ(songs(source), (std::vector<int64_t>{s1, 0}));

    // An unknown source is no error here: the new playlist is made all the same and has no items.
    int64_t fromNothing = duplicatePlaylist(*store, 4242, "Ghost");
    EXPECT_TRUE(items(fromNothing).empty());
}

TEST_F(PlaylistStore, RenamingStoresTheNameAsGiven)
{
    int64_t id = makePlaylist("Old", {});
    double before = modified(id);
    // The spaces and the line break must survive, so any trimming is left to the caller.
    renamePlaylist(*store, id, "  New\n");
    EXPECT_EQ(summary(*store, id)->name, "  New\n");
    EXPECT_GT(modified(id), before);
}

TEST_F(PlaylistStore, EntriesShowTheSongAsItIsNowOrWhatTheItemRemembers)
{
    int64_t song = add({.title = "Old Title", .storePath = "A/B/song.mp3", .fileMD5 = "md5-old"});
    int64_t id = makePlaylist("P", {song, add({.title = "Gone"})});
    // Runs after the playlist was made, so the item still remembers "Old Title" while the song
    // already has the new one.
    exec("UPDATE tracks SET title='New Title', file_md5='md5-new', audio_id='aid-new' WHERE id=?", {song});
    // Position 5 leaves a gap after 0 and 1. Entries are sorted by position, so this one still
    // comes third. Its MD5 is empty text and its audio ID is null, and both must read as absent.
    exec("INSERT INTO playlist_items (playlist_id, position, title, path, file_md5, audio_id) "
         "VALUES (?, 5, '', '/Music/x/Song.mp3', '', NULL)",
         {id});
    // Position 1 is the song "Gone". Cutting its link leaves the remembered values as the sole
    // source for this entry.
    exec("UPDATE playlist_items SET track_id=NULL, title='Remembered', file_md5='m', audio_id='a' "
         "WHERE playlist_id=? AND position=1",
         {id});

    auto entries = playlistEntries(*store, id);
    ASSERT_EQ(entries.size(), 3u);
    ASSERT_TRUE(entries[0].track);
    EXPECT_EQ(entries[0].track->id, song);
    EXPECT_EQ(entries[0].displayTitle(), "New Title");
    // The remembered title is still there beside the current one. The digests checked next come
    // from the song as it is now, not from the item.
    EXPECT_EQ(entries[0].title, "Old Title");
    EXPECT_EQ(entries[0].fileMD5, "md5-new");
    EXPECT_EQ(entries[0].audioID, "aid-new");
    EXPECT_EQ(entries[0].path, "A/B/song.mp3");

    EXPECT_FALSE(entries[1].track);
    EXPECT_EQ(entries[1].displayTitle(), "Remembered");
    EXPECT_EQ(entries[1].fileMD5, "m");
    EXPECT_EQ(entries[1].audioID, "a");

    EXPECT_FALSE(entries[2].track);
    EXPECT_EQ(entries[2].displayTitle(), "Song.mp3");
    EXPECT_EQ(entries[2].fileMD5, std::nullopt) << "empty text reads as absent";
    EXPECT_EQ(entries[2].audioID, std::nullopt);

    // Items without a song add nothing to the set, so three entries give a single ID.
    EXPECT_EQ(playlistTrackIDs(*store, id), std::set<int64_t>{song});
    EXPECT_TRUE(playlistEntries(*store, 4242).empty());
}

TEST(PlaylistEntryDisplay, FallsBackToTheLastPathComponent)
{
    struct Case {
        std::string title, path, expected;
    };
    // A title always wins over the path. A slash at the end is ignored, so "a/b/" gives "b", while
    // a path that is just the root gives "/" instead of empty text.
    const Case cases[] = {
        {"T", "/a/b.mp3", "T"},
        {"", "/Music/x/Song.mp3", "Song.mp3"},
        {"", "Song.mp3", "Song.mp3"},
        {"", "a/b/", "b"},
        {"", "", ""},
        {"", "/", "/"},
    };
    for (const auto& c : cases) {
        PlaylistEntry e;
        e.title = c.title;
        e.path = c.path;
        EXPECT_EQ(e.displayTitle(), c.expected) << c.path;
    }
}

TEST(PlaylistOriginWords, ReadBackAndUnknownWordsReadAsMac)
{
    // Goes through the full list of origins, so a new one added there without a word of its own
    // fails here.
    for (auto origin : allPlaylistOrigins())
        EXPECT_EQ(playlistOriginFromWord(playlistOriginWord(origin)), origin);
    // Origins are stored in the database as these words, so changing a spelling would make rows
    // already written read as computer. The next check shows that the letter case counts too.
    EXPECT_EQ(playlistOriginWord(PlaylistOrigin::musicApp), "musicApp");
    EXPECT_EQ(playlistOriginFromWord("MusicApp"), PlaylistOrigin::computer);
}
