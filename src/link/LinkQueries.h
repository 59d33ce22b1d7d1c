#pragma once

#include <optional>
#include <string>

namespace folvia {

class LibraryStore;

namespace LinkQueries {
// The music-folder path of the song with this audio ID, in the 32-character form the link
// carries: a song of that exact ID first, else a member of its family ("<ID>#…"). None when the
// library has no such song.
std::optional<std::string> storePathForAudioID(LibraryStore& store, const std::string& audioID);
}

}
