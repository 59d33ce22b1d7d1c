#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace folvia {

// An album's identity in manifests: the Filed Under artist and the album title (empty when the
// songs carry none).
struct AlbumKey {
    std::string artist;
    std::string title;

    // The stored form: artist, U+001F, title.
    std::string stored() const;
    // Splits at the first U+001F; none when the text holds none.
    static std::optional<AlbumKey> fromStored(const std::string& text);

    auto operator<=>(const AlbumKey&) const = default;
};

// The library as manifests see it: artists with their albums and songs in display order, the
// playlists with the audio IDs of their matched songs, and the favorites. Built once per load.
struct ManifestLibrary {
    struct Song {
        int64_t id = 0;
        std::string audioID;
        std::string title;
        std::string artist;  // the song's artist; the Filed Under artist when it has none
        AlbumKey album;
        std::optional<int> trackNumber;
        std::optional<int> discNumber;
        int64_t size = 0;
        bool operator==(const Song&) const = default;
    };
    struct Album {
        AlbumKey key;
        std::vector<Song> songs;
        bool operator==(const Album&) const = default;
    };
    struct Artist {
        std::string name;
        std::vector<Album> albums;
        int songCount() const;
        bool operator==(const Artist&) const = default;
    };
    struct Playlist {
        std::string uuid;
        std::string name;
        std::vector<std::string> audioIDs;
        bool operator==(const Playlist&) const = default;
    };

    ManifestLibrary() = default;
    ManifestLibrary(std::vector<Song> songs, std::vector<Playlist> playlists, std::set<std::string> favorites);

    std::vector<Artist> artists;
    std::vector<Playlist> playlists;
    std::set<std::string> favorites;

    // Every song, artist by artist, album by album: library order.
    const std::vector<Song>& songs() const { return songs_; }

    // The album title as albums are sorted and shown: "Unknown Album" when empty.
    static std::string albumTitle(const std::string& title);

    bool operator==(const ManifestLibrary&) const = default;

private:
    std::vector<Song> songs_;
};

// A manifest's rules: the most particular rule decides (song over album over artist over the
// whole-library setting); ticked playlists and, when on, the favorites are added on top.
struct ManifestRules {
    struct Totals {
        int artists = 0;
        int albums = 0;
        int songs = 0;
        int64_t bytes = 0;
        bool operator==(const Totals&) const = default;
    };

    bool everything = false;
    std::map<std::string, bool> artists;  // by Filed Under artist
    std::map<AlbumKey, bool> albums;
    std::map<std::string, bool> songs;  // by audio ID
    std::set<std::string> playlists;    // ticked playlists' uuids
    bool favorites = false;

    bool operator==(const ManifestRules&) const = default;

    std::vector<ManifestLibrary::Song> chosen(const ManifestLibrary& library) const;
    Totals totals(const ManifestLibrary& library) const;
    std::set<std::string> playlistAudioIDs(const ManifestLibrary& library) const;
    // The first of albums[key], artists[key.artist], everything.
    bool albumDefault(const AlbumKey& key) const;
    // The rule that decides a song before playlists and favorites are added.
    bool ruleFor(const ManifestLibrary::Song& song) const;

    // Ticks or unticks a whole artist, an album or one song, keeping the rules minimal.
    void setArtist(const ManifestLibrary::Artist& artist, bool value);
    void setAlbum(const ManifestLibrary::Album& album, bool value);
    void setSong(const ManifestLibrary::Song& song, bool value);
};

}
