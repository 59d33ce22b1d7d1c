/*
 * Builds small libraries by hand and checks what the cleanup finders report about them: albums
 * split between artists, names spelled in several ways, and playlists that share a name. Songs and
 * playlists go into the store through the fixtures' helpers, and the finders are then run on that
 * same store. Several cases go on to dismiss, join or merge a finding and run the finder again to
 * see whether it is gone or has come back. Song titles are numbered in order of insertion within a
 * test, so expectations such as "Song 2" depend on the order of the put calls.
 */
#include "cleanup/Cleaner.h"
#include "cleanup/CleanupFinders.h"
#include "cleanup/CleanupQueries.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"
#include "store/StoreTestSupport.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace folvia::test {
namespace {

// A song of a finder's table: its names, whether it is part of a compilation, and the folder
// its source file lay in (none: no recorded source).
struct Song {
    std::string artist;
    std::string album;
    std::string albumArtist = "";
    bool compilation = false;
    // Songs that name no folder share this one, so two artists on one album count as coming from
    // the same folder unless a case says otherwise.
    std::optional<std::string> folder = "/in";
};

class Finders : public StoreFixture {
protected:
    // Inserts one song and returns its track id. The number in the title also goes into the source
    // path, so songs with equal names still have different sources.
    int64_t put(const Song& song)
    {
        SongSpec spec;
        spec.title = "Song " + std::to_string(++made_);
        spec.artist = song.artist;
        spec.album = song.album;
        spec.albumArtist = song.albumArtist;
        LibraryStore::NewTrack row = newTrack(spec);
        row.compilation = song.compilation;
        // The album artist wins, then "Various Artists" for a compilation, then the song's own
        // artist: {"Ann", "Mix", "", true} is grouped under "Various Artists", {"Ann", "Mix"}
        // under "Ann".
        row.groupArtist = !song.albumArtist.empty() ? song.albumArtist
                          : song.compilation        ? "Various Artists"
                                                    : song.artist;
        // The insert takes a source in any case, so a song without a folder gets one under "/none"
        // first and loses the row again just below.
        const int64_t id = store->insert(row, sourceFor(song.folder.value_or("/none") + "/" + spec.title + ".mp3"));
        if (!song.folder) {
            auto guard = store->lock();
            store->database().run("DELETE FROM sources WHERE track_id=?", {id});
        }
        return id;
    }
    void put(const Song& song, int times)
    {
        for (int i = 0; i < times; ++i)
            put(song);
    }
    // Runs on when a test replaces its store, so no title is used twice within a test.
    int made_ = 0;
};

// Keeps the finder's order, as in "Bob 3, Ann 2", so comparing the text checks the sorting of the
// artists as well as their counts.
std::string artistsOf(const SplitAlbum& split)
{
    std::string text;
    for (const SplitAlbum::Artist& artist : split.artists)
        text += (text.empty() ? "" : ", ") + artist.name + " " + std::to_string(artist.trackCount);
    return text;
}

TEST_F(Finders, SplitAlbums)
{
    struct Case {
        std::string name;
        // Each song is paired with the number of times it is put in.
        std::vector<std::pair<Song, int>> songs;
        std::optional<std::string> expected;  // "album: artists → suggestion"
    };
    // The "artistry" and comma cases use two folders so that a shared folder cannot be what joins
    // the artists; only the credit in the name can. In the "a guest" case both hold, and the
    // credited main artist is suggested rather than "Various Artists".
    const std::vector<Case> cases{
        {"a guest", {{{"Artist", "Gold"}, 9}, {{"Artist feat. Guest", "Gold"}, 1}}, "Gold: Artist 9, Artist feat. Guest 1 \u2192 Artist"},
        {"the guest's song has its own album artist",
         {{{"Artist", "Gold"}, 9}, {{"Artist feat. Guest", "Gold", "Artist feat. Guest"}, 1}},
         std::nullopt},
        {"two artists from one folder", {{{"Ann", "Mix"}, 2}, {{"Bob", "Mix"}, 3}}, "Mix: Bob 3, Ann 2 \u2192 Various Artists"},
        {"two artists from two folders", {{{"Ann", "Mix", "", false, "/a"}, 2}, {{"Bob", "Mix", "", false, "/b"}, 3}}, std::nullopt},
        {"an artist without a source", {{{"Ann", "Mix", "", false, std::nullopt}, 2}, {{"Bob", "Mix"}, 3}}, std::nullopt},
        {"a compilation", {{{"Ann", "Mix", "", true}, 2}, {{"Bob", "Mix", "", true}, 3}}, std::nullopt},
        {"spellings differing in capitals", {{{"A", "Album"}, 3}, {{"B", "ALBUM"}, 1}}, "Album: A 3, B 1 \u2192 Various Artists"},
        {"artistry credits nobody", {{{"Artist", "Gold", "", false, "/a"}, 2}, {{"Artistry", "Gold", "", false, "/b"}, 1}}, std::nullopt},
        {"a comma credits", {{{"Artist", "Gold", "", false, "/a"}, 2}, {{"Artist,Guest", "Gold", "", false, "/b"}, 1}}, "Gold: Artist 2, Artist,Guest 1 \u2192 Artist"},
        {"punctuation-only titles of two artists are not one album",
         {{{"Ann", "!!!"}, 2}, {{"Bob", "???"}, 2}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // A new store for each case keeps the songs of earlier cases, which reuse names such as
        // "Mix" and "Gold", out of the result.
        TempDir here;
        store = std::make_unique<LibraryStore>(here.path() / "Support");
        for (const auto& [song, times] : c.songs)
            put(song, times);
        const auto found = splitAlbums(*store);
        if (!c.expected) {
            EXPECT_TRUE(found.empty()) << c.name << ": " << (found.empty() ? "" : artistsOf(found.front()));
            continue;
        }
        // Stops the whole test on a mismatch, because the lines below index the first element.
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].album + ": " + artistsOf(found[0]) + " \u2192 " + found[0].suggested, *c.expected) << c.name;
        EXPECT_EQ(found[0].isCompilation, found[0].suggested == "Various Artists") << c.name;
    }
}

TEST_F(Finders, DismissedSplitAlbumComesBackWithANewArtist)
{
    put({"Ann", "Mix"}, 2);
    put({"Bob", "Mix"}, 1);
    auto found = splitAlbums(*store);
    ASSERT_EQ(found.size(), 1u);
    // The dismissal is kept under the id of the set with Ann and Bob. Once Cy joins, the set must
    // have an id that this dismissal does not cover.
    dismiss(*store, "split", {found[0].id()});
    EXPECT_TRUE(splitAlbums(*store).empty());
    put({"Cy", "Mix"}, 1);
    EXPECT_EQ(splitAlbums(*store).size(), 1u);
}

TEST_F(Finders, JoiningTakesEveryArtistsOwnSpelling)
{
    TempDir musicDir;
    MusicStore music;
    music.root = musicDir.path();
    Cleaner cleaner(*store, music);
    // Each track gets a real file at its store path below the music root, so the cleaner has
    // something on disk to work with. Two songs spell the album "Album" and one "ALBUM", which
    // gives the three fixed songs expected below.
    for (int64_t id : {put({"A", "Album"}), put({"A", "Album"}), put({"B", "ALBUM"})}) {
        const Track track = tracks(*store, "t.id=?", {id}).front();
        std::filesystem::create_directories((music.root / track.storePath).parent_path());
        writeFile(music.root / track.storePath, track.title);
    }
    auto found = splitAlbums(*store);
    ASSERT_EQ(found.size(), 1u);
    const Cleaner::Outcome outcome = cleaner.join(found[0], "Various Artists", true);
    EXPECT_EQ(outcome.fixed, 3) << "every artist's songs are taken, whatever the spelling";
    EXPECT_TRUE(splitAlbums(*store).empty());
    // A set ignores the order of the rules and how many share a scope; only the spellings covered
    // matter.
    std::set<std::string> scopes;
    for (const CleanupRule& rule : rules(*store))
        scopes.insert(rule.scope);
    EXPECT_EQ(scopes, (std::set<std::string>{"Album", "ALBUM"})) << "later imports of each spelling are fixed";
}

TEST_F(Finders, ArtistClustersCountSongsOnceAndListAlbums)
{
    put({"Quiet Harbors", "One"});
    put({"Quiet Harbors", "Two", "Quiet Harbors"});
    put({"The Quiet Harbors", ""}, 2);
    put({"Other", "Three", "The Quiet Harbors"});
    // Five albums put in backwards: the finder must sort them and list just the first four, while
    // the track count still says 5.
    for (const char* album : {"E", "D", "C", "B", "A"})
        put({"QUIET HARBORS", album});
    const auto clusters = artistClusters(*store);
    ASSERT_EQ(clusters.size(), 1u);
    const auto& spellings = clusters[0].spellings;
    ASSERT_EQ(spellings.size(), 3u);
    EXPECT_EQ(spellings[0].name, "QUIET HARBORS");
    EXPECT_EQ(spellings[0].trackCount, 5);
    EXPECT_EQ(spellings[0].albums, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(spellings[1].name, "The Quiet Harbors");
    EXPECT_EQ(spellings[1].trackCount, 3) << "two as artist, one as album artist";
    // The two songs with an empty album add to the count but not to the album list.
    EXPECT_EQ(spellings[1].albums, std::vector<std::string>{"Three"});
    EXPECT_EQ(spellings[2].name, "Quiet Harbors");
    EXPECT_EQ(spellings[2].trackCount, 2) << "a song with the name as artist and album artist counts once";
    // Artist clusters belong to no single artist; album clusters fill this field.
    EXPECT_FALSE(clusters[0].artist.has_value());
}

TEST_F(Finders, ArtistClustersAreTheSameFromRunToRun)
{
    put({"Greatest Hits Vol. \uFF12", "A"});
    put({"Greatest Hits Vol. 2", "A"});
    put({"Greatest Hit Vol. 2", "A"});
    const auto first = artistClusters(*store);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(artistClusters(*store), first);
}

TEST_F(Finders, AlbumClustersPerArtistAndTheirDismissals)
{
    // X mostly uses one spelling (3 to 1) and Y the other (2 to 1), so the leading spelling has to
    // be worked out per artist. Z has a single spelling and forms no cluster.
    put({"X", "Northern Lights"}, 3);
    put({"X", "Northern Lihgts"});
    put({"Y", "Northern Lights"});
    put({"Y", "Northern Lihgts"}, 2);
    put({"Z", "Only One"});
    auto clusters = albumClusters(*store);
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters[0].artist, "X");
    EXPECT_EQ(clusters[0].spellings[0].name, "Northern Lights");
    EXPECT_EQ(clusters[0].spellings[0].trackCount, 3);
    EXPECT_EQ(clusters[1].artist, "Y");
    EXPECT_EQ(clusters[1].spellings[0].name, "Northern Lihgts");
    // The key is the artist, \x1E, then the spellings separated by \x1F. As the artist is part of
    // it, Y's cluster of the same two spellings stays.
    dismiss(*store, "album", {"X\x1E" + std::string("Northern Lights\x1FNorthern Lihgts")});
    clusters = albumClusters(*store);
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].artist, "Y");
}

