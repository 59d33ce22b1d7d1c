#pragma once

#include <filesystem>
#include <system_error>

namespace folvia::platform {

// Copies whole files, cloning them where the file system can share the blocks.
namespace FileCopy {

enum class Method { cloned, copied };

// Whether files can be cloned (FICLONE) within the file system holding `folder`. Linux has no
// query for this, so the answer comes from cloning a small file once in `folder` (which must be
// writable) and is remembered per file system for the life of the process. False when the
// probe can't be made.
bool supportsCloning(const std::filesystem::path& folder);

// Copies `from` to the new file `to` (never replacing an existing one): a clone when both lie on
// a file system that clones, otherwise a kernel-side copy (copy_file_range, falling back to
// read/write). The copy keeps the source's permission bits. On any failure the partial `to` is
// removed and std::filesystem::filesystem_error is thrown naming both files.
Method copy(const std::filesystem::path& from, const std::filesystem::path& to);

// Forgets every remembered probe (tests mount and unmount file systems).
void forgetProbes();

}

}
