/*
 * Checks the queries that upkeep uses to find incomplete songs and complete them. Songs go
 * straight into the store, without audio files, and tag values are made up here and passed to
 * fillGaps, which may fill an empty field but never replace a filled one.
 */
#include "app/UpkeepQueries.h"
#include "audiofiles/AudioTags.h"
#include "store/StoreTestSupport.h"

#include <algorithm>

using namespace folvia;
using namespace folvia::test;

namespace {

using UpkeepQueriesTest = StoreFixture;

}

TEST_F(UpkeepQueriesTest, ID3v22GapsAreFoundAndFilledWithoutOverwriting)
{
    // An upper-case extension counts as an MP3. This row still lacks its year.
    int64_t upper = add({.track = 4, .storePath = "A/song.MP3"});
    add({.track = 1, .year = 2000, .storePath = "A/full.mp3"});
    add({.storePath = "A/song.m4a"});
    int64_t noGenre = add({.genre = "", .track = 1, .year = 2000, .storePath = "A/nogenre.mp3"});
    auto gaps = mp3sWithGaps(*store);
    // Sorted so that the test doesn't depend on the order the query returns.
    std::sort(gaps.begin(), gaps.end());
    EXPECT_EQ(gaps, (std::vector<std::pair<int64_t, std::string>>{{upper, "A/song.MP3"}, {noGenre, "A/nogenre.mp3"}}));

    AudioTags tags;
    tags.trackNumber = 7;
    tags.discNumber = 2;
    tags.year = 1999;
    tags.genre = "";
    fillGaps(*store, upper, tags);
    auto song = store->tracks(std::vector<int64_t>{upper}).at(0);
    // The row's 4 wins over the offered 7, the empty disc and year take 2 and 1999, and the empty
    // genre offered leaves "Rock" alone.
    EXPECT_EQ(song.trackNumber, 4);
    EXPECT_EQ(song.discNumber, 2);
    EXPECT_EQ(song.year, 1999);
    EXPECT_EQ(song.genre, "Rock");

    tags.genre = "Trip-Hop";
    fillGaps(*store, noGenre, tags);
    EXPECT_EQ(store->tracks(std::vector<int64_t>{noGenre}).at(0).genre, "Trip-Hop");
    EXPECT_EQ(store->tracks(std::vector<int64_t>{noGenre}).at(0).year, 2000);
    // The genre just filled in is found by a search, here by part of it in lower case.
    EXPECT_EQ(store->allTracks("trip").size(), 1u);
    tags.genre = "";
    int64_t empty = add({.genre = "", .storePath = "B/x.mp3"});
    fillGaps(*store, empty, tags);
    EXPECT_EQ(store->tracks(std::vector<int64_t>{empty}).at(0).genre, "");
}

TEST_F(UpkeepQueriesTest, AnEmptyFileDigestReadsAsAbsent)
{
    int64_t id = add({});
    EXPECT_EQ(store->tracks(std::vector<int64_t>{id}).at(0).fileMD5, std::nullopt);
    EXPECT_EQ(tracksWithoutFileMD5(*store).size(), 0u);  // '' is not NULL
    {
        auto guard = store->lock();
        store->database().run("UPDATE tracks SET file_md5 = NULL");
    }
    EXPECT_EQ(tracksWithoutFileMD5(*store), (std::vector<std::pair<int64_t, std::string>>{
                                                {id, store->tracks(std::vector<int64_t>{id}).at(0).storePath}}));
}
