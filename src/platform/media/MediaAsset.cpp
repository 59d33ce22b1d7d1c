#include "platform/media/MediaAsset.h"

#include "bytes/ReadFile.h"
#include "platform/Log.h"
#include "platform/media/ID3v2Metadata.h"
#include "platform/media/Mp4Gapless.h"
#include "platform/media/Mp4Metadata.h"
#include "platform/media/PlayingLength.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <ctime>
#include <system_error>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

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

// FFmpeg's demuxer of that name, looked up once: the lookup compares the name with every
// demuxer FFmpeg has, a third of what opening a small MP3 with it costs.
const AVInputFormat* inputFormat(const std::string& name)
{
    static std::mutex lock;
    static std::map<std::string, const AVInputFormat*> known;
    std::lock_guard guard(lock);
    auto [at, added] = known.try_emplace(name, nullptr);
    if (added)
        at->second = av_find_input_format(name.c_str());
    return at->second;
}

// The processor time this thread has used.
std::chrono::nanoseconds threadTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::atomic<int64_t> budgetMilliseconds{5000};

}

std::chrono::milliseconds MediaAsset::workBudget() { return std::chrono::milliseconds(budgetMilliseconds.load()); }

void MediaAsset::setWorkBudget(std::chrono::milliseconds budget) { budgetMilliseconds = budget.count(); }

// FFmpeg's reads and seeks, served from the open file, and its stop once its work has cost
// too much. Some of FFmpeg's work on a file grows with the square of what the file holds
// (the frames of a tag inside a WAV or AIFF file); reads fail once the budget is spent, and
// FFmpeg stops at its next read or check.
struct MediaAsset::Reader {
    const bytes::ReadFile* file = nullptr;
    int64_t position = 0;
    // While FFmpeg opens or analyses the file: the thread's processor time it may use up to.
    std::optional<std::chrono::nanoseconds> until;
    bool spent = false;

    bool overBudget()
    {
        if (until && !spent && threadTime() > *until)
            spent = true;
        return spent;
    }

    static int interrupted(void* opaque) { return static_cast<Reader*>(opaque)->overBudget() ? 1 : 0; }

    static int read(void* opaque, uint8_t* buffer, int size)
    {
        auto* reader = static_cast<Reader*>(opaque);
        if (reader->overBudget())
            return AVERROR_EXIT;
        try {
            const size_t got = reader->file->readInto(uint64_t(reader->position), std::span(buffer, size_t(size)));
            if (got == 0)
                return AVERROR_EOF;
            reader->position += int64_t(got);
            return int(got);
        } catch (const std::system_error& error) {
            logQuietFailure(lcPlatform(), std::string("Couldn't read a media file: ") + error.what());
            return AVERROR(EIO);
        }
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* reader = static_cast<Reader*>(opaque);
        const int64_t length = int64_t(reader->file->length());
        int64_t to = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return length;
        case SEEK_SET:
            to = offset;
            break;
        case SEEK_CUR:
            to = reader->position + offset;
            break;
        case SEEK_END:
            to = length + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (to < 0)
            return AVERROR(EINVAL);
        reader->position = to;
        return to;
    }
};

MediaAsset::MediaAsset(std::filesystem::path path) : path_(std::move(path)) {}

MediaAsset::MediaAsset(std::filesystem::path path, const bytes::ReadFile& file, std::string demuxer)
    : path_(std::move(path)), demuxer_(std::move(demuxer)), file_(&file)
{
}

