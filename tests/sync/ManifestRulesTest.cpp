/*
 * Checks how rules choose songs from a library, how edits to the rules drop entries that change
 * nothing, and how the library orders its tree. Libraries are built in memory from the song()
 * helper. Rules, playlists and favorites refer to songs by audio ID, while the expected results
 * use the numeric ids, so two copies of the same audio can be told apart.
 */
#include "sync/ManifestRules.h"

#include <gtest/gtest.h>

namespace folvia {
namespace {

using Song = ManifestLibrary::Song;

// The artist is used twice, for the song and for its album key, so a song made here always belongs
// to an album of its own artist.
Song song(int64_t id, std::string audioID, std::string artist, std::string album, std::string title = "T",
          std::optional<int> disc = std::nullopt, std::optional<int> track = std::nullopt, int64_t size = 10)
{
    return Song{id, std::move(audioID), std::move(title), artist, AlbumKey{artist, std::move(album)}, track, disc, size};
}

// Keeps the order of the songs, so comparisons check order as well as membership.
std::vector<int64_t> ids(const std::vector<Song>& songs)
{
    std::vector<int64_t> result;
    for (const auto& s : songs)
        result.push_back(s.id);
    return result;
}

// Ann: Blue (1, 2), Red (3); Bob: Green (4)
ManifestLibrary sample(std::vector<ManifestLibrary::Playlist> playlists = {}, std::set<std::string> favorites = {})
{
    return ManifestLibrary({song(1, "a1", "Ann", "Blue", "One", 1, 1), song(2, "a2", "Ann", "Blue", "Two", 1, 2),
                            song(3, "a3", "Ann", "Red"), song(4, "b1", "Bob", "Green")},
                           std::move(playlists), std::move(favorites));
}

TEST(ManifestRules, TheMostParticularRuleDecides)
{
    // Playlist P holds song 2 (a2) and the favorites hold song 1 (a1). Neither has an effect until
    // a case's rules switch it on.
    const auto library = sample({{"P", "Mix", {"a2"}}}, {"a1"});
    struct Case {
        std::string name;
        ManifestRules rules;
        std::vector<int64_t> chosen;
    };
    ManifestRules everything{.everything = true};
    // From the weakest to the strongest: everything, artist, album, song, then playlists and
    // favorites. In "album back in", everything gives 1 to 4, Ann's false takes out 1, 2 and 3,
    // and Red's true brings back 3, leaving {3, 4}. In the playlist case the song rule takes out
    // 2, but P puts it back.
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"everything", everything, {1, 2, 3, 4}},
        {"artist out", {.everything = true, .artists = {{"Ann", false}}}, {4}},
        {"album back in", {.everything = true, .artists = {{"Ann", false}}, .albums = {{{"Ann", "Red"}, true}}}, {3, 4}},
        {"song out of an album in", {.albums = {{{"Ann", "Blue"}, true}}, .songs = {{"a2", false}}}, {1}},
        {"a ticked playlist wins over a song rule",
         {.albums = {{{"Ann", "Blue"}, true}}, .songs = {{"a2", false}}, .playlists = {"P"}},
         {1, 2}},
        {"favorites on", {.songs = {{"a1", false}}, .favorites = true}, {1}},
        {"favorites off", {.songs = {{"a1", false}}}, {}},
        {"unknown names change nothing",
         {.artists = {{"Zed", true}}, .albums = {{{"Zed", "Q"}, true}}, .songs = {{"zz", true}}, .playlists = {"nope"}},
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(c.rules.chosen(library)), c.chosen) << c.name;
    EXPECT_EQ(ManifestRules{}.totals(library), ManifestRules::Totals{});
    // Artists, albums, songs and size: Ann and Bob, then Blue, Red and Green, then four songs of
    // the default size 10, which makes 40.
    EXPECT_EQ(everything.totals(library), (ManifestRules::Totals{2, 3, 4, 40}));
}

TEST(ManifestRules, OneSongRuleCoversEveryCopyOfItsAudio)
{
    // Both songs have the audio ID "x" but differ in album and size, so the totals show whether
    // copies are counted one by one.
    const ManifestLibrary library({song(1, "x", "Ann", "Blue", "T", {}, {}, 5), song(2, "x", "Ann", "Live", "T", {}, {}, 7)},
                                  {}, {});
    const ManifestRules rules{.songs = {{"x", true}}};
    EXPECT_EQ(ids(rules.chosen(library)), (std::vector<int64_t>{1, 2}));
    // Two albums and two songs, with a size of 5 + 7 = 12: shared audio isn't merged.
    EXPECT_EQ(rules.totals(library), (ManifestRules::Totals{1, 2, 2, 12}));
}

TEST(ManifestRules, TickingKeepsTheRulesMinimal)
{
    const auto library = sample();
    const auto& ann = library.artists[0];
    // Blue and a3 are Ann's and in the library. "Gone" is an album of hers that the library lacks,
    // and b1 is Bob's, so setting Ann must leave both alone.
    ManifestRules rules{.everything = true,
                        .albums = {{{"Ann", "Blue"}, false}, {{"Ann", "Gone"}, true}},
                        .songs = {{"a3", false}, {"b1", false}}};
    rules.setArtist(ann, true);
    // The value equals everything: no artist entry, and the tree's album and song rules go;
    // the album the tree doesn't list stays.
    EXPECT_EQ(rules.artists, (std::map<std::string, bool>{}));
    EXPECT_EQ(rules.albums, (std::map<AlbumKey, bool>{{{"Ann", "Gone"}, true}}));
    EXPECT_EQ(rules.songs, (std::map<std::string, bool>{{"b1", false}}));

    // false differs from everything, so this time an artist entry has to be stored.
    rules.setArtist(ann, false);
    EXPECT_EQ(rules.artists, (std::map<std::string, bool>{{"Ann", false}}));
    rules.setAlbum(ann.albums[0], false);  // equals the artist setting
    EXPECT_FALSE(rules.albums.contains(AlbumKey{"Ann", "Blue"}));
    // true differs from Ann's false, so the album gets an entry, and the two song steps below are
    // measured against it.
    rules.setAlbum(ann.albums[0], true);
    EXPECT_TRUE(rules.albums.at(AlbumKey{"Ann", "Blue"}));
    rules.setSong(ann.albums[0].songs[0], true);  // its album is in already
    EXPECT_FALSE(rules.songs.contains("a1"));
    rules.setSong(ann.albums[0].songs[0], false);
    EXPECT_FALSE(rules.songs.at("a1"));
}

TEST(ManifestLibrary, BuildsTheTreeInDisplayOrder)
{
    // Songs 2 and 4 share disc 1, track 2, so only their titles "a" and "b" separate them. Song 1
    // has track 1 but is on disc 2, so it follows both. "album 2" before "Tunes" shows that case
    // is ignored, as capitals come first in byte order.
    const ManifestLibrary library({song(1, "1", "bob", "Z", "b", 2, 1), song(2, "2", "bob", "Z", "a", 1, 2),
                                   song(3, "3", "bob", "Z", "c"), song(4, "4", "bob", "Z", "b", 1, 2),
                                   song(5, "5", "Ann", ""), song(6, "6", "Ann", "Tunes"), song(7, "7", "Ann", "album 10"),
                                   song(8, "8", "Ann", "album 2")},
                                  {{"u2", "zeta", {}}, {"u1", "Alpha", {}}}, {});
    ASSERT_EQ(library.artists.size(), 2u);
    EXPECT_EQ(library.artists[0].name, "Ann");
    std::vector<std::string> albums;
    for (const auto& album : library.artists[0].albums)
        albums.push_back(album.key.title);
    // An empty title sorts as "Unknown Album"; digits by their value.
    EXPECT_EQ(albums, (std::vector<std::string>{"album 2", "album 10", "Tunes", ""}));
    // No numbers first, then disc, track, title.
    EXPECT_EQ(ids(library.artists[1].albums[0].songs), (std::vector<int64_t>{3, 2, 4, 1}));
    EXPECT_EQ(library.artists[0].songCount(), 4);
    EXPECT_EQ(library.songs().size(), 8u);
    // songs() follows the tree rather than the input: song 8 was given last but is in "album 2",
    // the first album of the first artist.
    EXPECT_EQ(library.songs().front().id, 8);
    EXPECT_EQ(library.playlists[0].name, "Alpha");
}

TEST(AlbumKey, StoredForm)
{
    struct Case {
        std::string text;
        std::optional<AlbumKey> key;
    };
    // The first 0x1f byte parts artist from title, and a later one stays in the title. Without
    // that byte there is no key, but the byte alone gives a valid key with two empty names.
    const std::vector<Case> cases{
        {"A\x1fT", AlbumKey{"A", "T"}},
        {"A\x1fT\x1fU", AlbumKey{"A", "T\x1fU"}},
        {"no separator", std::nullopt},
        {"\x1f", AlbumKey{"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AlbumKey::fromStored(c.text), c.key) << c.text;
    EXPECT_EQ((AlbumKey{"A", "T"}).stored(), "A\x1fT");
}

}
}
