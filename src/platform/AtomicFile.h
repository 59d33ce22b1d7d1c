#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace folvia::platform {

// A file write failed; the message is readable and names the file.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it over `path`
// in one step, so readers see either the old file or the whole new one. On failure the
// temporary file is removed, `path` is left as it was, and FileError is thrown.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder's entries (after a rename into it) so the rename survives a crash.
void syncFolder(const std::filesystem::path& folder);

}
