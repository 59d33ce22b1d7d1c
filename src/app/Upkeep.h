#pragma once

namespace folvia {

class LibraryStore;
struct MusicStore;
struct PlaylistMatcher;

// The tidying run once per launch, off the GUI thread, once the library has opened: leftover
// temporary files of interrupted tag writes are swept, missing file digests filled in and
// playlist entries without a song matched again; then five repairs (the fourth brings names into
// Unicode's composed form, the fifth re-reads FLAC and MP3 titles that are still file names)
// run until each has once completed, each remembered by a flag in the library's meta table.
namespace Upkeep {

// Answers whether it changed any song (so the views reload). Never throws. Without a store it
// does nothing and answers false. What the sweep put back or removed is logged (lcApp).
bool run(LibraryStore* store, const MusicStore& music, const PlaylistMatcher& matcher);

// Stores the whole-file MD5 of every song that has none; a song whose file cannot be read is
// skipped, a failed update ignored.
void fillFileMD5s(LibraryStore& store, const MusicStore& music);

}

}
