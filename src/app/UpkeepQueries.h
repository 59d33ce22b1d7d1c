#pragma once

#include "store/LibraryStore.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The start-up upkeep's queries of the library, on the store's connection and under its lock.
namespace folvia {

struct AudioInfo;
struct AudioTags;

// The id and store path of every song without a whole-file digest.
std::vector<std::pair<int64_t, std::string>> tracksWithoutFileMD5(LibraryStore& store);
// "UPDATE tracks SET file_md5=? WHERE id=?".
void setFileMD5(LibraryStore& store, const std::string& fileMD5, int64_t trackID);

// The id and store path of every MP3 song whose number, year or genre is empty.
std::vector<std::pair<int64_t, std::string>> mp3sWithGaps(LibraryStore& store);
// Fills the song's empty number, disc, year and genre from `from`; filled ones stay.
void fillGaps(LibraryStore& store, int64_t trackID, const AudioTags& from);

// A FLAC or MP3 song with its title and the paths of the files it was imported from.
struct TitledSong {
    int64_t id = 0;
    std::string storePath;
    std::string title;
    std::vector<std::string> sourcePaths;
};
// Every song whose file is FLAC or MP3 (by its store path's extension, any case).
std::vector<TitledSong> flacAndMP3Songs(LibraryStore& store);
// Sets the song's title to `to` while it is still `from`; answers whether it changed.
bool replaceTitle(LibraryStore& store, int64_t trackID, const std::string& from, const std::string& to);

// Records a song's file under a new name with its stream facts; the duration changes only
// when `duration` is above 0. Answers whether a song has the id.
bool setFile(LibraryStore& store, int64_t trackID, const std::string& storePath, const AudioInfo& info,
             double duration);
// Every song recorded as carrying no picture counts again as not yet looked at.
void recheckBareSongs(LibraryStore& store);
// Rewrites every song's names (title, artist, album artist, album, genre and the artist it
// is filed under) in Unicode's composed form, in one transaction; answers how many songs
// changed. Store paths, and so the files, stay as they are.
int composeNames(LibraryStore& store);
}
