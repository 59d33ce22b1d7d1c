/*
 * Works on the playlist tables straight through the store's database, taking the store's lock
 * around each statement, so a test can compare what the playlist code did with what is stored.
 * makePlaylist goes through createPlaylist and addTracks instead and takes no lock itself.
 */
#include "playlists/PlaylistTestSupport.h"

#include "playlists/PlaylistQueries.h"

namespace folvia::test {

void PlaylistFixture::exec(const std::string& sql, const SQLiteDatabase::Values& values)
{
    auto guard = store->lock();
    store->database().run(sql, values);
}

double PlaylistFixture::modified(int64_t playlistID)
{
    auto guard = store->lock();
    // An id without a row makes at(0) throw, so the test fails instead of going on with a made-up
    // time.
    return store->database()
        .query("SELECT modified FROM playlists WHERE id=?", {playlistID},
               [](const SQLiteDatabase::Row& row) { return row.real(0); })
        .at(0);
}

double PlaylistFixture::imported(int64_t playlistID)
{
    auto guard = store->lock();
    // A NULL date comes back as -1, which keeps it apart from a stored time of 0.
    return store->database()
        .query("SELECT imported FROM playlists WHERE id=?", {playlistID},
               [](const SQLiteDatabase::Row& row) { return row.optionalReal(0).value_or(-1); })
        .at(0);
}

std::vector<int64_t> PlaylistFixture::items(int64_t playlistID)
{
    auto guard = store->lock();
    std::vector<int64_t> ids;
    store->database().stepAll("SELECT id, position FROM playlist_items WHERE playlist_id=? ORDER BY position, id",
                              {playlistID}, [&](const SQLiteDatabase::Row& row) {
                                  // ids.size() counts the rows read so far, so it is the position
                                  // this row must have. Positions 0, 2 fail at the second row,
                                  // where 2 meets 1, and a duplicate fails too.
                                  EXPECT_EQ(row.int64(1), int64_t(ids.size())) << "positions have a gap";
                                  ids.push_back(row.int64(0));
                              });
    return ids;
}

std::vector<int64_t> PlaylistFixture::songs(int64_t playlistID)
{
    // Called only for its check of the positions. It takes and releases the lock before this
    // method takes it.
    items(playlistID);
    auto guard = store->lock();
    return store->database().query(
        "SELECT track_id FROM playlist_items WHERE playlist_id=? ORDER BY position, id", {playlistID},
        [](const SQLiteDatabase::Row& row) { return row.optionalInt(0).value_or(0); });
}

int64_t PlaylistFixture::makePlaylist(const std::string& name, const std::vector<int64_t>& songIDs)
{
    int64_t id = createPlaylist(*store, name, PlaylistOrigin::computer, std::nullopt, std::nullopt);
    addTracks(*store, songIDs, id, std::nullopt);
    return id;
}

}
