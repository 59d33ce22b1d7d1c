#pragma once

#include "playlists/PlaylistImport.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace folvia {

// Playlist files as an import source: dropped or chosen extended M3U files, and the playlist
// backups the phone app keeps in the iCloud folder. Stateless; safe on any thread.
namespace PlaylistFiles {

// "m3u" and "m3u8".
const std::set<std::string>& extensions();

// An .m3u or .m3u8 file (any case) without opening it, or a .txt file whose first 64 bytes
// begin like an extended M3U playlist.
bool isPlaylist(const std::filesystem::path& file);

struct Read {
    PlaylistImport playlist;                   // origin file, no key: every read is a new playlist
    std::vector<std::filesystem::path> songs;  // the audio files its entries name that exist here
};

// A dropped playlist file, read as UTF-8 or else ISO Latin-1, with the entries that name an
// existing audio file (file:// URL, absolute path or a path relative to the playlist's folder;
// symbolic links resolved) given that file's path. None when the file can't be read.
std::optional<Read> read(const std::filesystem::path& file);

// The playlists in `folder`/playlists (.txt, .m3u, .m3u8, UTF-8, extended M3U only), sorted by
// file name, each keyed by its file name; entries keep their paths as written. Empty when
// the folder can't be listed.
std::vector<PlaylistImport> phoneBackups(const std::filesystem::path& folder);

}

}