TEST_F(Finders, EmptyLibraryFindsNothing)
{
    EXPECT_TRUE(artistClusters(*store).empty());
    EXPECT_TRUE(albumClusters(*store).empty());
    EXPECT_TRUE(splitAlbums(*store).empty());
    EXPECT_TRUE(playlistTwins(*store).empty());
}

class Twins : public Finders {
protected:
    // The time of change is written directly, after the songs are added, so that which playlist is
    // newest depends on the given number and not on the clock.
    int64_t playlist(const std::string& name, const std::vector<int64_t>& songs, double modified)
    {
        const int64_t id = createPlaylist(*store, name, PlaylistOrigin::computer, std::nullopt, std::nullopt);
        addTracks(*store, songs, id, std::nullopt);
        auto guard = store->lock();
        store->database().run("UPDATE playlists SET modified=? WHERE id=?", {modified, id});
        return id;
    }
    // Adds an entry tied to no track: track_id is NULL and the text columns alone describe it. The
    // position is fixed, so a second call for the same playlist would use it again.
    void unmatched(int64_t playlist, const std::string& title)
    {
        auto guard = store->lock();
        store->database().run("INSERT INTO playlist_items (playlist_id, position, track_id, title, artist, duration, path) "
                              "VALUES (?, 500, NULL, ?, 'Gone', 100, '/gone.mp3')",
                              {playlist, title});
    }
    std::vector<std::string> titles(int64_t playlist)
    {
        std::vector<std::string> out;
        for (const PlaylistEntry& entry : playlistEntries(*store, playlist))
            out.push_back(entry.displayTitle());
        return out;
    }
};

