#pragma once

#include "playlists/PlaylistEntry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Extended M3U with three tags of our own ("#FOLVIA-UUID:", "#FOLVIA-MD5:",
// "#FOLVIA-AUDIO-ID:") so that another copy of Folvia, or the phone app, can match a
// written playlist back to the same songs when the paths differ. Pure functions over
// UTF-8 text; callable from any thread.
namespace folvia::M3U {

// One entry as read.
struct Entry {
    std::string path;                    // the path line, trimmed, otherwise as written
    std::optional<std::string> md5;      // present (maybe empty) when a "#FOLVIA-MD5:" line came first
    std::optional<std::string> audioID;  // likewise for "#FOLVIA-AUDIO-ID:"
    std::string artist;
    std::string title;
    double duration = 0;  // seconds; 0 when the file gives none

    bool operator==(const Entry&) const = default;
};

struct Parsed {
    std::string name;
    std::optional<std::string> uuid;
    std::vector<Entry> entries;

    bool operator==(const Parsed&) const = default;
};

// The path line written for an entry that has neither a path nor a title. It must be a
// line every player takes as one entry, so that the entry's tag lines do not slide onto the
// next one; the reader turns it back into an empty path.
inline constexpr std::string_view noPathLine = "folvia:no-path";

// True when the text starts with "#EXTM3U" after any byte-order marks and white space.
bool looksLikePlaylist(std::string_view text);

// Never fails: unreadable parts degrade line by line, at worst to the fallback name and no entries.
Parsed parse(std::string_view text, const std::string& fallbackName);

// The whole playlist as text with LF line ends. A matched entry's path is the song's file
// in the music folder at `storeRoot`.
std::string render(const std::string& name, const std::string& uuid, const std::vector<PlaylistEntry>& entries,
                   const std::filesystem::path& storeRoot);

// Writes rendered text as a playlist file: UTF-8 without a byte-order mark, replacing `path`
// in one step. Throws platform::FileError.
void save(const std::filesystem::path& path, std::string_view text);

}
