#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace folvia::platform {

// A song file that cannot be opened or decoded; the message is fit for the user.
class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a song file holds, as far as playback needs to know before decoding it.
struct AudioStreamInfo {
    double sampleRate = 0;  // the file's own rate, Hz
    int64_t length = 0;     // frames at that rate, encoder delay and padding removed
    int channels = 0;
    int64_t leadIn = 0;  // encoder delay FFmpeg leaves in, which the decoder drops itself
};

// Reads the stream facts of a file. Throws AudioFileError.
AudioStreamInfo probeAudioFile(const std::filesystem::path& path);

// Decodes one song file into stereo float frames at a chosen output rate.
//
// Gapless: the frames delivered are exactly the song's own samples. FFmpeg removes the
// encoder delay it knows of (MP3 LAME/Xing info, MP4 edit lists, the priming of an M4A's
// "iTunSMPB" item) through skip-samples side data while decoding, so that is not trimmed
// here a second time; a delay FFmpeg left in is dropped here, and every frame past the
// song's length (AAC padding, which FFmpeg trims only to whole packets) is cut off. The
// resampler's own delay is absorbed by flushing its tail at the end of the stream.
// Seeks are frame-accurate: the demuxer is sent back before the target and every frame
// before it is decoded and dropped, so codecs that need a run-in (MP3, AAC) start clean.
class AudioDecoder {
public:
    // Throws AudioFileError.
    AudioDecoder(const std::filesystem::path& path, double outputRate);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    const AudioStreamInfo& info() const { return info_; }

    // Positions the decoder so that the next frame read is source frame `frame`.
    // Must be called before the first read, if at all.
    void seek(int64_t frame);

    // Writes up to `maxFrames` interleaved stereo frames at the output rate; returns how
    // many were written, 0 once the stream and the resampler's tail are exhausted.
    // Throws AudioFileError when the file turns out to be unreadable.
    int64_t read(float* interleaved, int64_t maxFrames);

private:
    struct State;
    std::unique_ptr<State> d_;
    AudioStreamInfo info_;
};

}