TEST_F(Twins, NamesMatchWhateverTheirCaseAndTheBlanksAround)
{
    const int64_t a = put({"A", "X"}), b = put({"B", "X"});
    playlist("Road Trip", {a, b}, 100);
    playlist(" road trip\t", {a, b}, 200);
    // Two blanks inside the name are kept as a difference, so this one is no twin of "Road Trip".
    playlist("Road  Trip", {a}, 300);
    playlist("   ", {}, 1);
    // An ideographic space counts as blank too, so this name and the three plain spaces both trim
    // to nothing and match each other.
    playlist("\u3000", {}, 2);
    const auto twins = playlistTwins(*store);
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_EQ(twins[0].name, "   ");
    EXPECT_TRUE(twins[0].sameSongs) << "two empty playlists hold the same songs";
    // The set is named after the older playlist here, although the newer one is listed first.
    EXPECT_EQ(twins[1].name, "Road Trip");
    EXPECT_TRUE(twins[1].sameSongs);
    EXPECT_EQ(twins[1].playlists.front().name, " road trip\t") << "the most recently changed first";
}

TEST_F(Twins, OrderAndUnmatchedEntriesMakeThemDifferent)
{
    const int64_t a = put({"A", "X"}), b = put({"B", "X"});
    // Both hold the same two songs, but in reverse order, which is enough to make sameSongs false.
    playlist("Mix", {a, b}, 1);
    const int64_t second = playlist("mix", {b, a}, 2);
    ASSERT_EQ(playlistTwins(*store).size(), 1u);
    EXPECT_FALSE(playlistTwins(*store)[0].sameSongs);
    playlist("Other", {a}, 1);
    const int64_t withGone = playlist("OTHER", {a}, 2);
    unmatched(withGone, "Lost");
    const auto twins = playlistTwins(*store);
    ASSERT_EQ(twins.size(), 2u);
    // Both "Other" playlists hold the same track; the unmatched entry in one of them alone makes
    // the difference.
    EXPECT_FALSE(twins[1].sameSongs);
    dismiss(*store, "playlist", {twins[0].id()});
    ASSERT_EQ(playlistTwins(*store).size(), 1u);
    playlist("MIX", {}, 3);
    EXPECT_EQ(playlistTwins(*store).size(), 2u) << "a third twin makes a new set";
    (void)second;
}

