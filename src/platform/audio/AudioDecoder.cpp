#include "platform/audio/AudioDecoder.h"

#include "platform/audio/Mp4Gapless.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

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
        size_t tagSize = (size_t(head[6] & 0x7f) << 21) | (size_t(head[7] & 0x7f) << 14) |
                         (size_t(head[8] & 0x7f) << 7) | size_t(head[9] & 0x7f);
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
    if (std::memcmp(&head[at], "LAME", 4) != 0 && std::memcmp(&head[at], "Lavf", 4) != 0 &&
        std::memcmp(&head[at], "Lavc", 4) != 0)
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
void applyMp4Gapless(AudioStreamInfo& info, const AVStream* stream, const std::optional<Mp4Gapless>& gapless)
{
    if (!gapless)
        return;
    if (gapless->editFrames) {
        info.leadIn = gapless->editStart;
        info.length = *gapless->editFrames;
        return;
    }
    if (gapless->hasEditList) {
        if (gapless->frames > 0)
            info.length = std::min(info.length, gapless->frames);
        return;
    }
    if (gapless->frames == 0 || stream->codecpar->codec_id != AV_CODEC_ID_AAC)
        return;
    AVRational perSample{1, stream->codecpar->sample_rate};
    int64_t skipped = stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0
                          ? av_rescale_q(stream->start_time, stream->time_base, perSample)
                          : 0;
    if (skipped == 0 && gapless->priming > 0 && gapless->priming < info.length)
        info.leadIn = gapless->priming;
    // The count never reaches past what the stream holds, whatever the item claims.
    int64_t held = info.length - std::max(skipped, info.leadIn);
    if (held > 0)
        info.length = std::min(gapless->frames, held);
}

std::string ffmpegText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

FormatPtr openFormat(const std::filesystem::path& path, int* streamIndex, bool ownEditList)
{
    AVFormatContext* raw = nullptr;
    AVDictionary* options = nullptr;
    if (ownEditList)
        av_dict_set(&options, "ignore_editlist", "1", 0);
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
        throw AudioFileError("The file couldn't be opened (" + ffmpegText(rc) + ").");
    FormatPtr format(raw);
    rc = avformat_find_stream_info(raw, nullptr);
    if (rc < 0)
        throw AudioFileError("The file couldn't be read (" + ffmpegText(rc) + ").");
    int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        throw AudioFileError("The file holds no audio.");
    *streamIndex = index;
    return format;
}

AudioStreamInfo infoOf(AVFormatContext* format, int index, const std::filesystem::path& path,
                       const std::optional<Mp4Gapless>& gapless)
{
    AVStream* stream = format->streams[index];
    AudioStreamInfo info;
    info.sampleRate = stream->codecpar->sample_rate;
    info.channels = stream->codecpar->ch_layout.nb_channels;
    if (info.sampleRate <= 0)
        return info;
    AVRational perSample{1, stream->codecpar->sample_rate};
    std::optional<int64_t> exact;
    if (stream->codecpar->codec_id == AV_CODEC_ID_MP3)
        exact = mp3GaplessLength(path);
    if (exact) {
        info.length = *exact;
    } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        info.length = av_rescale_q(stream->duration, stream->time_base, perSample);
        // MP3 without a LAME tag: the demuxer counts the decoder's start delay in the
        // duration and then skips it.
        if (stream->codecpar->codec_id == AV_CODEC_ID_MP3 && stream->start_time != AV_NOPTS_VALUE &&
            stream->start_time > 0)
            info.length -= av_rescale_q(stream->start_time, stream->time_base, perSample);
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        info.length = av_rescale_q(format->duration, AVRational{1, AV_TIME_BASE}, perSample);
    }
    info.length = std::max<int64_t>(info.length, 0);
    applyMp4Gapless(info, stream, gapless);
    return info;
}

}

AudioStreamInfo probeAudioFile(const std::filesystem::path& path)
{
    int index = -1;
    std::optional<Mp4Gapless> gapless = readMp4Gapless(path);
    FormatPtr format = openFormat(path, &index, gapless && gapless->editFrames);
    return infoOf(format.get(), index, path, gapless);
}

