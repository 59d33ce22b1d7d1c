#pragma once

#include "cleanup/CleanupRule.h"
#include "cleanup/DuplicateGroup.h"
#include "cleanup/GenreAlbum.h"
#include "store/LibraryStore.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The cleanup engine's queries of the library, on the store's connection and under its lock.
namespace folvia {

// The library's one generic song query: the shared song selection, " WHERE " and
// `condition`, with `values` bound to its parameters in order; the songs come in the order
// the database gives them. The condition is fixed SQL text with "?" placeholders only:
// every name, identifier or path goes in as a value.
std::vector<Track> tracks(LibraryStore& store, const std::string& condition,
                          const SQLiteDatabase::Values& values);
// Whether the song is part of a compilation; false when no song has the id.
bool compilation(LibraryStore& store, int64_t trackID);
// Sets the genre of exactly these songs, all or none.
void setGenre(LibraryStore& store, const std::vector<int64_t>& ids, const std::string& genre);
// Saves a fix for later imports; a fix with the same field, scope and match is replaced. Fixes of
// names never chain or undo each other: saving X → Y drops the fix of that field and scope whose
// match is Y and points the fixes whose value is X at Y, so every name leads to the newest one.
void saveFix(LibraryStore& store, const std::string& field, const std::string& scope, const std::string& match,
             const std::string& value);
// The saved fixes, newest first.
std::vector<CleanupRule> rules(LibraryStore& store);
// Deletes a saved fix; an id that does not exist is no error.
void deleteRule(LibraryStore& store, int64_t id);
// The keys of the findings of `kind` ("artist", "album", "split", "genre", "duplicate",
// "playlist") that the user turned down.
std::set<std::string> dismissed(LibraryStore& store, const std::string& kind);
// Turns down findings for good: one statement per key, in order; the first failure throws and
// leaves the keys before it written.
void dismiss(LibraryStore& store, const std::string& kind, const std::vector<std::string>& keys);
// Whether a song in Deleted Songs has this store path (its place below ".Deleted").
bool isDeletedPathTaken(LibraryStore& store, const std::string& storePath);
// Writes a refiled song's names, compilation flag and store path.
void updateFiling(LibraryStore& store, int64_t trackID, const std::string& artist, const std::string& albumArtist,
                  const std::string& album, const std::string& groupArtist, bool compilation,
                  const std::string& storePath);

// Albums whose songs disagree on a genre or have none, by Filed Under artist, then album
// (localized standard order); albums dismissed under their genres are left out unless a song
// has no genre.
std::vector<GenreAlbum> genreAlbums(LibraryStore& store);
// Every genre of the library but the empty one, in the localized standard order.
std::vector<std::string> allGenres(LibraryStore& store);

// The copies of one song the library holds: copies on one album, and copies across albums
// (one per album, chained by lengths within 2 seconds). Groups with a copy to remove by
// default first, then by artist (localized standard order). Dismissed groups are left out.
std::vector<DuplicateGroup> duplicateGroups(LibraryStore& store);
// Folds the song `removed` into the song `keeperID` in one savepoint: its playlist entries,
// sources, plays and heart go to the keeper, its audio is remembered as removed in favour of
// the keeper, and its row is deleted. The play count and last play are read inside the
// savepoint. Returns false, changing nothing, when the song's row is gone already.
bool foldDuplicate(LibraryStore& store, const Track& removed, int64_t keeperID);

}
