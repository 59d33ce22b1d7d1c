#pragma once

#include <cstdint>
#include <string>

namespace folvia {

// A saved fix: a row of the library's edits table, applied to songs imported later.
struct CleanupRule {
    int64_t id = 0;
    std::string field;  // "artist", "albumArtist", "album", "albumArtistForAlbum" or "genre"
    std::string scope;
    std::string match;
    std::string value;

    // The fix as one line: "Artist “abba” → “ABBA”".
    std::string summary() const;

    bool operator==(const CleanupRule&) const = default;
};

}
