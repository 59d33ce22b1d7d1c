/*
 * Runs track queries with hand-written SQL conditions against the fixture's store and checks which
 * songs come back. A test adds songs through the fixture, sometimes edits a row directly with SQL,
 * then reads through tracks, trackWithID or compilation. The cases cover value binding, NULL
 * handling and the error for a bad column.
 */
#include "cleanup/CleanupFixture.h"
#include "cleanup/CleanupQueries.h"

#include <gmock/gmock.h>

namespace folvia::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Values = SQLiteDatabase::Values;

class TrackQueryTest : public CleanupFixture {
protected:
    std::vector<std::string> titles(const std::string& condition, const Values& values)
    {
        std::vector<std::string> found;
        for (const Track& t : tracks(*store, condition, values))
            found.push_back(t.title);
        return found;
    }
};

TEST_F(TrackQueryTest, EveryConditionOnAnEmptyLibraryGivesNoSongs)
{
    EXPECT_THAT(tracks(*store, std::string("1"), Values{}), IsEmpty());
}

TEST_F(TrackQueryTest, ValuesBindInOrderAndNumberedPlaceholdersRepeatTheFirst)
{
    add({.title = "One", .artist = "A"});
    add({.title = "Two", .artist = "B", .albumArtist = "A"});
    add({.title = "Three", .artist = "C"});

    EXPECT_THAT(titles("t.artist IN (?,?) ORDER BY t.title", {"A", "C"}), ElementsAre("One", "Three"));
    // ?1 names the first value, so one bound A serves both comparisons: One matches by artist, Two
    // by album artist, Three by neither.
    EXPECT_THAT(titles("(t.artist=?1 OR t.album_artist=?1) ORDER BY t.title", {"A"}), ElementsAre("One", "Two"));
    // A song matched through both alternatives is still one song.
    EXPECT_THAT(titles("t.artist IN (?) OR t.album_artist IN (?)", {"B", "A"}), ElementsAre("Two"));
    // A name goes in as a value, never as SQL.
    EXPECT_THAT(titles("t.artist=?", {"A' OR 1=1 --"}), IsEmpty());
}

TEST_F(TrackQueryTest, ReadsNullsAsAbsentOrEmptyAndKeepsStoredZeros)
{
    Track song = add({.title = "Odd"});
    // NULL and 0 must stay apart when read, so one number column gets 0 and two get NULL. The 2 in
    // compilation shows that a flag other than 1 still reads as true.
    sql("UPDATE tracks SET track_number=NULL, disc_number=0, year=NULL, file_md5='', "
        "compilation=2 WHERE id="
        + std::to_string(song.id));

    Track read = trackWithID(song.id).value();
    EXPECT_EQ(read.trackNumber, std::nullopt);
    EXPECT_EQ(read.discNumber, std::optional<int>(0));
    EXPECT_EQ(read.year, std::nullopt);
    EXPECT_EQ(read.fileMD5, std::nullopt);
    EXPECT_EQ(read.storePath, song.storePath);

    EXPECT_TRUE(compilation(*store, song.id));
    // An id with no row reads as false instead of throwing.
    EXPECT_FALSE(compilation(*store, song.id + 1000));
}

TEST_F(TrackQueryTest, BadConditionThrowsTheDatabaseError)
{
    EXPECT_THROW(tracks(*store, std::string("t.nonsense=?"), Values{"x"}), SQLiteError);
}

}
}
