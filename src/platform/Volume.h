#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace folvia::platform {

// What the import needs to know of the file system a path lives on.
namespace Volume {

// The mounted file system holding `path` (its st_dev); none when the path can't be examined.
// Symbolic links are followed, so a link is judged by what it points to.
std::optional<dev_t> identifier(const std::filesystem::path& path);

// A name for the file system: the label of its device when it has one, else the last
// component of its mount point; none for a nameless root file system or when it can't be
// found. Names are for messages only; compare volumes by identifier().
std::optional<std::string> name(const std::filesystem::path& path);

// The bytes an unprivileged user may still write there (statvfs f_bavail × f_frsize);
// none when the file system doesn't say.
std::optional<int64_t> availableBytes(const std::filesystem::path& path);

}

}
