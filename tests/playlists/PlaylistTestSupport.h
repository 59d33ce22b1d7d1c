#pragma once

#include "playlists/PlaylistEntry.h"
#include "playlists/PlaylistImport.h"
#include "store/StoreTestSupport.h"

#include <string>
#include <vector>

namespace folvia::test {

// A library in a temporary folder with helpers that read playlists back from the tables.
struct PlaylistFixture : StoreFixture {
    // Runs SQL on the library as it stands (to set up or break things).
    void exec(const std::string& sql, const SQLiteDatabase::Values& values = {});
    double modified(int64_t playlistID);
    double imported(int64_t playlistID);
    // The item ids in position order; fails the test unless positions are 0, 1, 2 … in that order.
    std::vector<int64_t> items(int64_t playlistID);
    // The song id of each item in position order (0 for an item without a song).
    std::vector<int64_t> songs(int64_t playlistID);
    int64_t makePlaylist(const std::string& name, const std::vector<int64_t>& songs);
};

}
