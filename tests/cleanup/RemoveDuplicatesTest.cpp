/*
 * Runs removeDuplicates on a real store and music folder, with a Trash under the test's temporary
 * directory, and checks files and database together. A removed copy's file goes to the Trash,
 * while its plays, playlist places, sources and favorite mark pass to the keeper, and a decision
 * records which song replaced it. Copies are handled one by one, so a refusal or an error in the
 * middle leaves the earlier removals in place. The Track values the tests hold are snapshots: an
 * update through exec() changes the row but not the Track.
 */
#include "cleanup/CleanupFixture.h"
#include "cleanup/TrashHome.h"

#include "platform/AtomicFile.h"

#include <gmock/gmock.h>

namespace folvia::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RemoveDuplicatesTest : public CleanupFixture {
protected:
    void SetUp() override
    {
        CleanupFixture::SetUp();
        // The Trash is built on the base fixture's temporary directory, so the base is set up
        // first, and TearDown() ends the Trash while that directory still exists.
        trash = std::make_unique<TrashHome>(temp.path());
    }
    void TearDown() override { trash.reset(); }

    // Reads the first column of each row, with the reader chosen by T. The choice has to be made
    // at compile time: with a plain if, the branches would return different types and the lambda
    // wouldn't compile. Ask for an optional double where NULL must stay apart from 0.
    template <typename T>
    std::vector<T> column(const std::string& sql, const SQLiteDatabase::Values& values = {})
    {
        auto locked = store->locked();
        return locked.db.query(sql, values, [](const SQLiteDatabase::Row& r) {
            if constexpr (std::is_same_v<T, std::string>)
                return r.text(0);
            else if constexpr (std::is_same_v<T, std::optional<double>>)
                return r.optionalReal(0);
            else
                return r.int64(0);
        });
    }

    void exec(const std::string& sql, const SQLiteDatabase::Values& values = {})
    {
        auto locked = store->locked();
        locked.db.run(sql, values);
    }

    std::optional<double> lastPlayed(int64_t id)
    {
        // at(0) throws when no row has this id, so a missing song fails the test instead of
        // reading past the end.
        return column<std::optional<double>>("SELECT last_played FROM tracks WHERE id=?", {id}).at(0);
    }
    int64_t plays(int64_t id) { return column<int64_t>("SELECT play_count FROM tracks WHERE id=?", {id}).at(0); }
    // Looks for the bare file name, whatever folder the song was in, so songs told apart by this
    // check need different file names.
    bool inTrash(const Track& song) const { return fs::exists(trash->files() / fs::path(song.storePath).filename()); }

    std::unique_ptr<TrashHome> trash;
};

TEST_F(RemoveDuplicatesTest, TheLosersGoToTheTrashAndTheirPlacesToTheKeeper)
{
    Track keeper = add({.title = "Keep", .album = "One"});
    Track loser = add({.title = "Lose", .album = "Two"});
    Track other = add({.title = "Other", .album = "Three"});
    // Plays are added, 3 + 5 = 8, while the last play is the later of the two, 200.
    exec("UPDATE tracks SET play_count=3, last_played=100 WHERE id=?", {keeper.id});
    exec("UPDATE tracks SET play_count=5, last_played=200 WHERE id=?", {loser.id});
    exec("INSERT INTO playlists (uuid, name, created, modified) VALUES ('u1', 'Road', 0, 0), ('u2', 'Gym', 0, 0)");
    // The loser stands behind another song in the first list and alone in the second, to show that
    // the keeper takes over the exact position and that every list is covered. The ids 1 and 2
    // rely on the store having had no playlists before.
    exec("INSERT INTO playlist_items (playlist_id, position, track_id) VALUES (1, 0, ?), (1, 1, ?), (2, 0, ?)",
         {other.id, loser.id, loser.id});
    store->setFavorite({loser.audioID}, true, dateFromSeconds(50));

    // The keeper may be in the list of copies; it is skipped and not counted, hence 1.
    EXPECT_EQ(cleaner->removeDuplicates({keeper, loser}, keeper.id).removed, 1);

    EXPECT_EQ(trackWithID(loser.id), std::nullopt);
    EXPECT_FALSE(hasFile(loser.storePath));
    EXPECT_TRUE(inTrash(loser));
    EXPECT_FALSE(fs::exists(music.root / "Artist/Two"));
    EXPECT_EQ(contentAt(keeper.storePath), "Keep");
    EXPECT_EQ(plays(keeper.id), 8);
    EXPECT_EQ(lastPlayed(keeper.id), 200);
    EXPECT_THAT(column<int64_t>("SELECT track_id FROM playlist_items WHERE playlist_id=1 ORDER BY position"),
                ElementsAre(other.id, keeper.id));
    EXPECT_THAT(column<int64_t>("SELECT track_id FROM playlist_items WHERE playlist_id=2"), ElementsAre(keeper.id));
    // The keeper appears twice because it now has its own source and the loser's. Knowing both
    // matters for telling where its copies came from.
    EXPECT_THAT(column<int64_t>("SELECT track_id FROM sources ORDER BY track_id"),
                ElementsAre(keeper.id, keeper.id, other.id));
    EXPECT_THAT(column<int64_t>("SELECT keeper_id FROM dup_decisions WHERE audio_id=?", {loser.audioID}),
                ElementsAre(keeper.id));
    EXPECT_TRUE(store->favoriteAudioIDs().count(keeper.audioID));
}

