#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace folvia {

// One name written several ways: artist names across the library, or album names under one
// Filed Under artist.
struct NameCluster {
    struct Spelling {
        std::string name;  // exactly as stored on the songs
        int trackCount = 0;
        std::vector<std::string> albums;  // up to 4 albums of an artist spelling; empty for albums
        bool operator==(const Spelling&) const = default;
    };

    std::optional<std::string> artist;  // the Filed Under artist of an album cluster
    std::vector<Spelling> spellings;    // two or more, most songs first

    // The artist (empty when absent), U+001F, then the spellings sorted by code point and
    // joined by U+001F: the cluster's identity for selection.
    std::string id() const
    {
        std::vector<std::string> names;
        for (const Spelling& spelling : spellings)
            names.push_back(spelling.name);
        std::sort(names.begin(), names.end());  // UTF-8 byte order is code point order
        std::string key = artist.value_or("") + "\x1F";
        for (size_t i = 0; i < names.size(); ++i)
            key += (i == 0 ? "" : "\x1F") + names[i];
        return key;
    }

    int trackCount() const
    {
        int sum = 0;
        for (const Spelling& spelling : spellings)
            sum += spelling.trackCount;
        return sum;
    }

    bool operator==(const NameCluster&) const = default;
};

}
