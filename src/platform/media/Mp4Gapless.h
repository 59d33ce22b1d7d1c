#pragma once

#include "bytes/ReadFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace folvia::platform {

// What an M4A tells of its song's exact length beyond what FFmpeg reads.
struct Mp4Gapless {
    // From the "iTunSMPB" item an iTunes encoder writes: the encoder delay (priming frames
    // before the song), the padding after it and the song's own frame count; 0 without one.
    int64_t priming = 0;
    int64_t padding = 0;
    int64_t frames = 0;
    // Whether the sound track carries an edit list; FFmpeg then trims by it itself.
    bool hasEditList = false;
    // The song's frame count as the sound track's one edit gives it, taken from the media's
    // own duration when that agrees with the edit: ffmpeg states the edit in a movie time
    // scale of 1,000 ticks a second, which loses up to half a millisecond.
    std::optional<int64_t> editFrames;
    // Where that edit starts in the media: the encoder delay, in frames.
    int64_t editStart = 0;
};

// Reads the text of an "iTunSMPB" value (" 00000000 00000840 000001C8 00000000000AC5F8 …",
// hexadecimal words); absent when it does not hold at least the first four words or the frame
// count is 0.
std::optional<Mp4Gapless> parseITunSMPB(std::string_view text);

// The gapless facts of an MP4 file; absent when it is no MP4 file or tells nothing of them.
std::optional<Mp4Gapless> readMp4Gapless(const std::filesystem::path& path);
// The same for the file `path` already open as `file`.
std::optional<Mp4Gapless> readMp4Gapless(const bytes::ReadFile& file, const std::filesystem::path& path);

}
