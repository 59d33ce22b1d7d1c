#include "platform/media/PlayingLength.h"

#include "platform/media/Mp4Gapless.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace folvia::platform {

namespace {

// The frame count of an MP3 as its LAME (or FFmpeg) info tag tells it: the Xing frame
// count times the samples per frame, less the encoder delay and padding that FFmpeg's
// decoder trims. Absent when the file carries no such tag.
std::optional<int64_t> mp3GaplessLength(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<unsigned char> head(16384);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    size_t pos = 0;
    if (head.size() >= 10 && std::memcmp(head.data(), "ID3", 3) == 0) {
        size_t tagSize = (size_t(head[6] & 0x7f) << 21) | (size_t(head[7] & 0x7f) << 14) | (size_t(head[8] & 0x7f) << 7) | size_t(head[9] & 0x7f);
        pos = 10 + tagSize + ((head[5] & 0x10) ? 10 : 0);
        if (pos + 4 > head.size()) {
            in.clear();
            in.seekg(static_cast<std::streamoff>(pos));
            head.assign(4096, 0);
            in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
            head.resize(static_cast<size_t>(in.gcount()));
            pos = 0;
        }
    }
    if (pos + 4 > head.size() || head[pos] != 0xff || (head[pos + 1] & 0xe0) != 0xe0)
        return std::nullopt;
    int version = (head[pos + 1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    int layer = (head[pos + 1] >> 1) & 3;    // 1: layer III
    if (version == 1 || layer != 1)
        return std::nullopt;
    bool mono = ((head[pos + 3] >> 6) & 3) == 3;
    size_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    int64_t samplesPerFrame = version == 3 ? 1152 : 576;
    size_t xing = pos + 4 + sideInfo;
    auto fits = [&](size_t at, size_t n) { return at + n <= head.size(); };
    if (!fits(xing, 8) || (std::memcmp(&head[xing], "Xing", 4) != 0 && std::memcmp(&head[xing], "Info", 4) != 0))
        return std::nullopt;
    auto be32 = [&](size_t at) {
        return (uint32_t(head[at]) << 24) | (uint32_t(head[at + 1]) << 16) | (uint32_t(head[at + 2]) << 8) | head[at + 3];
    };
    uint32_t flags = be32(xing + 4);
    size_t at = xing + 8;
    if (!(flags & 1) || !fits(at, 4))
        return std::nullopt;
    int64_t frames = be32(at);
    at += 4;
    if (flags & 2)
        at += 4;
    if (flags & 4)
        at += 100;
    if (flags & 8)
        at += 4;
    if (!fits(at, 24))
        return std::nullopt;
    if (std::memcmp(&head[at], "LAME", 4) != 0 && std::memcmp(&head[at], "Lavf", 4) != 0 && std::memcmp(&head[at], "Lavc", 4) != 0)
        return std::nullopt;
    uint32_t v = (uint32_t(head[at + 21]) << 16) | (uint32_t(head[at + 22]) << 8) | head[at + 23];
    int64_t delay = v >> 12;
    int64_t padding = v & 0xfff;
    int64_t length = frames * samplesPerFrame - delay - padding;
    if (length <= 0)
        return std::nullopt;
    return length;
}

// An AAC song in MP4 knows its exact length. ffmpeg writes its edit list in a movie time
// scale of 1,000 ticks a second, and FFmpeg's demuxer then drops the packets past the rounded
// edit, losing up to half a millisecond of the song; so when the media's own duration gives
// the edit exactly, the edit list is ignored and applied here: the encoder delay is dropped
// and the song ends on its last frame. Without an edit list an "iTunSMPB" item names the
// length: FFmpeg 5.1 trims the priming it names (counting it in the stream's duration and
// moving the start) but not the padding; when it left the priming in (no start offset), the
// decoder drops it.
void applyMp4Gapless(PlayingLength& length, const AVStream* stream, const std::optional<Mp4Gapless>& gapless)
{
    if (!gapless)
        return;
    if (gapless->editFrames) {
        length.leadIn = gapless->editStart;
        length.frames = *gapless->editFrames;
        return;
    }
    if (gapless->hasEditList) {
        if (gapless->frames > 0)
            length.frames = std::min(length.frames, gapless->frames);
        return;
    }
    if (gapless->frames == 0 || stream->codecpar->codec_id != AV_CODEC_ID_AAC)
        return;
    AVRational perSample{1, stream->codecpar->sample_rate};
    int64_t skipped = stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0
                          ? av_rescale_q(stream->start_time, stream->time_base, perSample)
                          : 0;
    if (skipped == 0 && gapless->priming > 0 && gapless->priming < length.frames)
        length.leadIn = gapless->priming;
    // The count never reaches past what the stream holds, whatever the item claims.
    int64_t held = length.frames - std::max(skipped, length.leadIn);
    if (held > 0)
        length.frames = std::min(gapless->frames, held);
}

}

PlayingLength playingLength(const AVFormatContext* format, int index, const std::filesystem::path& path,
                            const std::optional<Mp4Gapless>& gapless)
{
    const AVStream* stream = format->streams[index];
    PlayingLength length;
    if (stream->codecpar->sample_rate <= 0)
        return length;
    AVRational perSample{1, stream->codecpar->sample_rate};
    std::optional<int64_t> exact;
    if (stream->codecpar->codec_id == AV_CODEC_ID_MP3)
        exact = mp3GaplessLength(path);
    if (exact) {
        length.frames = *exact;
    } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        length.frames = av_rescale_q(stream->duration, stream->time_base, perSample);
        // MP3 without a LAME tag: the demuxer counts the decoder's start delay in the
        // duration and then skips it.
        if (stream->codecpar->codec_id == AV_CODEC_ID_MP3 && stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0)
            length.frames -= av_rescale_q(stream->start_time, stream->time_base, perSample);
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        length.frames = av_rescale_q(format->duration, AVRational{1, AV_TIME_BASE}, perSample);
    }
    length.frames = std::max<int64_t>(length.frames, 0);
    applyMp4Gapless(length, stream, gapless);
    return length;
}

}
