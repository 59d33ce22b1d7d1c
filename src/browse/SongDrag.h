#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace folvia {

// The one payload of dragged library music. It names what was dragged, not the songs'
// data; the receiver resolves it against the library.
struct SongDrag {
    // These songs, in this order.
    struct Tracks {
        std::vector<int64_t> ids;
        bool operator==(const Tracks&) const = default;
    };
    // The album with this Filed Under artist and title.
    struct Album {
        std::string artist;
        std::string title;
        bool operator==(const Album&) const = default;
    };
    // Every song filed under this artist.
    struct Artist {
        std::string name;
        bool operator==(const Artist&) const = default;
    };

    std::variant<Tracks, Album, Artist> value;

    static SongDrag tracks(std::vector<int64_t> ids) { return {Tracks{std::move(ids)}}; }
    static SongDrag album(std::string artist, std::string title) { return {Album{std::move(artist), std::move(title)}}; }
    static SongDrag artist(std::string name) { return {Artist{std::move(name)}}; }

    bool operator==(const SongDrag&) const = default;
};

}
