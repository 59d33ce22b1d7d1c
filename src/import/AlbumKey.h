#pragma once

#include <string>

namespace folvia {

// Two albums are one when their names agree after composing, trimming and lower-casing.
std::string albumKey(const std::string& album);

// Whether `album` has the key `key`, without making its key where it is plain ASCII: a file is
// compared with every album its audio is on.
bool hasAlbumKey(const std::string& album, const std::string& key);

}
