/*
 * Exercises the read side of the library store: full-text search, statistics, artist, genre and
 * album summaries, and ordered track lists. Tests fill a fresh library through the fixture's add
 * helper, then compare what the store's queries return with complete expected lists, so both
 * membership and order are checked. Where a query's order is not the subject, the results are
 * sorted before comparing. The first test needs no library, since it checks only how typed text
 * becomes a match expression, which the search test after it then uses against real rows.
 */
#include "store/StoreTestSupport.h"

using namespace folvia;
using namespace folvia::test;

namespace {

using BrowsingTest = StoreFixture;

// Reducing songs to their titles lets one comparison cover both which songs came back and in what
// order, so titles within a test have to tell its songs apart.
std::vector<std::string> titles(const std::vector<Track>& songs)
{
    std::vector<std::string> list;
    for (const auto& s : songs)
        list.push_back(s.title);
    return list;
}

}

// Letters and digits form words and everything else separates them. Each word is quoted, so OR and
// NOT are searched as plain words instead of acting as query operators, and the star after the
// quote makes it a prefix. Input without a single word gives no expression at all, because an
// empty one could not be matched.
TEST(SearchTranslation, WordsBecomeQuotedPrefixTerms)
{
    struct Case {
        const char* search;
        std::optional<std::string> expression;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"!?,.\"' -", std::nullopt},
        {"beatles", "\"beatles\"*"},
        {"  Abbey   Road ", "\"Abbey\"* \"Road\"*"},
        {"don't", "\"don\"* \"t\"*"},
        {"\"quoted\" OR NOT", "\"quoted\"* \"OR\"* \"NOT\"*"},
        {"AC/DC", "\"AC\"* \"DC\"*"},
        {"Sigur Rós", "\"Sigur\"* \"Rós\"*"},
        {"Beyonce\xCC\x81 2", "\"Beyonce\xCC\x81\"* \"2\"*"},  // e with a combining acute stays one word
        {"東京事変", "\"東京事変\"*"},
        {"a*b", "\"a\"* \"b\"*"},
        {"col:umn", "\"col\"* \"umn\"*"},
        {"🎵 song", "\"song\"*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LibraryStore::ftsMatch(c.search), c.expression) << c.search;
}

// Every word must match, but each may do so in a different column: "BJÖRK post" finds one by
// artist and the other by album. Matching starts at the beginning of a word, so "beat" finds The
// Beatles and "eatles" does not. "NEAR(the beatles)" is three ordinary words, and no song has one
// starting with "near".
TEST_F(BrowsingTest, SearchMatchesWordPrefixesInAnyColumn)
{
    add({.title = "Come Together", .artist = "The Beatles", .album = "Abbey Road", .genre = "Rock"});
    add({.title = "Something", .artist = "The Beatles", .album = "Abbey Road", .genre = "Rock"});
    add({.title = "Hyperballad", .artist = "Björk", .album = "Post", .genre = "Electronic"});
    add({.title = "Ágætis byrjun", .artist = "Sigur Rós", .album = "Ágætis byrjun", .genre = "Post-Rock"});
    struct Case {
        const char* search;
        std::vector<std::string> titles;
    };
    // A search without words returns the whole library. The order is by artist with the article
    // counted, so The Beatles come after Sigur Rós here, unlike in the artist list.
    const std::vector<Case> cases = {
        {"", {"Hyperballad", "Ágætis byrjun", "Come Together", "Something"}},
        {"?!", {"Hyperballad", "Ágætis byrjun", "Come Together", "Something"}},
        {"beat", {"Come Together", "Something"}},
        {"abbey some", {"Something"}},
        {"bjork", {"Hyperballad"}},
        {"BJÖRK post", {"Hyperballad"}},
        {"agaetis", {}},  // æ is a letter of its own, not a diacritic
        {"agætis ros", {"Ágætis byrjun"}},
        {"post", {"Hyperballad", "Ágætis byrjun"}},
        {"rock", {"Ágætis byrjun", "Come Together", "Something"}},
        {"eatles", {}},
        {"\"the", {"Come Together", "Something"}},
        {"NEAR(the beatles)", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(store->allTracks(c.search)), c.titles) << c.search;
}

// The three numbers are song count, total size and the size of cloned songs alone: 100 + 50 + 7 =
// 157, of which 50 + 7 = 57 are cloned. An empty library gives zeros.
TEST_F(BrowsingTest, StatsCountsSizesAndClonedSizes)
{
    EXPECT_EQ(store->stats(), (LibraryStats{0, 0, 0}));
    add({.size = 100});
    add({.size = 50, .cloned = true});
    add({.size = 7, .cloned = true});
    EXPECT_EQ(store->stats(), (LibraryStats{3, 157, 57}));
}

// A leading "the" in any case is skipped for sorting but kept in the name shown, so The Beatles
// sort under B. "THE" alone has nothing after the article and Theatre merely begins with the same
// letters, so both stay under T. Digits compare as numbers, which puts 9 before 10.
TEST_F(BrowsingTest, ArtistsSortWithoutTheLeadingArticleAndByNumbers)
{
    for (const char* name : {"the Zombies", "Abba", "The Beatles", "THE", "Theatre", "Band 10", "band 9", "Cream"})
        add({.artist = name, .album = "X"});
    add({.artist = "Abba", .album = "Y"});
    add({.artist = "Abba", .album = "Y"});
    std::vector<std::string> names;
    for (const auto& a : store->artists(""))
        names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Abba", "band 9", "Band 10", "The Beatles", "Cream", "THE", "Theatre",
                                               "the Zombies"}));
    // Abba has one song on X and two on Y, which makes 2 albums and 3 songs.
    EXPECT_EQ(store->artists("").front(), (ArtistSummary{"Abba", 2, 3}));
    EXPECT_EQ(store->artists("cream"), (std::vector<ArtistSummary>{{"Cream", 1, 1}}));
}

