#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace folvia {

// Where the album-art folder keeps an album's saved picture: the lower-case hex MD5 of the
// UTF-8 of the precomposed artist, U+001F and album, without an extension. Pure; the file need
// not exist.
// The lower-case hex MD5 of `bytes`: 32 characters.
std::string md5Hex(std::string_view bytes);

std::filesystem::path albumArtFile(const std::filesystem::path& folder, const std::string& artist,
                                   const std::string& album);

}
