#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace folvia {

// An album whose songs don't agree on one genre, with the genres its artist uses elsewhere.
struct GenreAlbum {
    struct Song {
        int64_t id = 0;
        std::string title;
        std::string artist;
        std::optional<int> disc;
        std::optional<int> track;
        std::string genre;  // "" when the song has none
        bool operator==(const Song&) const = default;
    };
    struct GenreCount {
        std::string name;
        int songs = 0;
        int albums = 0;
        bool operator==(const GenreCount&) const = default;
    };

    std::string groupArtist;  // the album's Filed Under artist
    std::string album;        // may be empty: the artist's songs without an album
    bool isCompilation = false;
    std::vector<Song> songs;  // by disc, track, title
    std::vector<GenreCount> artistGenres;

    // groupArtist, U+001F, album.
    std::string id() const { return groupArtist + "\x1F" + album; }

    bool operator==(const GenreAlbum&) const = default;
};

}
