/*
 * Describes a song's stream by format name, bit rate and sample rate. An answer built from the
 * extension, size and duration is prepared first and returned when the asset lists no audio track;
 * otherwise the first track supplies the facts, and the size-based bit rate steps in where the
 * track's own estimate is 0.
 */
#include "audiofiles/AudioInfo.h"

#include "audiofiles/AudioFile.h"
#include "platform/media/MediaAsset.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace folvia {

using platform::fourCharCode;

namespace {

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return c < 0x80 ? char(std::toupper(c)) : char(c); });
    return s;
}

int clampToInt(double v)
{
    // NaN and infinity would pass through or saturate the clamp, so they become 0. The clamp
    // matters because converting a double outside the range of int is undefined.
    if (!std::isfinite(v))
        return 0;
    return int(std::clamp<double>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}

std::string AudioInfo::name(std::uint32_t formatID, const std::string& ext)
{
    // Raw samples have the same format ID in either container, so the extension tells WAV from
    // AIFF.
    if (formatID == fourCharCode("lpcm")) {
        if (ext == "wav")
            return "WAV";
        if (ext == "aif" || ext == "aiff" || ext == "aifc")
            return "AIFF";
        return "PCM";
    }
    if (formatID == fourCharCode("flac"))
        return "FLAC";
    if (formatID == fourCharCode("alac"))
        return "ALAC";
    static constexpr std::uint32_t aacFamily[] = {fourCharCode("aac "), fourCharCode("aach"), fourCharCode("aacp"),
                                                  fourCharCode("aace"), fourCharCode("aacl")};
    if (std::find(std::begin(aacFamily), std::end(aacFamily), formatID) != std::end(aacFamily))
        return "AAC";
    if (formatID == fourCharCode(".mp3"))
        return "MP3";
    return upper(ext);
}

int AudioInfo::sizeBitrate(std::int64_t size, double duration)
{
    // Written as a negation so that NaN is turned away along with 0 and negative durations.
    if (!(duration > 0))
        return 0;
    // 4,000,000 bytes over 200 seconds are 32,000,000 bits, or 160 kbit/s. Tags and pictures count
    // too, so a large cover raises the result.
    return clampToInt(std::round(double(size) * 8 / duration / 1000));
}

AudioInfo AudioInfo::read(const std::filesystem::path& path, double duration, std::int64_t size)
{
    platform::MediaAsset asset(path);
    return read(asset, AudioFile::lowerExtension(path), duration, size);
}

AudioInfo AudioInfo::read(platform::MediaAsset& asset, const std::string& ext, double duration, std::int64_t size)
{
    // The file's own extension in capitals (its case as written does not matter).
    AudioInfo fallback{upper(ext), sizeBitrate(size, duration), 0};
    auto tracks = asset.audioTracks();
    if (!tracks || tracks->empty())
        return fallback;
    const platform::AudioTrackFormat& track = tracks->front();
    AudioInfo info;
    info.sampleRate = clampToInt(std::trunc(track.sampleRate));
    info.format = name(track.formatID, ext);
    info.bitrate = clampToInt(std::round(track.estimatedDataRate / 1000.0f));
    // An estimate under 500 bit/s also rounds to 0 and is replaced here.
    if (info.bitrate == 0)
        info.bitrate = sizeBitrate(size, duration);
    if (info.format.empty())
        info.format = upper(ext);
    return info;
}
}
