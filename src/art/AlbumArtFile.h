#pragma once

#include <filesystem>
#include <string>

namespace folvia {

// Where the album-art folder keeps an album's saved picture: the lower-case hex MD5 of the
// UTF-8 of the precomposed artist, U+001F and album, without an extension. Pure; the file need
// not exist.
std::filesystem::path albumArtFile(const std::filesystem::path& folder, const std::string& artist,
                                   const std::string& album);

}