TEST_F(RemoveDuplicatesTest, NeitherEverPlayedLeavesLastPlayedEmpty)
{
    Track keeper = add({.title = "Keep", .album = "One"});
    Track loser = add({.title = "Lose", .album = "Two"});
    EXPECT_EQ(cleaner->removeDuplicates({loser}, keeper.id).removed, 1);
    // With no play on either side the value stays NULL instead of becoming 0, which would read as
    // a real date.
    EXPECT_EQ(lastPlayed(keeper.id), std::nullopt);
    EXPECT_EQ(plays(keeper.id), 0);
    EXPECT_FALSE(store->favoriteAudioIDs().count(keeper.audioID));
}

TEST_F(RemoveDuplicatesTest, ASecondRemovalOfTheSameCopyChangesNothing)
{
    Track keeper = add({.title = "Keep", .album = "One"});
    Track loser = add({.title = "Lose", .album = "Two"});
    exec("UPDATE tracks SET play_count=5 WHERE id=?", {loser.id});
    // A song whose path the removed copy had by now: a stale record must not trash its file.
    EXPECT_EQ(cleaner->removeDuplicates({loser}, keeper.id).removed, 1);
    Track newcomer = add({.title = "Lose", .album = "Two"});
    // The test proves something only if the new song really took over the old path, so this stops
    // it otherwise.
    ASSERT_EQ(newcomer.storePath, loser.storePath);

    // The old Track still names a path that exists, but its row is gone, so nothing is removed.
    // The plays stay at 5 and aren't added again to make 10.
    EXPECT_EQ(cleaner->removeDuplicates({loser}, keeper.id).removed, 0);
    EXPECT_EQ(plays(keeper.id), 5);
    EXPECT_EQ(contentAt(newcomer.storePath), "Lose");
}

TEST_F(RemoveDuplicatesTest, ACopyTheTrashRefusesKeepsItsFileAndRow)
{
    Track keeper = add({.title = "Keep", .album = "One"});
    Track missing = add({.title = "Missing", .album = "Two", .withFile = false});
    Track stuck = add({.title = "Stuck", .album = "Three"});
    exec("UPDATE tracks SET play_count=4 WHERE id=?", {stuck.id});
    // Read again after the update, so that the later comparison with the row includes the 4 plays.
    stuck = trackWithID(stuck.id).value();
    // Held in an optional so that the refusal can be ended right after the call, before the
    // results are checked.
    std::optional<RefusingTrash> refusing(std::in_place, temp.path());

    // The missing file doesn't keep its copy; the one the Trash refuses stays, uncounted.
    const Cleaner::Removal removal = cleaner->removeDuplicates({missing, stuck}, keeper.id);
    refusing.reset();
    EXPECT_EQ(removal.removed, 1);
    EXPECT_THAT(removal.refused, ElementsAre(fs::path(stuck.storePath).filename().string()));

    EXPECT_EQ(trackWithID(missing.id), std::nullopt);
    EXPECT_EQ(trackWithID(stuck.id), stuck);
    EXPECT_EQ(contentAt(stuck.storePath), "Stuck");
    // The refused copy's 4 plays stay with it; adding them to the keeper as well would count them
    // twice.
    EXPECT_EQ(plays(keeper.id), 0);
    EXPECT_TRUE(fs::is_empty(temp / "work"));
}

TEST_F(RemoveDuplicatesTest, ALibraryFailureTakesTheFileBackAndStops)
{
    Track keeper = add({.title = "Keep", .album = "One"});
    Track first = add({.title = "First", .album = "Two"});
    Track second = add({.title = "Second", .album = "Three"});
    Track third = add({.title = "Third", .album = "Four"});
    // Fails the row deletion of the second of three copies. The first is already done and stays
    // removed with its decision, the second keeps its row and has its file back in place, and the
    // third is never reached.
    sql("CREATE TRIGGER refuse BEFORE DELETE ON tracks WHEN old.title = 'Second' BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END");

    EXPECT_THROW(cleaner->removeDuplicates({first, second, third}, keeper.id), SQLiteError);

    EXPECT_EQ(trackWithID(first.id), std::nullopt);
    EXPECT_EQ(trackWithID(second.id), second);
    EXPECT_EQ(contentAt(second.storePath), "Second");
    EXPECT_FALSE(inTrash(second));
    EXPECT_EQ(trackWithID(third.id), third);
    EXPECT_THAT(column<int64_t>("SELECT COUNT(*) FROM dup_decisions"), ElementsAre(1));
}

TEST_F(RemoveDuplicatesTest, DecisionsFollowTheKeeperAndAMissingKeeperFails)
{
    Track a = add({.title = "A", .album = "One"});
    Track b = add({.title = "B", .album = "Two"});
    Track c = add({.title = "C", .album = "Three"});
    // First a replaces b, then c replaces a. The decision for b must move on from a to c, or it
    // would point to a song that no longer exists.
    EXPECT_EQ(cleaner->removeDuplicates({a, b}, a.id).removed, 1);
    EXPECT_EQ(cleaner->removeDuplicates({a}, c.id).removed, 1);
    EXPECT_THAT(column<int64_t>("SELECT keeper_id FROM dup_decisions ORDER BY audio_id"), ElementsAre(c.id, c.id));

    EXPECT_EQ(cleaner->removeDuplicates({}, c.id).removed, 0);
    EXPECT_EQ(cleaner->removeDuplicates({c}, c.id).removed, 0);
    // A keeper that doesn't exist is an error, not an empty result, and the copy named for removal
    // keeps its row and file.
    EXPECT_THROW(cleaner->removeDuplicates({c}, 999999), SQLiteError);
    EXPECT_EQ(trackWithID(c.id), c);
    EXPECT_EQ(contentAt(c.storePath), "C");
}

}
}