MediaAsset::~MediaAsset()
{
    if (context_)
        avformat_close_input(&context_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

const bytes::ReadFile* MediaAsset::file()
{
    if (file_ || fileFailed_)
        return file_;
    try {
        ownFile_ = bytes::ReadFile::open(path_);
        file_ = &*ownFile_;
    } catch (const std::system_error& error) {
        logQuietFailure(lcPlatform(), std::string("Couldn't open a media file: ") + error.what());
        fileFailed_ = true;
    }
    return file_;
}

bool MediaAsset::openInput()
{
    if (opened_ || openFailed_)
        return opened_;
    silenceFFmpeg();
    openFailed_ = true;
    if (!file())
        return false;
    try {
        if (countLeadingID3v2Frames(*file_, maxID3v2Frames) > maxID3v2Frames) {
            static_assert(maxID3v2Frames == 10'000, "the words below say how many");
            refusal_ = "Its ID3 tag holds more than 10,000 frames, more than any tagger writes, so it wasn't read.";
            qCWarning(lcPlatform).noquote() << QString::fromStdString("Didn't read " + path_.string() + ": " + *refusal_);
            return false;
        }
    } catch (const std::system_error& error) {
        logQuietFailure(lcPlatform(), std::string("Couldn't read a media file: ") + error.what());
        return false;
    }
    // The buffer FFmpeg's own file reading uses.
    constexpr int bufferSize = 32768;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (!buffer)
        return false;
    reader_ = std::make_unique<Reader>();
    reader_->file = file_;
    io_ = avio_alloc_context(buffer, bufferSize, 0, reader_.get(), &Reader::read, nullptr, &Reader::seek);
    if (!io_) {
        av_free(buffer);
        return false;
    }
    context_ = avformat_alloc_context();
    if (!context_)
        return false;
    context_->pb = io_;
    context_->interrupt_callback = {&Reader::interrupted, reader_.get()};
    // The name is given as FFmpeg's own file reading would see it: probing weighs the extension.
    // The "file:" prefix keeps a name such as "a:b.mp3" from being taken for a protocol.
    const std::string url = "file:" + path_.string();
    const AVInputFormat* format = demuxer_.empty() ? nullptr : inputFormat(demuxer_);
    const bool opened = withinBudget([&] { return avformat_open_input(&context_, url.c_str(), format, nullptr) >= 0; });
    if (!opened) {
        // A failed opening has freed the context (never the reading it was given); one that
        // was stopped may have opened it all the same.
        if (context_)
            avformat_close_input(&context_);
        context_ = nullptr;
        return false;
    }
    openFailed_ = false;
    opened_ = true;
    return true;
}

bool MediaAsset::withinBudget(const std::function<bool()>& work)
{
    reader_->until = threadTime() + workBudget();
    const bool done = work();
    reader_->until.reset();
    if (!reader_->spent)
        return done;
    const int64_t ms = workBudget().count();
    refusal_ = "Reading it took more than " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms")
               + " of work without making sense of it, so it was given up.";
    qCWarning(lcPlatform).noquote() << QString::fromStdString("Gave up reading " + path_.string() + ": " + *refusal_);
    return false;
}

bool MediaAsset::analyse()
{
    if (analysed_ || analyseFailed_)
        return analysed_;
    if (!openInput() || !withinBudget([&] { return avformat_find_stream_info(context_, nullptr) >= 0; })) {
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
    // The song's length as the player plays it. Most containers state it in the header (MP4
    // and FLAC always, MP3 with a header frame); only the rest needs the slower analysis that
    // estimates it.
    int index = av_find_best_stream(context_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    auto known = [&] {
        const AVStream* st = context_->streams[index];
        return st->codecpar->sample_rate > 0 && st->duration != AV_NOPTS_VALUE && st->duration > 0;
    };
    if (index < 0 || !known()) {
        if (!analyse())
            return std::nullopt;
        index = av_find_best_stream(context_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    if (index >= 0 && context_->streams[index]->codecpar->sample_rate > 0) {
        PlayingLength length = playingLength(context_, index, *file_, readMp4Gapless(*file_, path_));
        if (length.frames > 0)
            return double(length.frames) / context_->streams[index]->codecpar->sample_rate;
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
        bytes::Bytes head = file_->read(0, 12);
        if (bytes::hasAt(head, 0, "ID3"))
            return readID3v2Metadata(*file_);
        if (bytes::hasAt(head, 4, "ftyp"))
            return readMp4Metadata(*file_);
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
