#pragma once

#include "store/LibraryStore.h"
#include "store/MusicStore.h"

#include <filesystem>

namespace folvia::test {

// Puts a real audio file into the library as the importer would for a dropped file: its
// tags, stream facts and digests read from the file, a copy in the music folder, the song's
// row and its source. Answers the song's record.
Track addSongFile(LibraryStore& store, const MusicStore& music, const std::filesystem::path& source);

}