// Songs with an empty genre and songs literally tagged "No Genre" fall into one group, hence its
// count of 2. The search narrows the songs before they are grouped: "other" matches one title, so
// Rock drops from 2 to 1.
TEST_F(BrowsingTest, GenresCountEmptyGenresAsNoGenre)
{
    add({.genre = "Rock"});
    add({.genre = ""});
    add({.genre = "No Genre"});
    add({.genre = "ambient"});
    add({.title = "Other", .genre = "Rock"});
    EXPECT_EQ(store->genres(""), (std::vector<GenreSummary>{{"ambient", 1}, {"No Genre", 2}, {"Rock", 2}}));
    EXPECT_EQ(store->genres("other"), (std::vector<GenreSummary>{{"Rock", 1}}));
}

TEST_F(BrowsingTest, AlbumsSummariseAndFilter)
{
    // The three songs of One differ in every summarised field, and the first added is neither the
    // newest nor the first by path, so a summary that simply took the first row would fail.
    add({.artist = "A", .album = "One", .genre = "", .year = 1999, .duration = 10, .format = "MP3", .size = 1, .dateAdded = 100, .storePath = "A/One/2.mp3"});
    add({.artist = "A", .album = "One", .genre = "Pop", .year = 2001, .duration = 20, .format = "AAC", .size = 2, .dateAdded = 300, .storePath = "A/One/1.m4a"});
    add({.artist = "A", .album = "One", .genre = "Pop", .duration = 5, .format = "", .size = 4, .dateAdded = 200, .storePath = "A/One/3"});
    add({.artist = "B", .album = "Two", .genre = "Jazz", .format = "FLAC", .storePath = "B/Two/1.flac"});
    auto all = store->albums(AlbumFilter::all(), "");
    // Sorting by id fixes the positions that the checks below index into.
    std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.id() < y.id(); });
    ASSERT_EQ(all.size(), 2u);
    const AlbumSummary& one = all[0];
    EXPECT_EQ(one.artist, "A");
    EXPECT_EQ(one.title, "One");
    // The latest year wins, and a song without one does not disturb it.
    EXPECT_EQ(one.year, 2001);
    EXPECT_EQ(one.trackCount, 3);
    EXPECT_EQ(one.duration, 35);
    EXPECT_EQ(one.size, 7);
    // Formats are listed once each in alphabetical order, and the song with an empty format adds
    // nothing, not even a stray comma.
    EXPECT_EQ(one.formats, "AAC, MP3");
    EXPECT_EQ(one.dateAdded, dateFromSeconds(300));
    // The art comes from the song whose path sorts first, here 1.m4a, although 2.mp3 was added
    // before it.
    EXPECT_EQ(one.artPath, "A/One/1.m4a");
    EXPECT_EQ(all[1].year, std::nullopt);

    // Puts the song count beside the title because a filter also limits which songs of an album
    // are counted: One has three songs, but only two under Pop and one under No Genre.
    auto idsOf = [&](const AlbumFilter& filter, const std::string& search) {
        std::vector<std::string> ids;
        for (const auto& a : store->albums(filter, search))
            ids.push_back(a.title + ":" + std::to_string(a.trackCount));
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(idsOf(AlbumFilter::artist("B"), ""), (std::vector<std::string>{"Two:1"}));
    EXPECT_EQ(idsOf(AlbumFilter::genre("No Genre"), ""), (std::vector<std::string>{"One:1"}));
    EXPECT_EQ(idsOf(AlbumFilter::genre("Pop"), ""), (std::vector<std::string>{"One:2"}));
    EXPECT_EQ(idsOf(AlbumFilter::all(), "jazz"), (std::vector<std::string>{"Two:1"}));
    // Filter and search both have to hold. "jazz" matches only a song by B, so nothing is left for
    // A.
    EXPECT_EQ(idsOf(AlbumFilter::artist("A"), "jazz"), (std::vector<std::string>{}));
}

