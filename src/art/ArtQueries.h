#pragma once

#include "art/AlbumArtState.h"
#include "store/LibraryStore.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The album-art work's queries of the library, on the store's connection and under its lock.
// Per song, tracks.has_art says whether its file carries a picture (NULL not looked at, 0 no,
// 1 yes, -1 it cannot hold one) and tracks.art_md5 the file digest it was seen under; per album,
// album_art keeps its AlbumArtState. Albums are keyed by Filed Under artist, U+001F and title.
namespace folvia {

struct AlbumArtStore;

// The songs the art work considers: the formats the tag writer writes pictures into.
extern const char* const taggableCondition;

struct UncheckedSong {
    int64_t id = 0;
    std::string path;  // the store path
    std::string md5;   // the file digest, or empty
};

// Every album's stored state; a word it does not know reads as missing. The first row of a key wins.
std::map<std::string, AlbumArtState> artStates(LibraryStore& store);
// Per album of taggable songs, how many can hold a picture and how many carry one.
std::map<std::string, ArtCount> artCounts(LibraryStore& store);
// The taggable songs not looked at under their present file digest, in the database's order.
std::vector<UncheckedSong> songsUncheckedForArt(LibraryStore& store);
// Stores what a song's file holds: true 1, false 0, none -1 (it cannot hold a picture).
void setHasArt(LibraryStore& store, std::optional<bool> hasArt, int64_t trackID, const std::string& md5);
// Replaces the album's state row whole.
void setArtState(LibraryStore& store, const AlbumSummary& album, const AlbumArtState& state);
// Where the album's songs were imported from, except from the Music app's own library.
std::vector<std::string> sourcePaths(LibraryStore& store, const AlbumSummary& album);
// A file the app rewrote: its new digest and size; the clone flag stays only where `keepClone`.
// With `hasArt`, the write put a picture in or took every one out: the art flag is stored
// under the new digest.
void recordFileWrite(LibraryStore& store, int64_t trackID, const std::string& fileMD5, int64_t size,
                     bool keepClone, std::optional<bool> hasArt = std::nullopt);

// After songs moved from one album key to another (an edit, a merge or a join changed their
// Filed Under artist or album title), carries the album's saved picture, its candidate and its
// state to the new key, so the album keeps its art. What the new key already has stays; the old
// key keeps its own while songs remain under it, and loses them once it has none.
// Failures are logged and otherwise ignored: art is never worth failing an edit for.
void carryAlbumArt(LibraryStore& store, const AlbumArtStore& art, const std::string& oldArtist,
                   const std::string& oldAlbum, const std::string& newArtist, const std::string& newAlbum);

}
