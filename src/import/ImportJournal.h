#pragma once

#include "platform/FileCopy.h"
#include "store/LibraryStore.h"
#include "store/MusicStore.h"

#include <filesystem>
#include <string>

namespace folvia {

// The journal a run writes into its staging folder, and flushes, before it moves a group's
// copies into place: one line per copy, "<size> <file MD5> <store path>". A run killed between
// those moves and the commit that records them leaves it behind, and the next sweep removes
// exactly the listed copies that no song names. A recorded group's journal stays until the next
// group's replaces it or the run ends, since the sweep leaves the copies songs name: removing it
// at each commit made the run wait on the disk's flush under way.
const char* const journalName = "journal";

// Removes the copies a killed run's journal lists that no song names: only a file of the
// listed size and digest, which is the copy itself (its source is still where it was).
void removeOrphans(LibraryStore& store, const MusicStore& music, const std::filesystem::path& journal);

// Writes the group's journal; its descriptor joins `flush`, which flushes it with the copies.
void writeJournal(const std::filesystem::path& journal, const std::string& text, platform::FileCopy::PendingFlush& flush);

}
