#pragma once

#include <optional>
#include <string>

namespace folvia {

// Tags read from a song file: texts are "" when the file has none, numbers absent when
// unknown, duration 0 when none was read. The importer hands them to the store inside
// MacLibraryStore::NewTrack, and the ID3v2.2 repair reads them again to fill gaps.
struct AudioTags {
    std::string title;
    std::string artist;
    std::string albumArtist;
    std::string album;
    std::string genre;
    std::optional<int> trackNumber;
    std::optional<int> discNumber;
    std::optional<int> year;
    double duration = 0;

    bool operator==(const AudioTags&) const = default;
};

}
