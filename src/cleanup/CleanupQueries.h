#pragma once

#include "store/MacLibraryStore.h"

#include <cstdint>
#include <string>
#include <vector>

// The cleanup engine's queries of the library, on the store's connection and under its lock.
namespace folvia {

// The library's one generic song query: the shared song selection, " WHERE " and
// `condition`, with `values` bound to its parameters in order; the songs come in the order
// the database gives them. The condition is fixed SQL text with "?" placeholders only:
// every name, identifier or path goes in as a value.
std::vector<MacTrack> tracks(MacLibraryStore& store, const std::string& condition,
                             const SQLiteDatabase::Values& values);
// Whether the song is part of a compilation; false when no song has the id.
bool compilation(MacLibraryStore& store, int64_t trackID);
// Sets the genre of exactly these songs, all or none.
void setGenre(MacLibraryStore& store, const std::vector<int64_t>& ids, const std::string& genre);
// Saves a fix for later imports; a fix with the same field, scope and match is replaced.
void saveFix(MacLibraryStore& store, const std::string& field, const std::string& scope, const std::string& match,
             const std::string& value);
// Whether a song in Deleted Songs has this store path (its place below ".Deleted").
bool isDeletedPathTaken(MacLibraryStore& store, const std::string& storePath);
// Writes a refiled song's names, compilation flag and store path.
void updateFiling(MacLibraryStore& store, int64_t trackID, const std::string& artist, const std::string& albumArtist,
                  const std::string& album, const std::string& groupArtist, bool compilation,
                  const std::string& storePath);

}
