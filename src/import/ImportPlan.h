#pragma once

#include "audiofiles/AudioTags.h"
#include "store/Date.h"
#include "store/Records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace folvia {

// One file offered for import. The file is only ever read: the library gets a copy.
struct ImportCandidate {
    std::filesystem::path url;
    SourceKind kind = SourceKind::drop;
    std::optional<std::string> externalID;  // the Music app's persistent ID, in decimal
    std::optional<AudioTags> metadata;      // tags the source knows; they win field by field
    bool compilation = false;
    int playCount = 0;
    std::optional<Date> dateAdded;
    // Named by a playlist being imported rather than chosen itself: a file the library already
    // has a song from, however it came in, is not offered again.
    bool namedByPlaylist = false;

    bool operator==(const ImportCandidate&) const = default;
};

// A source item left out before planning, logged as a skipped import event.
struct ImportSkip {
    std::string path;  // empty when the song has no file here
    std::string title;
    std::string artist;
    std::string album;
    std::string reason;

    bool operator==(const ImportSkip&) const = default;
};

// What an import would do, worked out before anything is copied.
struct ImportPlan {
    std::vector<ImportCandidate> candidates;  // the ones the library doesn't know, in input order
    int64_t alreadyKnown = 0;
    int64_t totalBytes = 0;
    int64_t copyBytes = 0;  // the part of totalBytes that can't be cloned
    // The music folder's room; none when the file system doesn't say. Unknown room is not
    // "no room": an import of clones only needs no room for the song bytes.
    std::optional<int64_t> freeBytes;
    std::vector<std::string> copyVolumes;  // sorted; "another disk" for a nameless volume

    // What the caller does with the plan, in this order of precedence.
    enum class Decision {
        finishAtOnce,    // nothing to take
        notEnoughSpace,  // the real copies need as much room as is free, or more
        runAtOnce,       // nothing needs a real copy
        confirm,         // real copies that fit (or whose room is unknown): ask the user
    };
    Decision decision() const;

    bool operator==(const ImportPlan&) const = default;
};

// The running counters of an import run; handed on as a copy.
struct ImportProgress {
    int64_t total = 0;
    int64_t processed = 0;  // always added + alreadyHad + leftOut + protectedCount + failed
    int64_t added = 0;
    int64_t alreadyHad = 0;
    int64_t leftOut = 0;         // deleted here earlier
    int64_t protectedCount = 0;  // copy-protected
    int64_t failed = 0;
    std::vector<std::filesystem::path> failedFiles;
    std::string current;  // the title of the file being taken; empty in the final value
    bool cancelled = false;

    bool operator==(const ImportProgress&) const = default;
};

}
