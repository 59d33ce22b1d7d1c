#pragma once

#include <filesystem>
#include <optional>

namespace folvia::platform {

// The file or folder a path names, found even when the path spells a name in another Unicode
// normal form than the file system holds it. A playlist written where composed (NFC) and
// decomposed (NFD) names are one name can name "Café.mp3" in either form, while a Linux file
// system stores the bytes it was given. The path as written wins when it exists; otherwise each
// component that is not there as written is looked up in its folder by its composed form.
// None when some component matches nothing.
std::optional<std::filesystem::path> findNormalized(const std::filesystem::path& path);

}