TEST_F(Twins, MergingKeepsTheNewestAndAddsWhatItLacks)
{
    std::vector<int64_t> songs;
    for (const char* artist : {"A", "B", "C", "D"})
        songs.push_back(put({artist, "X"}));
    const int64_t kept = playlist("Mix", {songs[0], songs[1]}, 200);
    // Song 2 is in both playlists and must not be doubled. Songs 3 and 4 and the unmatched entry
    // are appended to the kept playlist in the order they have here.
    const int64_t other = playlist("mix", {songs[2], songs[1], songs[3]}, 100);
    unmatched(other, "Lost");
    mergePlaylists(*store, {kept, other});
    EXPECT_EQ(titles(kept), (std::vector<std::string>{"Song 1", "Song 2", "Song 3", "Song 4", "Lost"}));
    EXPECT_TRUE(playlistTwins(*store).empty());
    for (const PlaylistSummary& p : playlists(*store))
        EXPECT_NE(p.id, other);
}

TEST_F(Twins, AFailedMergeLeavesBothPlaylistsAsTheyWere)
{
    const int64_t a = put({"A", "X"}), b = put({"B", "X"});
    const int64_t kept = playlist("Mix", {a}, 200);
    const int64_t other = playlist("mix", {b}, 100);
    {
        auto guard = store->lock();
        // The trigger makes deleting any playlist fail, which breaks the merge partway. If Song 2
        // had already been copied into the kept playlist, that has to be undone, so each list is
        // checked for exactly its own song.
        store->database().execute("CREATE TRIGGER refuse BEFORE DELETE ON playlists BEGIN SELECT RAISE(ABORT, 'no'); END");
    }
    EXPECT_ANY_THROW(mergePlaylists(*store, {kept, other}));
    EXPECT_EQ(titles(kept), std::vector<std::string>{"Song 1"});
    EXPECT_EQ(titles(other), std::vector<std::string>{"Song 2"});
}

}
}
