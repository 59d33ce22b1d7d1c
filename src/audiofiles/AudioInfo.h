#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace folvia::platform {
class MediaAsset;
}

namespace folvia {

// A song's stream facts as the library stores them.
struct AudioInfo {
    std::string format;  // "MP3", "AAC", "ALAC", "FLAC", "WAV", "AIFF", "PCM", or the extension in capitals
    int bitrate = 0;     // kbit/s, rounded
    int sampleRate = 0;  // Hz, fraction dropped

    bool operator==(const AudioInfo&) const = default;

    // Never fails: when the stream cannot be described, the extension names the format and
    // the bit rate comes from `size` (bytes) and `duration` (seconds).
    static AudioInfo read(const std::filesystem::path& path, double duration, std::int64_t size);
    // The same from a file already opened as `asset`, whose extension, lower-cased, is `ext`.
    static AudioInfo read(platform::MediaAsset& asset, const std::string& ext, double duration, std::int64_t size);

    // The format name for a Core Audio format ID and a lower-cased extension.
    static std::string name(std::uint32_t formatID, const std::string& ext);
    // size × 8 ÷ duration ÷ 1000, halves away from zero; 0 unless the duration is above 0.
    static int sizeBitrate(std::int64_t size, double duration);
};

}
