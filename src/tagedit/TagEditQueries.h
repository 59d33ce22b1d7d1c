#pragma once

#include "audiofiles/AudioTags.h"
#include "store/LibraryStore.h"
#include "tagedit/TagCompletions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Tag editing's queries of the library, on the store's connection and under its lock.
namespace folvia {

// The songs grouped by artist, album artist, album, genre and year, with their counts.
std::vector<TagCompletions::Row> tagCompletionRows(LibraryStore& store);

// The song with this id as the library has it now; none when it is gone.
std::optional<Track> currentTrack(LibraryStore& store, int64_t trackID);

// Writes an edited song's names, numbers, Filed Under artist, compilation flag and store path.
// Throws SQLiteError.
void updateEditedTrack(LibraryStore& store, int64_t trackID, const AudioTags& tags, const std::string& groupArtist,
                       bool compilation, const std::string& storePath);

// Records a song file written into: its new whole-file digest (none leaves it to be read again
// at the next start) and size, the clone flag kept only when `stillCloned`. Throws SQLiteError.
void recordWrittenFile(LibraryStore& store, int64_t trackID, const std::optional<std::string>& fileMD5, int64_t size,
                       bool stillCloned);

}
