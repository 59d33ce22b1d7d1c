#pragma once

#include "store/Records.h"

#include <optional>
#include <string>
#include <vector>

namespace folvia {

// Copies of one song in the library: the same artist and title, and numbers and lengths that
// say they are one recording.
struct DuplicateGroup {
    struct Copy {
        Track track;
        std::vector<std::string> playlists;  // names of the playlists holding the song, sorted
        std::string source;                  // "Music app", a folder with "~" for home, or "—"
        std::vector<std::string> places;     // place keys of all its sources, sorted
        std::string albumMatchKey;           // albumKey(track), made once when the group is found

        // The format, upper-cased, is ALAC, FLAC, WAV, AIFF or PCM.
        bool isLossless() const { return isLosslessFormat(track.format); }
        bool operator==(const Copy&) const = default;
    };

    std::vector<Copy> copies;  // shortest first

    // The copies' audio IDs sorted and joined by U+001F: selection, dismissal and mark key.
    std::string id() const;
    // The first copy's artist, or its Filed Under artist when that is empty.
    std::string artist() const;
    // Lossless beats lossy, then the higher bitrate, then the earlier date added.
    std::optional<Copy> keeper() const;
    // Every copy has one album comparison key.
    bool onOneAlbum() const;
    // Some copy other than the keeper shares the keeper's album.
    bool hasRemovable() const;
    // Not the keeper, and on the keeper's album.
    bool removedByDefault(const Copy& copy) const;

    bool operator==(const DuplicateGroup&) const = default;

    static bool isLosslessFormat(const std::string& format);
    // The position of the best of `tracks` by the keeper rule; 0 for an empty list.
    static size_t keeperIndex(const std::vector<const Track*>& tracks);
    // The key two names match by: the name's comparison key, or, when that is empty (a name of
    // punctuation only), the name itself marked apart, so such names match only their own
    // spelling and never each other.
    static std::string matchKey(const std::string& name);
    static std::string albumKey(const Track& track) { return matchKey(track.album); }
    // The copy's album key as made when its group was found, or, for a copy made without it,
    // made now: the views compare album keys on every refresh, and making one costs more.
    static std::string albumKey(const Copy& copy)
    {
        return copy.albumMatchKey.empty() ? albumKey(copy.track) : copy.albumMatchKey;
    }
    // The songs of one song key and one album key, grouped into the songs taken for one song,
    // each group shortest first; a song that matches no other is a group of one.
    static std::vector<std::vector<Track>> copiesOnOneAlbum(const std::vector<Track>& tracks);
};

}
