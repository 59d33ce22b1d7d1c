#pragma once

#include <string>
#include <string_view>

namespace folvia {

struct AudioTags;

// The library keeps its names (title, artist, album artist, album, genre) in Unicode's composed
// form (NFC): "Chloé" typed with one "é" or with "e" and a combining accent is one artist, one
// album and one folder, as it reads to the user.
namespace LibraryText {

// `text` in NFC; text already composed (all ASCII text is) comes back unchanged.
std::string composed(std::string_view text);

// The tags with their names composed; numbers and duration untouched.
void compose(AudioTags& tags);

}

}
