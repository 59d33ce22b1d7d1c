#include "platform/media/PlayingLength.h"

#include "bytes/Bytes.h"
#include "bytes/ReadFile.h"
#include "platform/media/Mp4Gapless.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <system_error>

namespace folvia::platform {

namespace {

// The frame count of an MP3 as its LAME (or FFmpeg) info tag tells it: the Xing frame
// count times the samples per frame, less the encoder delay and padding that FFmpeg's
// decoder trims. Absent when the file carries no such tag.
std::optional<int64_t> mp3GaplessLength(const bytes::ReadFile& opened)
{
    const bytes::ReadFile* file = &opened;
    try {
        // The first frame: after an ID3v2 tag (and its footer), read on its own past a large tag.
        uint64_t frameStart = 0;
        bytes::Bytes head = file->read(0, 10);
        if (bytes::hasAt(head, 0, "ID3")) {
            auto tagSize = bytes::syncsafe32Masked(head, 6);
            if (!tagSize)
                return std::nullopt;
            frameStart = 10 + uint64_t(*tagSize) + ((head[5] & 0x10) ? 10 : 0);
        }
        bytes::Bytes frame = file->read(frameStart, 4096);
        if (frame.size() < 4 || frame[0] != 0xff || (frame[1] & 0xe0) != 0xe0)
            return std::nullopt;
        int version = (frame[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        int layer = (frame[1] >> 1) & 3;    // 1: layer III
        if (version == 1 || layer != 1)
            return std::nullopt;
        bool mono = ((frame[3] >> 6) & 3) == 3;
        size_t sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        int64_t samplesPerFrame = version == 3 ? 1152 : 576;

        bytes::ByteCursor xing(frame, 4 + sideInfo);
        auto marker = xing.take(4);
        if (!marker || (bytes::asText(*marker) != "Xing" && bytes::asText(*marker) != "Info"))
            return std::nullopt;
        auto flags = xing.be32();
        auto frames = flags && (*flags & 1) ? xing.be32() : std::nullopt;
        if (!frames)
            return std::nullopt;
        size_t skipped = ((*flags & 2) ? 4 : 0) + ((*flags & 4) ? 100 : 0) + ((*flags & 8) ? 4 : 0);
        auto encoder = xing.skip(skipped) ? xing.take(24) : std::nullopt;
        if (!encoder)
            return std::nullopt;
        std::string_view name = bytes::asText(encoder->first(4));
        if (name != "LAME" && name != "Lavf" && name != "Lavc")
            return std::nullopt;
        uint32_t v = *bytes::be24(*encoder, 21);
        int64_t delay = v >> 12;
        int64_t padding = v & 0xfff;
        int64_t length = int64_t(*frames) * samplesPerFrame - delay - padding;
        if (length <= 0)
            return std::nullopt;
        return length;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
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

// `file` is the opened file, when it could be opened.
PlayingLength measuredLength(const AVFormatContext* format, int index, const bytes::ReadFile* file,
                             const std::optional<Mp4Gapless>& gapless)
{
    const AVStream* stream = format->streams[index];
    PlayingLength length;
    if (stream->codecpar->sample_rate <= 0)
        return length;
    AVRational perSample{1, stream->codecpar->sample_rate};
    std::optional<int64_t> exact;
    if (stream->codecpar->codec_id == AV_CODEC_ID_MP3 && file)
        exact = mp3GaplessLength(*file);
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

PlayingLength playingLength(const AVFormatContext* format, int index, const std::filesystem::path& path,
                            const std::optional<Mp4Gapless>& gapless)
{
    // Only an MP3's length is read from the file itself.
    const auto file = format->streams[index]->codecpar->codec_id == AV_CODEC_ID_MP3 ? bytes::ReadFile::tryOpen(path)
                                                                                    : std::nullopt;
    return measuredLength(format, index, file ? &*file : nullptr, gapless);
}

PlayingLength playingLength(const AVFormatContext* format, int index, const bytes::ReadFile& file,
                            const std::optional<Mp4Gapless>& gapless)
{
    return measuredLength(format, index, &file, gapless);
}

}
