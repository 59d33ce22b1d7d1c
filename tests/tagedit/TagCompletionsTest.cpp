/*
 * Checks the suggestions offered while tags are typed, and the year suggested for an album. They
 * are worked out from rows of artist, album artist, album, genre, year and song count, where the
 * count gives a value its weight. Most tests write these rows by hand; the last has a library
 * group its songs into them. Matching of typed text ignores case and accents, while the ranked
 * lists keep different spellings apart.
 */
#include "tagedit/TagCompletions.h"
#include "tagedit/TagEditQueries.h"

#include "store/LibraryStore.h"
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>

using namespace folvia;
using ::testing::ElementsAre;
using Row = TagCompletions::Row;

TEST(TagCompletions, NamesAreRankedBySongsThenCodePoints)
{
    // B has 3 songs, and the three names with 2 each follow in code point order, where capitals
    // come before small letters: Alder, Zenith, alder. Empty names are left out, even with 9
    // songs.
    const TagCompletions completions({
        {"A", "A", "Blue", "Rock", 1999, 5},
        {"B", "A", "Blue", "rock", 1999, 3},
        {"Zenith", "", "", "", std::nullopt, 2},
        {"alder", "", "Z", "", std::nullopt, 2},
        {"Alder", "", "", "Pop", std::nullopt, 2},
        {"", "", "", "", std::nullopt, 9},
    });
    // A counts once for a row where it is artist and album artist: 5 + 3.
    EXPECT_THAT(completions.artists(), ElementsAre("A", "B", "Alder", "Zenith", "alder"));
    // "Rock" and "rock" stay separate entries with 5 and 3 songs; they aren't added up.
    EXPECT_THAT(completions.genres(), ElementsAre("Rock", "rock", "Pop"));
    EXPECT_THAT(completions.albums(), ElementsAre("Blue", "Z"));
}

TEST(TagCompletions, AlbumsCompleteFromTheArtistsFirst)
{
    const TagCompletions completions({
        {"Ann", "", "Blue Harbour", "", 1969, 3},
        {"ann", "", "BLUE Hills", "", 1970, 1},
        {"Other", "", "Blue Moon", "", std::nullopt, 9},
        {"Other", "", "Blue Harbour Live", "", std::nullopt, 1},
        {"Other", "", "Ebb", "", std::nullopt, 1},
    });
    // With an artist given, the list holds only that artist's albums. The name matches in any
    // case.
    EXPECT_THAT(completions.albums("ANN"), ElementsAre("Blue Harbour", "BLUE Hills"));
    struct Case {
        std::string typed, artist;
        std::optional<std::string> expected;
    };
    // Ann's own "Blue Harbour" with 3 songs beats "Blue Moon" with 9. Only when none of her albums
    // can complete the text are all albums searched, as for "Blue Harbour" typed in full. Without
    // an artist the song count decides. Empty text completes to nothing.
    const std::vector<Case> cases = {
        {"bl", "Ann", "Blue Harbour"},
        {"blue h", "Ann", "Blue Harbour"},
        {"Blue Harbour", "Ann", "Blue Harbour Live"},  // never the album typed in full
        {"bl", "", "Blue Moon"},
        {"\u00E9", "", "Ebb"},
        {"", "Ann", std::nullopt},
        {"x", "Ann", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(completions.album(c.typed, c.artist), c.expected) << c.typed << " by " << c.artist;
}

TEST(TagCompletions, AnAlbumsYearIsTheMostCommonAndEarliest)
{
    // The first three rows are one album: case and outer white space don't matter, and the artist
    // may be in either field. 1970 and 1969 have 3 songs each, so the earlier wins. The 10 songs
    // without a year have no vote, and Bob's album of the same name is counted apart.
    const TagCompletions completions({
        {"Ann", "", "Blue Harbour", "", 1970, 3},
        {"Ann", "", " blue harbour ", "", 1969, 3},
        {"x", "ANN", "Blue Harbour", "", std::nullopt, 10},
        {"Bob", "", "Blue Harbour", "", 1990, 50},
    });
    EXPECT_EQ(completions.year("BLUE HARBOUR", "ann"), 1969);
    EXPECT_EQ(completions.year("Blue Harbour", "Bob"), 1990);
    EXPECT_EQ(completions.year("Blue Harbour", "Nobody"), std::nullopt);
    // Both an album and an artist are needed; with either one empty there is no year.
    EXPECT_EQ(completions.year("", "Ann"), std::nullopt);
    EXPECT_EQ(completions.year("Blue Harbour", ""), std::nullopt);
}

TEST(TagCompletions, MatchesIgnoreCaseAndDiacritics)
{
    struct Case {
        QString name, typed;
        // How many UTF-16 units of the name the typed text covers, or none if the name doesn't
        // begin with it. This can differ from the length typed: a separate accent makes it 8 for 7
        // letters.
        std::optional<qsizetype> end;
    };
    const std::vector<Case> cases = {
        {"Beyonc\u00E9", "beyonce", 7},
        {"Beyonce\u0301 Live", "beyonce", 8},  // the accent combining with the last letter is matched
        {"\u00C9mile", "em", 2},
        {"Emile", "\u00E9", 1},
        {"Emile", "x", std::nullopt},
        {"Em", "Emile", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagCompletions::matchEnd(c.name, c.typed), c.end) << c.name.toStdString() << " / " << c.typed.toStdString();
    EXPECT_EQ(TagCompletions::firstCompleting({"Abba", "Alder"}, "al"), "Alder");
    // A name already typed in full, in whatever case, is passed over for the next one that adds
    // something.
    EXPECT_EQ(TagCompletions::firstCompleting({"Al", "Alder"}, "AL"), "Alder");
    EXPECT_EQ(TagCompletions::firstCompleting({"Al"}, ""), std::nullopt);
}

TEST(TagCompletions, RowsComeGroupedFromTheLibrary)
{
    folvia::test::TempDir dir;
    LibraryStore store(dir / "support");
    int n = 0;
    // Four songs make three rows: the two from 1999 share one, the same album without a year has
    // its own, and so does B.
    for (auto [artist, album, year] : std::vector<std::tuple<std::string, std::string, std::optional<int>>>{
             {"A", "X", 1999}, {"A", "X", 1999}, {"A", "X", std::nullopt}, {"B", "", std::nullopt}}) {
        folvia::test::SongSpec spec;
        spec.title = "t" + std::to_string(n);
        spec.artist = artist;
        spec.album = album;
        spec.year = year;
        // The counter goes up here, after the title has used it, so each song has its own title
        // and audio ID.
        spec.audioID = "audio" + std::to_string(n++);
        store.insert(folvia::test::newTrack(spec), folvia::test::sourceFor("/s/" + spec.audioID));
    }
    auto rows = tagCompletionRows(store);
    // Sorted here so that the checks don't depend on the order in which the store returns its
    // groups.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.count > b.count || (a.count == b.count && a.artist < b.artist); });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].count, 2);
    EXPECT_EQ(rows[0].year, 1999);
    EXPECT_EQ(rows[1].artist, "A");
    EXPECT_EQ(rows[1].year, std::nullopt);
    EXPECT_EQ(rows[2].artist, "B");
}
