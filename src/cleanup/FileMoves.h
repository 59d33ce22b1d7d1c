#pragma once

#include <filesystem>
#include <optional>

namespace folvia::cleanup {

// Renames `from` to `to` in one step and never over an existing entry, so a move can lose
// neither the moved file nor whatever already lies at `to`. Both lie in the music folder, on
// one volume: nothing is ever copied. Throws platform::FileError naming both places.
void moveFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `folder` with every missing folder above it; an existing folder is no error.
// Throws platform::FileError naming the folder.
void makeFolders(const std::filesystem::path& folder);

// Whether anything (a file, a folder, a dangling link) lies at `path`.
bool existsAt(const std::filesystem::path& path);

// Moves `path` to the user's Trash and returns where it went there; none when it couldn't be
// trashed (no Trash on that volume, the file is missing …), in which case it was not moved.
std::optional<std::filesystem::path> moveToTrash(const std::filesystem::path& path);

// Takes a file that moveToTrash put at `pathInTrash` back to `original`, together with the
// Trash's record of it. Returns whether the file is back.
bool takeBackFromTrash(const std::filesystem::path& pathInTrash, const std::filesystem::path& original);

}
