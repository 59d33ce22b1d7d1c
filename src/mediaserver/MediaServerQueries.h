#pragma once

#include "store/LibraryStore.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The media server's own library queries, on the store's connection and under its lock.
namespace folvia {

// Each genre with the number of its distinct albums; the empty genre is counted as "No Genre".
std::vector<std::pair<std::string, int64_t>> dlnaGenres(LibraryStore& store);
// Every song, by title, group artist and album (each without case), then row id.
std::vector<Track> dlnaSongs(LibraryStore& store);

struct AlbumsWithArt {
    std::set<std::string> known;                   // album keys with a song known to carry a picture
    std::map<std::string, std::string> unchecked;  // every other album with unchecked songs: key to a song's path
};
AlbumsWithArt dlnaAlbumsWithArt(LibraryStore& store);

// Up to three songs of the album that carry a picture or have not been looked at, those known
// to carry one first: (store path, file MD5 when known).
std::vector<std::pair<std::string, std::optional<std::string>>> dlnaArtSources(LibraryStore& store,
                                                                               const std::string& artist,
                                                                               const std::string& album);
// Whether the library holds a song of the album (a seek of the artist-and-album index).
bool dlnaAlbumExists(LibraryStore& store, const std::string& artist, const std::string& album);

}
