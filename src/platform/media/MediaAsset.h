#pragma once

// A media file as the desktop media framework presents it: its duration, its audio tracks'
// formats (Core Audio format IDs) and its metadata items. Durations and formats come from
// FFmpeg; metadata items come from our own ID3v2.3/2.4 and MP4 readers. Each answer is
// loaded on first use; a load that fails answers nothing. Nothing here changes the file.
// The file is opened once and every answer is read from that opening.

#include "bytes/ReadFile.h"
#include "platform/media/MetadataItem.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;

namespace folvia::platform {

constexpr std::uint32_t fourCharCode(const char (&code)[5])
{
    return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16 | std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

// One audio track's first format description.
struct AudioTrackFormat {
    std::uint32_t formatID = 0;   // Core Audio four-character code, 0 when the codec has none
    double sampleRate = 0;        // Hz
    float estimatedDataRate = 0;  // bits per second, 0 when unknown
};

class MediaAsset {
public:
    explicit MediaAsset(std::filesystem::path path);
    // The file `path` already open as `file`, which must outlive the asset. Given `demuxer`,
    // FFmpeg's demuxer of that name reads the file, for a caller that knows what the content
    // is: FFmpeg then doesn't guess it by trying every demuxer on the file's first bytes.
    MediaAsset(std::filesystem::path path, const bytes::ReadFile& file, std::string demuxer = {});
    ~MediaAsset();
    MediaAsset(const MediaAsset&) = delete;
    MediaAsset& operator=(const MediaAsset&) = delete;

    // Seconds; nothing when the file cannot be opened as media or its length is unknown.
    std::optional<double> duration();
    // Every item of every tag format read; nothing when the file cannot be opened as media.
    std::optional<std::vector<MetadataItem>> metadata();
    // The audio tracks in file order; nothing when the file cannot be opened as media.
    std::optional<std::vector<AudioTrackFormat>> audioTracks();
    // The open file; none when it can't be opened.
    const bytes::ReadFile* file();

    // Why the file was not read as media when that was given up for what it would have cost,
    // in words for the user: ID3v2 tags of more frames than `maxID3v2Frames` are turned down
    // before FFmpeg sees them, and FFmpeg's opening or analysis is stopped once it has spent
    // `workBudget()` of this thread's processor time. None otherwise (also for a file that
    // simply isn't media).
    const std::optional<std::string>& refusal() const { return refusal_; }

    // The processor time FFmpeg may spend opening, and then analysing, one file: a song takes
    // it milliseconds. Tests make it short.
    static std::chrono::milliseconds workBudget();
    static void setWorkBudget(std::chrono::milliseconds budget);

private:
    bool openInput();
    bool analyse();
    // Runs FFmpeg's `work` within the budget; false when it failed or was stopped (the refusal
    // then says why).
    bool withinBudget(const std::function<bool()>& work);

    std::filesystem::path path_;
    std::string demuxer_;
    std::optional<bytes::ReadFile> ownFile_;
    const bytes::ReadFile* file_ = nullptr;
    bool fileFailed_ = false;
    // FFmpeg reads the open file through this.
    struct Reader;
    std::unique_ptr<Reader> reader_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* context_ = nullptr;
    bool opened_ = false;
    bool openFailed_ = false;
    bool analysed_ = false;
    bool analyseFailed_ = false;
    std::optional<std::string> refusal_;
};

}
