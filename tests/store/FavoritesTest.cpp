/*
 * Checks the record of favorites and how it is merged with a phone's. Each song has one entry
 * holding its state and the time it last changed, and taking a heart back is stored as an entry as
 * well, so that it can win over an older heart from the other side. The tests set entries through
 * the store, merge lists into them and compare the whole log. The last one calls the merging
 * function directly, without a library.
 */
#include "store/Favorites.h"
#include "store/LibraryFixture.h"

#include <algorithm>

using namespace folvia;

namespace {

struct FavoritesTest : test::LibraryFixture {
    std::vector<LinkFavorite> log()
    {
        // Sorted by audio id so that comparisons do not depend on the order in which the store
        // returns its entries.
        auto entries = store->favoriteLog();
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.audioID < b.audioID; });
        return entries;
    }
};

const Date t0 = dateFromSeconds(1000);

}

// The log keeps b with its newer time and a false state, while the set of favorites holds only a.
// An empty list of songs is accepted and changes nothing.
TEST_F(FavoritesTest, SettingAndTakingBackIsRemembered)
{
    store->setFavorite({"a", "b"}, true, t0);
    store->setFavorite({"b"}, false, dateFromSeconds(1010));
    EXPECT_EQ(log(), (std::vector<LinkFavorite>{{"a", true, 1000}, {"b", false, 1010}}));
    EXPECT_EQ(store->favoriteAudioIDs(), (std::set<std::string>{"a"}));
    EXPECT_NO_THROW(store->setFavorite({}, true, t0));
}

TEST_F(FavoritesTest, MergingLetsTheLaterChangeWin)
{
    struct Case {
        const char* what;
        std::vector<LinkFavorite> stored;
        std::vector<LinkFavorite> incoming;
        double now;
        int count;
        std::vector<LinkFavorite> after;
    } cases[] = {
        {"a later heart flips a taken-back one", {{"a", false, 990}}, {{"a", true, 1000}}, 2000, 1, {{"a", true, 1000}}},
        {"the same time keeps the stored entry", {{"a", false, 1000}}, {{"a", true, 1000}}, 2000, 0, {{"a", false, 1000}}},
        {"an older incoming change loses", {{"a", true, 1000}}, {{"a", false, 900}}, 2000, 0, {{"a", true, 1000}}},
        {"a new heart counts", {}, {{"n", true, 5}}, 2000, 1, {{"n", true, 5}}},
        {"a new taken-back heart is stored but not counted", {}, {{"n", false, 5}}, 2000, 0, {{"n", false, 5}}},
        {"a change from the future is dated now", {}, {{"f", true, 2000 + 86400}}, 2000, 1, {{"f", true, 2000}}},
        {"an empty list rewrites only future entries", {{"a", true, 500}, {"f", true, 3000}}, {}, 2000, 0, {{"a", true, 500}, {"f", true, 2000}}},
        {"between two incoming entries of one time the first wins", {}, {{"d", true, 7}, {"d", false, 7}}, 2000, 1, {{"d", true, 7}}},
    };
    for (const auto& c : cases) {
        // All cases share one library, so each starts by emptying the table.
        db()->execute("DELETE FROM favorites");
        for (const auto& f : c.stored)
            store->setFavorite({f.audioID}, f.favorite, dateFromSeconds(f.changed));
        EXPECT_EQ(store->mergeFavorites(c.incoming, dateFromSeconds(c.now)), c.count) << c.what;
        EXPECT_EQ(log(), c.after) << c.what;
    }
}

TEST_F(FavoritesTest, MergingTheSameListAgainWritesNothing)
{
    store->setFavorite({"a"}, false, dateFromSeconds(990));
    std::vector<LinkFavorite> phone{{"a", true, 1000}, {"b", true, 1001}};
    EXPECT_EQ(store->mergeFavorites(phone, dateFromSeconds(2000)), 2);
    // Makes any insert fail from here on, so the second merge passes only if it does not try to
    // write at all.
    db()->execute("CREATE TRIGGER no_writes BEFORE INSERT ON favorites BEGIN SELECT RAISE(ABORT, 'written'); END");
    EXPECT_EQ(store->mergeFavorites(phone, dateFromSeconds(2000)), 0);
}

TEST_F(FavoritesTest, AFailedMergeLeavesTheTableAsItWas)
{
    store->setFavorite({"a"}, false, dateFromSeconds(990));
    // Refuses b alone, so the change to a would be acceptable by itself. The log must still show a
    // as it was, since a merge is applied completely or not at all.
    db()->execute("CREATE TRIGGER no_b BEFORE INSERT ON favorites WHEN new.audio_id = 'b' "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(store->mergeFavorites({{"a", true, 1000}, {"b", true, 1001}}, dateFromSeconds(2000)), SQLiteError);
    EXPECT_EQ(log(), (std::vector<LinkFavorite>{{"a", false, 990}}));
}

TEST(MergedFavorites, KeepsOneEntryPerSongWithAdjustedTimes)
{
    // With now at 55, a flips because 20 is later than 10. The incoming b is cut from 60 to 55,
    // which still beats 50, and c is cut from 99 to 55.
    auto merged = mergedFavorites({{"a", true, 10}, {"b", false, 50}}, {{"a", false, 20}, {"b", true, 60}, {"c", true, 99}}, 55);
    std::sort(merged.begin(), merged.end(), [](const auto& x, const auto& y) { return x.audioID < y.audioID; });
    EXPECT_EQ(merged, (std::vector<LinkFavorite>{{"a", false, 20}, {"b", true, 55}, {"c", true, 55}}));
}