// A missing disc counts as disc 1 and a missing track comes before track 1. That is why "b no
// track" on disc 1 precedes "nodisc t1", and equal positions fall back to the title. Without an
// album given, albums are ordered first, so W's track 9 leads everything on X.
TEST_F(BrowsingTest, TracksOfAnArtistAndAlbumInDiscAndTrackOrder)
{
    add({.title = "d2t1", .artist = "A", .album = "X", .track = 1, .disc = 2});
    add({.title = "d1t2", .artist = "A", .album = "X", .track = 2, .disc = 1});
    add({.title = "nodisc t1", .artist = "A", .album = "X", .track = 1});
    add({.title = "b no track", .artist = "A", .album = "X", .disc = 1});
    add({.title = "a no track", .artist = "A", .album = "X"});
    add({.title = "other album", .artist = "A", .album = "W", .track = 9});
    add({.title = "other artist", .artist = "B", .album = "X"});
    EXPECT_EQ(titles(store->tracks("A", std::string("X"), "")),
              (std::vector<std::string>{"a no track", "b no track", "nodisc t1", "d1t2", "d2t1"}));
    EXPECT_EQ(titles(store->tracks("A", std::nullopt, "")).front(), "other album");
    EXPECT_EQ(titles(store->tracks("A", std::nullopt, "nodisc")), (std::vector<std::string>{"nodisc t1"}));
    EXPECT_TRUE(store->tracks("C", std::nullopt, "").empty());
}

// Asks for 1201 songs in reverse, then one of them again and one id that does not exist. Of the
// 1203 ids, 1202 songs come back: the repeated one appears twice and the unknown one is dropped
// without leaving a gap.
TEST_F(BrowsingTest, TracksByIdKeepTheGivenOrderAcrossSlices)
{
    std::vector<int64_t> ids;
    {
        // The store's lock is held while its database is used directly, and the scope releases it
        // before the checks. One transaction spares a commit for each of the 1201 inserts.
        auto guard = store->lock();
        store->database().transaction([&] {
            for (int i = 0; i < 1201; ++i)
                ids.push_back(store->insert(newTrack({.title = std::to_string(i)}), sourceFor("/" + std::to_string(i))));
        });
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 1201);
    std::vector<int64_t> wanted(ids.rbegin(), ids.rend());
    wanted.push_back(ids[3]);
    wanted.push_back(999999);
    auto songs = store->tracks(wanted);
    ASSERT_EQ(songs.size(), 1202u);
    EXPECT_EQ(songs.front().id, ids.back());
    // Index 1200 is the last of the reversed ids, so it holds the first song inserted.
    EXPECT_EQ(songs[1200].id, ids.front());
    EXPECT_EQ(songs.back().id, ids[3]);
    EXPECT_TRUE(store->tracks(std::vector<int64_t>{}).empty());
}

// Within an artist, songs without an album come before those with one, so w precedes x and y. A
// search in the list of songs without an album cannot bring in y, which belongs to Q.
TEST_F(BrowsingTest, AllTracksAndTracksWithoutAlbum)
{
    add({.title = "z", .artist = "B", .album = ""});
    add({.title = "y", .artist = "A", .album = "Q", .track = 2});
    add({.title = "x", .artist = "A", .album = "Q", .track = 1});
    add({.title = "w", .artist = "A", .album = ""});
    EXPECT_EQ(titles(store->allTracks("")), (std::vector<std::string>{"w", "x", "y", "z"}));
    EXPECT_EQ(titles(store->tracksWithoutAlbum("")), (std::vector<std::string>{"w", "z"}));
    EXPECT_EQ(titles(store->tracksWithoutAlbum("z")), (std::vector<std::string>{"z"}));
    EXPECT_TRUE(store->tracksWithoutAlbum("y").empty());
}

// Both pairs of artist and album run together as "abc", so they stay apart only if the two names
// are compared separately. The adds alternate between the albums, so grouping cannot rely on an
// album's songs being neighbours.
TEST_F(BrowsingTest, AlbumsGatherSongsAddedAtDifferentTimes)
{
    add({.artist = "ab", .album = "c", .storePath = "1"});
    add({.artist = "a", .album = "bc", .storePath = "2"});
    add({.artist = "ab", .album = "c", .storePath = "0"});
    add({.artist = "a", .album = "bc", .storePath = "3"});
    add({.artist = "ab", .album = "c", .storePath = "4"});
    std::vector<std::string> summaries;
    for (const auto& a : store->albums(AlbumFilter::all(), ""))
        summaries.push_back(a.artist + "|" + a.title + "|" + std::to_string(a.trackCount) + "|" + a.artPath);
    // The letter b sorts before the bar in byte order, which puts "ab|c" ahead of "a|bc".
    std::sort(summaries.begin(), summaries.end());
    EXPECT_EQ(summaries, (std::vector<std::string>{"ab|c|3|0", "a|bc|2|2"}));
}
