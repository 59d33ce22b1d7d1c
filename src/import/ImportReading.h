#pragma once

#include "audiofiles/AudioID.h"
#include "audiofiles/AudioInfo.h"
#include "audiofiles/AudioTags.h"
#include "import/ImportPlan.h"
#include "platform/FileCopy.h"
#include "platform/FileFacts.h"
#include "store/LibraryStore.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace folvia {

// What a take reads of a file that the library has no part in, read ahead of the file's turn,
// with the size and date it was read at: it stands for the file only while they still hold.
struct ImportReading {
    int64_t size = 0;
    std::chrono::system_clock::time_point modified;
    bool protectedAudio = false;
    AudioIdentity identity;
    // For a file whose name fits its content: its own tags, and its stream facts as a copy
    // under its extension gives them, for the tags' duration and the file's size.
    std::optional<AudioTags> tags;
    std::optional<AudioInfo> info;
    std::optional<bool> hasArt;
    // Why the file was given up as media, for what reading it would have cost.
    std::optional<std::string> refusal;
    // The copy made in the staging folder ahead of the file's turn, for a file that looked new
    // to the library, and its pending flush.
    std::optional<std::filesystem::path> staged;
    bool cloned = false;
    std::shared_ptr<platform::FileCopy::PendingFlush> flush;
};

// None when the file is no audio a take would read (the take then says why) or can't be read.
std::optional<ImportReading> readFile(const std::filesystem::path& url);

// The candidate's file as the library records where a song was found, its path composed: what
// the plan and the take look up and record.
LibraryStore::SourceRecord sourceRecord(const ImportCandidate& candidate,
                                        const std::optional<platform::FileFacts>& facts);

}
