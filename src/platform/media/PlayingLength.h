#pragma once

// How long a song plays: the frames a decoder delivers once the encoder delay and padding are
// trimmed. The player schedules songs by it and the library shows it as the song's duration,
// so both read it here; a container's own duration counts the encoder delay.

#include "bytes/ReadFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>

struct AVFormatContext;

namespace folvia::platform {

struct Mp4Gapless;

struct PlayingLength {
    int64_t frames = 0;  // at the stream's own rate
    int64_t leadIn = 0;  // encoder delay FFmpeg leaves in, which the decoder drops itself
};

// The playing length of stream `index` of an opened file at `path`; `gapless` is what
// readMp4Gapless tells of the file. 0 frames when the length is unknown.
PlayingLength playingLength(const AVFormatContext* format, int index, const std::filesystem::path& path,
                            const std::optional<Mp4Gapless>& gapless);
// The same when the file is also open as `file`.
PlayingLength playingLength(const AVFormatContext* format, int index, const bytes::ReadFile& file,
                            const std::optional<Mp4Gapless>& gapless);

}
