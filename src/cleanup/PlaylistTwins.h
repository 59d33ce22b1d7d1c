#pragma once

#include "playlists/PlaylistEntry.h"

#include <string>
#include <vector>

namespace folvia {

// Playlists that share a name, whatever its letter case and the blanks around it.
struct PlaylistTwins {
    std::string name;                        // as stored on the first of them in the list's order
    std::vector<PlaylistSummary> playlists;  // two or more, most recently changed first
    bool sameSongs = false;                  // the same songs in the same order, no unmatched entry

    // The playlists' UUIDs sorted and joined by U+001F: the identity and the dismissal key.
    std::string id() const;

    bool operator==(const PlaylistTwins&) const = default;
};

}
