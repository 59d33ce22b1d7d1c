/*
 * Opens an audio file, decodes its best audio stream and hands it out as interleaved stereo floats
 * at the output's rate, cut to the song itself. read() empties the pending buffer and calls
 * produce() when it runs dry; produce() feeds packets to the decoder, takeFrame() trims each
 * decoded frame, and convert() appends the resampled frames to pending. Trimming comes before
 * resampling, so dropBefore and endFrame count frames at the file's rate, while pending counts
 * them at the output's. Failures to open, decode or convert are thrown as AudioFileError.
 */
#include "platform/audio/AudioDecoder.h"

#include "platform/media/Mp4Gapless.h"
#include "platform/media/PlayingLength.h"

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

// With ownEditList the demuxer is told to ignore the edit list, so that it doesn't make the cut
// that the lead-in and length make here.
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
    // From here the context has an owner, so the throws below close the file. A failed open needs
    // none, as avformat_open_input frees the context itself.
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
    PlayingLength length = playingLength(format, index, path, gapless);
    info.length = length.frames;
    info.leadIn = length.leadIn;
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
    int64_t startTime = 0;     // stream start in its time base
    int64_t nextPosition = 0;  // source frame expected next when a frame has no time stamp
    int64_t dropBefore = 0;    // source frames before this one are decoded and dropped
    int64_t endFrame = 0;      // source frames from this one on are dropped (0: none)
    bool demuxerDone = false;
    bool decoderDone = false;
    bool resamplerFlushed = false;
    std::vector<float> pending;  // converted frames not yet handed out, interleaved stereo
    size_t pendingFrom = 0;      // in frames

    // This body runs before the members are destroyed, so the codec goes before the format
    // context. The free calls accept null, so a constructor that threw halfway cleans up too.
    ~State()
    {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }

    // Set up from the first frame that is kept, because the decoder decides the sample format. A
    // frame without a channel order gets the default layout for its channel count.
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
        // Read before the layout is released, which clears it.
        bool mono = in.nb_channels == 1;
        av_channel_layout_uninit(&in);
        if (rc < 0)
            throw AudioFileError("The audio couldn't be converted (" + ffmpegText(rc) + ").");
        if (mono) {
            // A mono song plays at full level on both sides, not 3 dB down.
            const double matrix[2] = {1.0, 1.0};
            // Must come before swr_init, which otherwise works out a mix of its own.
            swr_set_matrix(swr, matrix, 1);
        }
        rc = swr_init(swr);
        if (rc < 0)
            throw AudioFileError("The audio couldn't be converted (" + ffmpegText(rc) + ").");
    }

    void convert(const uint8_t** input, int inputFrames)
    {
        // An upper bound that includes what the resampler still holds. The buffer grows by that
        // much, two floats a frame, and is cut back below to what was really made.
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
        // Time stamps count from the stream's start: 500 ticks of 1/1000 s past it at 44100 Hz is
        // source frame 22050. Without a stamp the frame follows the one before.
        if (frame->pts != AV_NOPTS_VALUE)
            position = av_rescale_q(frame->pts - startTime, stream->time_base, AVRational{1, frame->sample_rate});
        nextPosition = position + count;
        int skip = 0;
        if (dropBefore > 0) {
            // With dropBefore at 1105, a frame of 1152 samples at position 0 loses its first 1105
            // and keeps 47; one that ends at or before 1105 is dropped whole.
            if (position + count <= dropBefore)
                return;
            skip = static_cast<int>(std::max<int64_t>(0, dropBefore - position));
            // Once the target is reached, later time stamps are not second-guessed.
            dropBefore = 0;
        }
        int keep = count - skip;
        // With endFrame at 45205, a 1024-sample frame at 45056 keeps 149 samples. The clamp gives
        // 0 for frames wholly past the end.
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
        // Planar audio has one buffer per channel, so each moves on by skip samples; packed audio
        // has one buffer for all, which moves by skip times the channels. Skipping 10 frames of
        // 16-bit stereo is 20 bytes per plane or 40 packed.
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
        // Reading on after the end comes here again, and the resampler must be drained only once.
        if (resamplerFlushed)
            return;
        resamplerFlushed = true;
        // No input tells the resampler to give up the tail it holds back. Without a kept frame
        // there is no resampler.
        if (swr)
            convert(nullptr, 0);
    }

    // Decodes until at least one more frame was converted; false at the end of everything.
    bool produce()
    {
        // The decoder is asked for a frame first and gets a packet only when it wants more. True
        // means a frame was taken, even if trimming dropped all of it; read() then simply asks
        // again.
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
            // A read error is treated like the end of the file: the empty packet makes the decoder
            // hand out the frames it still holds, then report its end.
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
    // Written this way round so that NaN is refused too.
    if (!(outputRate > 0))
        throw AudioFileError("The audio output has no sample rate.");
    d_->outputRate = outputRate;
    std::optional<Mp4Gapless> gapless = readMp4Gapless(path);
    d_->format = openFormat(path, &d_->streamIndex, gapless && gapless->editFrames);
    info_ = infoOf(d_->format.get(), d_->streamIndex, path, gapless);
    AVStream* stream = d_->format->streams[d_->streamIndex];
    // The demuxer can then pass over cover art and other streams instead of delivering their
    // packets.
    for (unsigned i = 0; i < d_->format->nb_streams; ++i)
        if (int(i) != d_->streamIndex)
            d_->format->streams[i]->discard = AVDISCARD_ALL;
    d_->startTime = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    d_->dropBefore = info_.leadIn;
    // With an unknown length endFrame stays 0 and the audio plays to the end of the stream.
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
    // Lets the decoder correct time stamps when it drops samples itself; takeFrame() places frames
    // by them.
    d_->codec->pkt_timebase = stream->time_base;
    int rc = avcodec_open2(d_->codec, decoder, nullptr);
    if (rc < 0)
        throw AudioFileError("The file's audio couldn't be decoded (" + ffmpegText(rc) + ").");
}

AudioDecoder::~AudioDecoder() = default;

// Only the landing is approximate: dropBefore makes the first kept frame exact. At 44100 Hz with a
// lead-in of 1105, song frame 441000 is stream frame 442105, and the landing is 11025 earlier, at
// 431080.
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
        // The backward flag picks a point at or before the landing. If the seek fails, decoding
        // goes on from where it is and drops everything up to the target.
        if (av_seek_frame(d_->format.get(), d_->streamIndex, ts, AVSEEK_FLAG_BACKWARD) >= 0)
            avcodec_flush_buffers(d_->codec);
    }
    d_->dropBefore = frame;
}

// Fills up to maxFrames stereo frames, so the buffer needs twice that many floats. Fewer come back
// only when the audio has ended, and 0 after that.
int64_t AudioDecoder::read(float* interleaved, int64_t maxFrames)
{
    int64_t written = 0;
    while (written < maxFrames) {
        size_t ready = d_->pending.size() / 2 - d_->pendingFrom;
        if (ready == 0) {
            d_->pending.clear();
            d_->pendingFrom = 0;
            // At the end produce() answers false but may just have added the resampler's tail, so
            // only an empty buffer ends the loop.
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
