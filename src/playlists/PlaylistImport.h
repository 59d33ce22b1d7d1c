#pragma once

#include "playlists/PlaylistEntry.h"

#include <optional>
#include <string>
#include <vector>

namespace folvia {

// One playlist as a source (the Music app, a playlist file, a phone) hands it to the store.
struct PlaylistImport {
    struct Entry {
        std::string title;
        std::string artist;
        double duration = 0;
        // Absolute, or relative to the music folder or to one of the matcher's relative roots.
        std::string path;
        std::optional<std::string> fileMD5;
        std::optional<std::string> audioID;
        std::optional<std::string> musicAppID;

        bool operator==(const Entry&) const = default;
    };

    PlaylistOrigin origin = PlaylistOrigin::file;
    // The source's own identifier; without one every import makes another playlist.
    std::optional<std::string> key;
    std::string name;
    std::vector<Entry> entries;

    // MD5 (lower-case hex) of the name and, per entry, its identities, path, artist and
    // title. Durations are left out: sources round them differently from one export to the next.
    std::string contentHash() const;

    bool operator==(const PlaylistImport&) const = default;
};

// Where entry paths may point: the music folder and further roots for relative paths.
struct PlaylistMatcher {
    std::string storeRoot;                   // NFC, without a trailing "/"
    std::vector<std::string> relativeRoots;  // NFC

    bool operator==(const PlaylistMatcher&) const = default;
};

enum class PlaylistImportOutcome : int {
    new_,       // a playlist was created
    updated,    // rewritten from its changed source
    unchanged,  // the source holds what it held at the last import
    kept,       // changed at its source, but changed here since: left alone
    dismissed,  // deleted here earlier: not brought back
};

std::string playlistImportOutcomeWord(PlaylistImportOutcome outcome);

}
