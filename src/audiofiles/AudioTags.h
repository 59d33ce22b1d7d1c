#pragma once

#include <optional>
#include <string>

namespace folvia {

// The tags read from one song file. Texts are UTF-8 and "" when the file has none;
// numbers are absent when not found (a present 0 is possible).
struct AudioTags {
    std::string title;
    std::string artist;
    std::string albumArtist;
    std::string album;
    std::string genre;
    std::optional<int> trackNumber;
    std::optional<int> discNumber;
    std::optional<int> year;
    double duration = 0;  // seconds, 0 when none was read

    bool operator==(const AudioTags&) const = default;
};

}
