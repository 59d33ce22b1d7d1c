#pragma once

#include "store/LibraryStore.h"

#include <cstdint>
#include <string>

// Sharing's queries of the library, on the store's connection and under its lock.
namespace folvia {

// Forgets a song's file digest, so the start-up upkeep reads it again if nothing records the
// new one. Throws SQLiteError.
void forgetFileDigest(LibraryStore& store, int64_t trackID);

// Records a song file rewritten in place: its new whole-file digest and size; it no longer
// shares its disk blocks with the file it was imported from. Throws SQLiteError.
void recordRewrittenFile(LibraryStore& store, int64_t trackID, const std::string& fileMD5, int64_t size);

}
