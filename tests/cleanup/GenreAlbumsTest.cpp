/*
 * Fills a store with songs and checks which albums genreAlbums reports for their genres, which
 * genre a report proposes, and what setGenre writes. The tests insert through songs() and look an
 * album up through finding(), which queries the store anew on each call, so songs or dismissals
 * added between two lookups show how the answer moves. An empty finding means the album isn't
 * reported. A clear winner comes with the text of its reason, while suggested() names a genre even
 * where there is no winner.
 */
#include "cleanup/CleanupQueries.h"
#include "store/StoreTestSupport.h"

#include <gmock/gmock.h>

namespace folvia::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class GenreAlbumsTest : public StoreFixture {
protected:
    // `count` songs of one album and genre.
    void songs(int count, const std::string& album, const std::string& genre, const std::string& artist = "Artist A",
               bool compilation = false, const std::string& groupArtist = "")
    {
        for (int i = 0; i < count; ++i) {
            SongSpec spec;
            // The number runs on across calls, so no two songs of a test share a title or track
            // number, even when they go into the same album.
            spec.title = "Song " + std::to_string(++number);
            spec.artist = artist;
            spec.album = album;
            spec.genre = genre;
            spec.groupArtist = groupArtist;
            spec.track = number;
            auto row = newTrack(spec);
            row.compilation = compilation;
            store->insert(row, sourceFor("/in/" + row.storePath));
        }
    }

    // Matches on the album title alone and ignores the artist, so albums of different artists need
    // different titles within a test. The match is copied into the result and outlives the list it
    // came from.
    std::optional<GenreAlbum> finding(const std::string& album)
    {
        for (GenreAlbum& found : genreAlbums(*store))
            if (found.album == album)
                return found;
        return std::nullopt;
    }

    int number = 0;
};

TEST_F(GenreAlbumsTest, ClearWinnersAndTheirReasons)
{
    // Nine songs agree and one has no genre. The empty one doesn't vote against Rock, and the
    // reason counts only the songs that have a genre: 9, not 10. With a single such song, as in
    // "Two", the wording drops the number.
    songs(9, "Nine", "Rock");
    songs(1, "Nine", "");
    songs(1, "Two", "Rock");
    songs(1, "Two", "");
    // A numeric ID3 code counts as the genre it stands for, so Rock and 17 don't compete. "Codes"
    // holds two spellings of the code, and the reason names both, "(17)" before "17" although 17
    // was inserted first.
    songs(3, "Coded", "Rock");
    songs(1, "Coded", "17");
    songs(1, "Codes", "17");
    songs(1, "Codes", "(17)");
    songs(1, "Codes", "Rock");

    auto nine = finding("Nine").value();
    EXPECT_EQ(nine.kind(), GenreAlbum::Kind::mixed);
    EXPECT_TRUE(nine.hasBareSongs());
    EXPECT_EQ(nine.clearWinner(), (GenreAlbum::Winner{"Rock", "the album's other 9 songs"}));
    EXPECT_EQ(finding("Two")->clearWinner(), (GenreAlbum::Winner{"Rock", "the album's other song"}));
    EXPECT_EQ(finding("Coded")->clearWinner(), (GenreAlbum::Winner{"Rock", "\u201C17\u201D is ID3's number for Rock"}));
    EXPECT_EQ(finding("Codes")->clearWinner(),
              (GenreAlbum::Winner{"Rock", "\u201C(17)\u201D, \u201C17\u201D is ID3's number for Rock"}));
}

TEST_F(GenreAlbumsTest, MixedGenresSuggestTheMostUsedAndHaveNoWinner)
{
    // A majority isn't a winner: 3 Rock against 2 Pop gives only a suggestion. For "Tie", at 2
    // against 2, the artist's other albums hold 3 Rock songs and 2 + 5 = 7 Pop songs, so Pop is
    // suggested.
    songs(3, "Mixed", "Rock");
    songs(2, "Mixed", "Pop");
    songs(2, "Tie", "Rock");
    songs(2, "Tie", "Pop");
    songs(5, "Elsewhere", "Pop");
    auto mixed = finding("Mixed").value();
    EXPECT_EQ(mixed.clearWinner(), std::nullopt);
    EXPECT_EQ(mixed.suggested(), "Rock");
    // On equal counts the genre the artist uses more on other albums.
    EXPECT_EQ(finding("Tie")->suggested(), "Pop");
    // A GenreCount holds the genre, its songs and the number of albums they are on, which is 1
    // here because genres() looks at this album alone.
    EXPECT_THAT(finding("Tie")->genres(),
                ElementsAre(GenreAlbum::GenreCount{"Pop", 2, 1}, GenreAlbum::GenreCount{"Rock", 2, 1}));
    // One genre and no song without one leaves nothing to report.
    EXPECT_EQ(finding("Elsewhere"), std::nullopt);
}

