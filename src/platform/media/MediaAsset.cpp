#include "platform/media/MediaAsset.h"

#include "bytes/ReadFile.h"
#include "platform/Log.h"
#include "platform/media/ID3v2Metadata.h"
#include "platform/media/Mp4Metadata.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <mutex>

namespace folvia::platform {

namespace {

void silenceFFmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::uint32_t formatID(const AVCodecParameters& p)
{
    const AVCodecID id = p.codec_id;
    switch (id) {
    case AV_CODEC_ID_FLAC: return fourCharCode("flac");
    case AV_CODEC_ID_ALAC: return fourCharCode("alac");
    case AV_CODEC_ID_MP3: return fourCharCode(".mp3");
    case AV_CODEC_ID_MP2: return fourCharCode(".mp2");
    case AV_CODEC_ID_MP1: return fourCharCode(".mp1");
    case AV_CODEC_ID_PCM_MULAW: return fourCharCode("ulaw");
    case AV_CODEC_ID_PCM_ALAW: return fourCharCode("alaw");
    case AV_CODEC_ID_OPUS: return fourCharCode("opus");
    case AV_CODEC_ID_AC3: return fourCharCode("ac-3");
    case AV_CODEC_ID_EAC3: return fourCharCode("ec-3");
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
        switch (p.profile) {
        case FF_PROFILE_AAC_HE: return fourCharCode("aach");
        case FF_PROFILE_AAC_HE_V2: return fourCharCode("aacp");
        case FF_PROFILE_AAC_ELD: return fourCharCode("aace");
        case FF_PROFILE_AAC_LD: return fourCharCode("aacl");
        default: return fourCharCode("aac ");
        }
    default:
        break;
    }
    if (id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT)
        return fourCharCode("lpcm");
    return 0;
}

}

MediaAsset::MediaAsset(std::filesystem::path path) : path_(std::move(path)) {}

MediaAsset::~MediaAsset()
{
    if (context_)
        avformat_close_input(&context_);
}

bool MediaAsset::openInput()
{
    if (opened_ || openFailed_)
        return opened_;
    silenceFFmpeg();
    // The "file:" prefix keeps a name such as "a:b.mp3" from being taken for a protocol.
    std::string url = "file:" + path_.string();
    if (avformat_open_input(&context_, url.c_str(), nullptr, nullptr) < 0) {
        context_ = nullptr;
        openFailed_ = true;
        return false;
    }
    opened_ = true;
    return true;
}

bool MediaAsset::analyse()
{
    if (analysed_ || analyseFailed_)
        return analysed_;
    if (!openInput() || avformat_find_stream_info(context_, nullptr) < 0) {
        analyseFailed_ = true;
        return false;
    }
    analysed_ = true;
    return true;
}

std::optional<double> MediaAsset::duration()
{
    if (!openInput())
        return std::nullopt;
    // Most containers state their length in the header (MP4 and FLAC always, MP3 with a header
    // frame); only the rest needs the slower analysis that estimates it.
    if (!analysed_) {
        std::optional<double> longest;
        for (unsigned i = 0; i < context_->nb_streams; ++i) {
            const AVStream* st = context_->streams[i];
            if (st->duration == AV_NOPTS_VALUE || st->duration < 0 || st->time_base.den == 0)
                continue;
            double start = st->start_time == AV_NOPTS_VALUE ? 0 : double(st->start_time) * av_q2d(st->time_base);
            double seconds = double(st->duration) * av_q2d(st->time_base) + std::max(0.0, start);
            longest = std::max(longest.value_or(0), seconds);
        }
        if (longest)
            return longest;
    }
    if (!analyse() || context_->duration == AV_NOPTS_VALUE || context_->duration < 0)
        return std::nullopt;
    return double(context_->duration) / AV_TIME_BASE;
}

std::optional<std::vector<MetadataItem>> MediaAsset::metadata()
{
    if (!openInput())
        return std::nullopt;
    try {
        auto file = bytes::ReadFile::open(path_);
        bytes::Bytes head = file.read(0, 12);
        if (bytes::hasAt(head, 0, "ID3"))
            return readID3v2Metadata(file);
        if (bytes::hasAt(head, 4, "ftyp"))
            return readMp4Metadata(file);
        return std::vector<MetadataItem>{};
    } catch (...) {
        logQuietFailure(lcPlatform(), "Couldn't read the metadata of " + path_.string());
        return std::nullopt;
    }
}

std::optional<std::vector<AudioTrackFormat>> MediaAsset::audioTracks()
{
    if (!analyse())
        return std::nullopt;
    std::vector<AudioTrackFormat> tracks;
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        const AVStream* stream = context_->streams[i];
        const AVCodecParameters* p = stream->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AudioTrackFormat t;
        t.formatID = formatID(*p);
        t.sampleRate = p->sample_rate;
        std::int64_t rate = p->bit_rate > 0 ? p->bit_rate : (context_->nb_streams == 1 ? context_->bit_rate : 0);
        t.estimatedDataRate = rate > 0 ? float(rate) : 0.0f;
        tracks.push_back(t);
    }
    return tracks;
}

}
