#pragma once

#include "store/Records.h"

#include <algorithm>
#include <string>
#include <vector>

namespace folvia {

// Copies of one song.
struct DuplicateGroup {
    struct Copy {
        MacTrack track;
        std::vector<std::string> playlists;  // names of the playlists holding the song, sorted
        std::string source;                  // where the file came from, "—" when unknown
        std::vector<std::string> places;     // clear-winner place keys
        bool isLossless = false;
        bool operator==(const Copy&) const = default;
    };

    std::vector<Copy> copies;  // two or more

    // The copies' audio IDs sorted and joined by U+001F: the identity and the dismissal key.
    std::string id() const
    {
        std::vector<std::string> ids;
        for (const Copy& copy : copies)
            ids.push_back(copy.track.audioID);
        std::sort(ids.begin(), ids.end());
        std::string key;
        for (size_t i = 0; i < ids.size(); ++i)
            key += (i == 0 ? "" : "\x1F") + ids[i];
        return key;
    }

    bool operator==(const DuplicateGroup&) const = default;
};

}
