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

    enum class Kind { mixed,   // some song has a genre
                      bare };  // no song has one

    // The genre every sign points to, and why, in a short phrase shown as it is.
    struct Winner {
        std::string genre;
        std::string reason;
        bool operator==(const Winner&) const = default;
    };

    // groupArtist, U+001F, album.
    std::string id() const { return groupArtist + "\x1F" + album; }

    Kind kind() const;
    bool hasBareSongs() const;
    // One entry per distinct genre text of the songs (the empty one too), with `albums` 1:
    // named genres first, then more songs first, then by the localized standard order.
    std::vector<GenreCount> genres() const;
    // groupArtist, U+001F, album, U+001E, then the songs' distinct genre texts, sorted and
    // joined by U+001F: the album is not listed again while its songs keep these genres.
    std::string dismissKey() const;
    // The genre to preselect: the album's most frequent (ties: the one the artist uses most
    // elsewhere), or for an album without any genre the artist's most used; ID3 numbers read
    // as their names.
    std::optional<std::string> suggested() const;
    // Present when the songs that have a genre agree on one (ID3 numbers read as names), or
    // when an album without any genre, not a compilation, has an artist whose other albums
    // carry exactly one genre.
    std::optional<Winner> clearWinner() const;

    // A genre with an ID3v1 number ("17", "(17)") replaced by its name; others unchanged.
    static std::string genreName(const std::string& genre);

    bool operator==(const GenreAlbum&) const = default;
};

}
