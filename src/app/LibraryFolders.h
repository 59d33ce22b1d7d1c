#pragma once

#include <filesystem>

namespace folvia {

// The folders the library works in; the app passes the standard ones, tests temporary ones.
struct LibraryFolders {
    std::filesystem::path support;  // the library database, backups, artwork, remembered playback
    std::filesystem::path music;    // the app's own copies of the songs
    static LibraryFolders standard();
};

}
