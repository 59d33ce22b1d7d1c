#pragma once

#include "import/Importer.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace folvia {

// A song a phone sync brought back and set aside: its file lies in the music folder's
// ".Quarantine" folder and it has a row in the quarantine table.
struct QuarantinedSong {
    int64_t id = 0;
    std::string file;  // relative to the ".Quarantine" folder
    std::optional<std::string> audioID;
    std::optional<std::string> md5;
    std::string title;
    std::string artist;
    std::string album;
    double duration = 0;
    int64_t size = 0;
    std::string fromPhone;
    Date added{};

    bool operator==(const QuarantinedSong&) const = default;
};

// Bringing quarantined songs into the library, or deleting them.
namespace Quarantine {

// The music folder's ".Quarantine".
std::filesystem::path folder(const MusicStore& music);

struct ImportResult {
    ImportProgress progress;
    // The one-line notice: "N songs from the quarantine", then " · M failed — see Import
    // History" when some failed. Absent when planning failed.
    std::optional<std::string> summary;
    std::optional<std::string> planError;  // why planning failed
    std::vector<int64_t> left;             // the songs that left the quarantine, in the given order
};

// Imports the songs as one run titled "Quarantine" in the history, then takes out of the
// quarantine (file and row) every song that did not fail: added, already had, deleted here,
// protected, or already known to the library. A failed song keeps its file and row. The run
// stages in a folder of its own, so it may overlap another import safely. The history run is
// closed here; the caller raises its versions and forgets its cover misses.
ImportResult importSongs(Importer& importer, const std::vector<QuarantinedSong>& songs,
                         const Importer::ProgressCallback& progress = {}, std::stop_token stop = {});

// Moves the songs' files to the Trash and, with a store, drops their rows (also for an empty
// list; a failure is ignored). A song whose file is there but can't be trashed keeps its file
// and row; their ids are returned. A song whose file is gone loses its row.
std::vector<int64_t> deleteSongs(LibraryStore* store, const MusicStore& music,
                                 const std::vector<QuarantinedSong>& songs);

// The notice of a finished quarantine import, counts in the user's locale.
std::string summary(const ImportProgress& progress);

}

}