struct AudioDecoder::State {
    FormatPtr format;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    double outputRate = 0;
    int64_t startTime = 0;       // stream start in its time base
    int64_t nextPosition = 0;    // source frame expected next when a frame has no time stamp
    int64_t dropBefore = 0;      // source frames before this one are decoded and dropped
    int64_t endFrame = 0;        // source frames from this one on are dropped (0: none)
    bool demuxerDone = false;
    bool decoderDone = false;
    bool resamplerFlushed = false;
    std::vector<float> pending;  // converted frames not yet handed out, interleaved stereo
    size_t pendingFrom = 0;      // in frames

    ~State()
    {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }

    void setUpResampler(const AVFrame* f)
    {
        AVChannelLayout in{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&in, std::max(1, f->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&in, &f->ch_layout);
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        int rc = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, static_cast<int>(outputRate), &in,
                                     static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        bool mono = in.nb_channels == 1;
        av_channel_layout_uninit(&in);
        if (rc < 0)
            throw AudioFileError("The audio couldn't be converted (" + ffmpegText(rc) + ").");
        if (mono) {
            // A mono song plays at full level on both sides, not 3 dB down.
            const double matrix[2] = {1.0, 1.0};
            swr_set_matrix(swr, matrix, 1);
        }
        rc = swr_init(swr);
        if (rc < 0)
            throw AudioFileError("The audio couldn't be converted (" + ffmpegText(rc) + ").");
    }

    void convert(const uint8_t** input, int inputFrames)
    {
        int room = swr_get_out_samples(swr, inputFrames);
        if (room <= 0)
            return;
        size_t have = pending.size();
        pending.resize(have + size_t(room) * 2);
        uint8_t* out = reinterpret_cast<uint8_t*>(pending.data() + have);
        int made = swr_convert(swr, &out, room, input, inputFrames);
        if (made < 0)
            throw AudioFileError("The audio couldn't be converted (" + ffmpegText(made) + ").");
        pending.resize(have + size_t(made) * 2);
    }

    void takeFrame()
    {
        AVStream* stream = format->streams[streamIndex];
        int count = frame->nb_samples;
        int64_t position = nextPosition;
        if (frame->pts != AV_NOPTS_VALUE)
            position = av_rescale_q(frame->pts - startTime, stream->time_base, AVRational{1, frame->sample_rate});
        nextPosition = position + count;
        int skip = 0;
        if (dropBefore > 0) {
            if (position + count <= dropBefore)
                return;
            skip = static_cast<int>(std::max<int64_t>(0, dropBefore - position));
            // Once the target is reached, later time stamps are not second-guessed.
            dropBefore = 0;
        }
        int keep = count - skip;
        if (endFrame > 0)
            keep = static_cast<int>(std::clamp<int64_t>(endFrame - (position + skip), 0, keep));
        if (keep <= 0)
            return;
        if (!swr)
            setUpResampler(frame);
        auto sampleFormat = static_cast<AVSampleFormat>(frame->format);
        int bytes = av_get_bytes_per_sample(sampleFormat);
        int channels = frame->ch_layout.nb_channels;
        const uint8_t* planes[AV_NUM_DATA_POINTERS] = {};
        if (av_sample_fmt_is_planar(sampleFormat)) {
            for (int c = 0; c < channels && c < AV_NUM_DATA_POINTERS; ++c)
                planes[c] = frame->extended_data[c] + size_t(skip) * bytes;
        } else {
            planes[0] = frame->extended_data[0] + size_t(skip) * bytes * channels;
        }
        convert(planes, keep);
    }

    void flushResampler()
    {
        if (resamplerFlushed)
            return;
        resamplerFlushed = true;
        if (swr)
            convert(nullptr, 0);
    }

    // Decodes until at least one more frame was converted; false at the end of everything.
    bool produce()
    {
        while (true) {
            if (decoderDone) {
                flushResampler();
                return false;
            }
            int rc = avcodec_receive_frame(codec, frame);
            if (rc == 0) {
                takeFrame();
                av_frame_unref(frame);
                return true;
            }
            if (rc == AVERROR_EOF) {
                decoderDone = true;
                continue;
            }
            if (rc != AVERROR(EAGAIN))
                throw AudioFileError("The audio couldn't be decoded (" + ffmpegText(rc) + ").");
            if (demuxerDone) {
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            rc = av_read_frame(format.get(), packet);
            if (rc < 0) {
                demuxerDone = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            // A damaged packet is skipped: the rest of the song still plays.
            if (packet->stream_index == streamIndex)
                avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
    }
};

AudioDecoder::AudioDecoder(const std::filesystem::path& path, double outputRate)
    : d_(std::make_unique<State>())
{
    if (!(outputRate > 0))
        throw AudioFileError("The audio output has no sample rate.");
    d_->outputRate = outputRate;
    std::optional<Mp4Gapless> gapless = readMp4Gapless(path);
    d_->format = openFormat(path, &d_->streamIndex, gapless && gapless->editFrames);
    info_ = infoOf(d_->format.get(), d_->streamIndex, path, gapless);
    AVStream* stream = d_->format->streams[d_->streamIndex];
    for (unsigned i = 0; i < d_->format->nb_streams; ++i)
        if (int(i) != d_->streamIndex)
            d_->format->streams[i]->discard = AVDISCARD_ALL;
    d_->startTime = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    d_->dropBefore = info_.leadIn;
    if (info_.length > 0)
        d_->endFrame = info_.leadIn + info_.length;
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        throw AudioFileError("The file's audio format isn't supported.");
    d_->codec = avcodec_alloc_context3(decoder);
    d_->packet = av_packet_alloc();
    d_->frame = av_frame_alloc();
    if (!d_->codec || !d_->packet || !d_->frame)
        throw AudioFileError("Out of memory.");
    avcodec_parameters_to_context(d_->codec, stream->codecpar);
    d_->codec->pkt_timebase = stream->time_base;
    int rc = avcodec_open2(d_->codec, decoder, nullptr);
    if (rc < 0)
        throw AudioFileError("The file's audio couldn't be decoded (" + ffmpegText(rc) + ").");
}

AudioDecoder::~AudioDecoder() = default;

void AudioDecoder::seek(int64_t songFrame)
{
    if (songFrame <= 0 || info_.sampleRate <= 0)
        return;
    // Positions in the stream count the encoder delay the decoder drops itself.
    const int64_t frame = songFrame + info_.leadIn;
    AVStream* stream = d_->format->streams[d_->streamIndex];
    // Land well before the target so that codecs with a run-in (the MP3 bit reservoir,
    // AAC's overlapping windows) have settled by the first frame that is kept.
    const int64_t runIn = static_cast<int64_t>(info_.sampleRate / 4);
    int64_t landing = std::max<int64_t>(0, frame - runIn);
    AVRational perSample{1, static_cast<int>(info_.sampleRate)};
    if (landing > 0) {
        int64_t ts = d_->startTime + av_rescale_q(landing, perSample, stream->time_base);
        if (av_seek_frame(d_->format.get(), d_->streamIndex, ts, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(d_->codec);
    }
    d_->dropBefore = frame;
}

int64_t AudioDecoder::read(float* interleaved, int64_t maxFrames)
{
    int64_t written = 0;
    while (written < maxFrames) {
        size_t ready = d_->pending.size() / 2 - d_->pendingFrom;
        if (ready == 0) {
            d_->pending.clear();
            d_->pendingFrom = 0;
            if (!d_->produce() && d_->pending.empty())
                break;
            continue;
        }
        size_t n = std::min<size_t>(ready, size_t(maxFrames - written));
        std::memcpy(interleaved + written * 2, d_->pending.data() + d_->pendingFrom * 2, n * 2 * sizeof(float));
        d_->pendingFrom += n;
        written += int64_t(n);
    }
    return written;
}

}
