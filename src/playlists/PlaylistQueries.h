#pragma once

#include "playlists/PlaylistEntry.h"
#include "playlists/PlaylistImport.h"
#include "store/LibraryStore.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Playlists in the library, on the store's connection and under its lock. Every change made
// here sets the playlist's `modified` time, and items are numbered 0, 1, 2 … without gaps after
// every edit; changes of more than one statement run inside the savepoint "edit".
namespace folvia {

// One summary per playlist, in id order.
std::vector<PlaylistSummary> playlists(LibraryStore& store);
// The items in position order, each joined with its song when it has one.
std::vector<PlaylistEntry> playlistEntries(LibraryStore& store, int64_t playlistID);
std::set<int64_t> playlistTrackIDs(LibraryStore& store, int64_t playlistID);
int64_t createPlaylist(LibraryStore& store, const std::string& name, PlaylistOrigin origin,
                       const std::optional<std::string>& key, const std::optional<std::string>& hash);
// Adds the songs not yet in the playlist, each once, at `at` (clamped; absent appends).
// Returns how many were added; adding none leaves the playlist untouched.
int addTracks(LibraryStore& store, const std::vector<int64_t>& trackIDs, int64_t playlistID, std::optional<int> at);
void renamePlaylist(LibraryStore& store, int64_t playlistID, const std::string& name);
// A deleted imported playlist is remembered by origin and key so imports leave it out.
void deletePlaylist(LibraryStore& store, int64_t playlistID);
int64_t duplicatePlaylist(LibraryStore& store, int64_t playlistID, const std::string& name);
void removeItems(LibraryStore& store, const std::set<int64_t>& itemIDs, int64_t playlistID);
// Ignored unless `itemIDs` names every item of the playlist exactly once.
void setOrder(LibraryStore& store, const std::vector<int64_t>& itemIDs, int64_t playlistID);
// Creates, rewrites or leaves the playlist by its origin, key and content hash; never
// rewrites one changed here since its last import.
PlaylistImportOutcome importPlaylist(LibraryStore& store, const PlaylistImport& playlist,
                                     const PlaylistMatcher& matcher);
// Matches items without a song to songs that have arrived since; returns how many.
// Leaves `modified` alone, so a healed playlist still counts as unchanged here.
int healPlaylists(LibraryStore& store, const PlaylistMatcher& matcher);

}
