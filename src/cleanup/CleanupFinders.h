#pragma once

#include "cleanup/NameCluster.h"
#include "cleanup/PlaylistTwins.h"
#include "cleanup/SplitAlbum.h"

#include <cstdint>
#include <vector>

// The finders of names written several ways, split albums and playlists sharing a name, and the
// merging of such playlists: queries on the store's connection and under its lock. Findings the
// user dismissed are left out. A failure throws SQLiteError and gives no partial list.
namespace folvia {

class LibraryStore;

// Artist and album-artist names written several ways, the most used spelling first, the
// clusters with the most songs first.
std::vector<NameCluster> artistClusters(LibraryStore& store);
// Album names written several ways under one Filed Under artist.
std::vector<NameCluster> albumClusters(LibraryStore& store);
// Albums filed under two or more artists, sorted by album name.
std::vector<SplitAlbum> splitAlbums(LibraryStore& store);
// Playlists sharing a name, sorted by name.
std::vector<PlaylistTwins> playlistTwins(LibraryStore& store);
// Keeps the first playlist and merges the others into it: their songs it lacks, then their
// entries that match no song, after its own; the others are deleted. All or nothing.
void mergePlaylists(LibraryStore& store, const std::vector<int64_t>& ids);

}
