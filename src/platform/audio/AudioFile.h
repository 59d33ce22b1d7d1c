#pragma once

#include "platform/audio/AudioDecoder.h"

#include <filesystem>

namespace folvia::platform {

// An opened song file as playback sees it: where it is, its own sample rate and its
// length in frames (encoder delay and padding removed). Decoding happens in the player
// node that the file is scheduled on.
class AudioFile {
public:
    // Throws AudioFileError when the file cannot be opened or holds no audio.
    explicit AudioFile(std::filesystem::path path)
        : path_(std::move(path)), info_(probeAudioFile(path_))
    {
    }

    const std::filesystem::path& path() const { return path_; }
    double sampleRate() const { return info_.sampleRate; }
    int64_t length() const { return info_.length; }
    int channelCount() const { return info_.channels; }

private:
    std::filesystem::path path_;
    AudioStreamInfo info_;
};

}