TEST_F(GenreAlbumsTest, BareAlbumsGoByTheArtistsOtherAlbums)
{
    // No song here has a genre, so the answer comes from the artist's other albums: 2 + 2 + 2 = 6
    // Jazz songs on 3 albums. As those agree, Jazz wins.
    songs(4, "Bare", "");
    songs(2, "J1", "Jazz");
    songs(2, "J2", "Jazz");
    songs(2, "J3", "Jazz");
    auto bare = finding("Bare").value();
    EXPECT_EQ(bare.kind(), GenreAlbum::Kind::bare);
    EXPECT_THAT(bare.artistGenres, ElementsAre(GenreAlbum::GenreCount{"Jazz", 6, 3}));
    EXPECT_EQ(bare.clearWinner(), (GenreAlbum::Winner{"Jazz", "all 3 other albums by Artist A"}));

    songs(1, "Lone", "", "Artist B");
    songs(2, "B1", "Jazz", "Artist B");
    EXPECT_EQ(finding("Lone")->clearWinner(), (GenreAlbum::Winner{"Jazz", "another album by Artist B"}));

    // One Blues song on another album is enough to rule out a winner, but 3 Jazz against 1 Blues
    // still gives a suggestion.
    songs(1, "Torn", "", "Artist C");
    songs(3, "C1", "Jazz", "Artist C");
    songs(1, "C2", "Blues", "Artist C");
    auto torn = finding("Torn").value();
    EXPECT_EQ(torn.clearWinner(), std::nullopt);
    EXPECT_EQ(torn.suggested(), "Jazz");
}

TEST_F(GenreAlbumsTest, CompilationsAndAlbumsOfSeveralArtists)
{
    // Differing genres are normal on a compilation, so Rock and Pop alone aren't reported. The
    // song without a genre added next is what brings the album up.
    songs(2, "Comp", "Rock", "Artist A", true, "Various Artists");
    songs(1, "Comp", "Pop", "Artist B", true, "Various Artists");
    EXPECT_EQ(finding("Comp"), std::nullopt);
    songs(1, "Comp", "", "Artist C", true, "Various Artists");
    auto comp = finding("Comp").value();
    EXPECT_TRUE(comp.isCompilation);

    // The compilation flag is off here, but two track artists under one group artist make the
    // album count as a compilation all the same.
    songs(1, "Duo", "Rock", "Artist D", false, "Artist D");
    songs(1, "Duo", "Pop", "Artist E", false, "Artist D");
    EXPECT_EQ(finding("Duo"), std::nullopt);
    songs(1, "Duo", "", "Artist E", false, "Artist D");
    EXPECT_TRUE(finding("Duo")->isCompilation);

    // A bare compilation gets no winner from its artists' other albums; its artists' genres are
    // counted, "Various Artists" brings nothing in.
    songs(2, "BareComp", "", "Artist F", true, "Various Artists");
    songs(2, "F1", "Jazz", "Artist F");
    auto bareComp = finding("BareComp").value();
    EXPECT_EQ(bareComp.clearWinner(), std::nullopt);
    EXPECT_EQ(bareComp.suggested(), "Jazz");
    EXPECT_THAT(bareComp.artistGenres, ElementsAre(GenreAlbum::GenreCount{"Jazz", 2, 1}));
}

TEST_F(GenreAlbumsTest, DismissalHidesAMixedAlbumUntilItsGenresChange)
{
    songs(2, "Mixed", "Rock");
    songs(1, "Mixed", "Pop");
    songs(1, "Holey", "Rock");
    songs(1, "Holey", "");
    const std::string mixedKey = finding("Mixed")->dismissKey();
    // The key joins artist, album and the sorted genres: Pop stands before Rock although Rock came
    // first and has more songs. Adding Jazz later yields another key, so the stored dismissal no
    // longer fits.
    EXPECT_EQ(mixedKey, "Artist A\x1FMixed\x1EPop\x1FRock");
    {
        auto locked = store->locked();
        locked.db.run("INSERT INTO cleanup_dismissed (kind, key) VALUES ('genre', ?), ('genre', ?)",
                      {mixedKey, finding("Holey")->dismissKey()});
    }
    EXPECT_EQ(finding("Mixed"), std::nullopt);
    // A dismissal doesn't hide an album that has songs without a genre, even with its own key
    // stored.
    EXPECT_TRUE(finding("Holey").has_value());
    songs(1, "Mixed", "Jazz");
    EXPECT_TRUE(finding("Mixed").has_value());
}

TEST_F(GenreAlbumsTest, SongsWithoutAnAlbumAreOneAlbum)
{
    songs(1, "", "Rock");
    songs(1, "", "");
    auto none = finding("").value();
    EXPECT_EQ(none.songs.size(), 2u);
    EXPECT_EQ(none.groupArtist, "Artist A");
}

TEST_F(GenreAlbumsTest, SetGenreIsAllOrNothing)
{
    songs(2, "Mixed", "Rock");
    songs(1, "Mixed", "Pop");
    auto mixed = finding("Mixed").value();
    std::vector<int64_t> ids;
    for (const auto& song : mixed.songs)
        ids.push_back(song.id);
    {
        auto locked = store->locked();
        // Only the Pop song refuses Jazz; the two Rock songs would accept it. Finding the album
        // unchanged afterwards therefore shows that their updates were undone too. Blues doesn't
        // meet the trigger's condition and goes through.
        locked.db.execute("CREATE TRIGGER refuse BEFORE UPDATE ON tracks WHEN new.genre = 'Jazz' AND old.genre = 'Pop' "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    EXPECT_THROW(setGenre(*store, ids, "Jazz"), SQLiteError);
    EXPECT_EQ(finding("Mixed"), mixed);
    setGenre(*store, ids, "Blues");
    // An id that no song has is passed over without an error.
    setGenre(*store, {999999}, "Blues");
    EXPECT_EQ(finding("Mixed"), std::nullopt);
    EXPECT_THAT(allGenres(*store), ElementsAre("Blues"));
}

}
}
