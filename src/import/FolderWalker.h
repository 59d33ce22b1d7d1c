#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace folvia {

// Turns the files and folders the user chose into the audio files to offer for import.
// Stateless; safe on any thread; the walk blocks, so call it off the GUI thread.
namespace FolderWalker {

// The app's folder in iCloud Drive as a synced copy keeps it in the home folder:
// "~/Library/Mobile Documents/iCloud~com~Zanth~Folvia/Documents". Present only while something
// exists there; looked up afresh on every call and never created.
std::optional<std::filesystem::path> iCloudFolder();

// The audio files (by extension, any case) among `items` and below the folders among them, in
// the order given and, inside a folder, in the order the walk meets them. A file given
// directly is listed whatever its name or place, when it is a regular file (or a link to one:
// a named pipe would hold the import for ever). Inside a folder the walk leaves out hidden
// files and folders, symbolic links (it never follows one, so it can't leave the chosen
// folders or run in a loop), anything that isn't a regular file, and `excluding` (the music
// folder) with everything below it. Missing items are skipped without error. A folder that can't be
// listed, or an entry whose kind can't be read, is skipped and the walk goes on with the rest;
// `skipped`, when given, receives how many were. A file reachable twice is listed twice.
std::vector<std::filesystem::path> audioFiles(const std::vector<std::filesystem::path>& items,
                                              const std::filesystem::path& excluding, std::size_t* skipped = nullptr);

}

}
