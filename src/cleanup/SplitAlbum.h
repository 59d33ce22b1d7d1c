#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace folvia {

// An album whose songs are filed under two or more Filed Under artists, with the album artist
// proposed to file all of them under.
struct SplitAlbum {
    struct Artist {
        std::string name;  // a Filed Under artist of the album
        int trackCount = 0;
        // The album's name as this artist's songs spell it (empty: as `album` spells it).
        std::string album;
        bool operator==(const Artist&) const = default;
    };

    std::string album;
    std::vector<Artist> artists;  // most songs first
    std::string suggested;
    bool isCompilation = false;  // true when the proposal is "Various Artists" as a compilation

    // The album, U+001F, then the artists' names sorted by code point and joined by U+001F:
    // the selection key and the key the finding is dismissed under.
    std::string id() const
    {
        std::vector<std::string> names;
        for (const Artist& artist : artists)
            names.push_back(artist.name);
        std::sort(names.begin(), names.end());  // UTF-8 byte order is code point order
        std::string key = album;
        for (const std::string& name : names)
            key += "\x1F" + name;
        return key;
    }

    // Split albums are one finding when their keys are.
    bool operator==(const SplitAlbum& other) const { return id() == other.id(); }
};

}
