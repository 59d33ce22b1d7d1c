#include "platform/audio/PlayerNode.h"

#include "platform/Log.h"
#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace folvia::platform {

namespace {
constexpr int64_t kRingFrames = 1 << 16;  // about 1.4 s at 48 kHz
constexpr int64_t kChunkFrames = 4096;
}

struct PlayerNode::Segment {
    Segment(std::filesystem::path p, int64_t first, int64_t out, double rate, Completion done)
        : path(std::move(p)), startFrame(first), totalOut(out), outputRate(rate), completion(std::move(done))
    {
    }

    const std::filesystem::path path;
    const int64_t startFrame;
    const int64_t totalOut;  // timeline samples the stretch occupies
    const double outputRate;
    const Completion completion;
    SampleRing ring{kRingFrames};

    std::atomic<bool> cancelled{false};
    std::atomic<bool> decodeDone{false};
    std::atomic<bool> renderedAll{false};

    int64_t consumed = 0;  // render thread only: frames taken from the ring or dropped
    int64_t produced = 0;  // decoding thread only
    std::atomic<bool> fired{false};
    std::unique_ptr<AudioDecoder> decoder;  // decoding thread only
};

int64_t PlayerNode::outputFrameCount(int64_t frames, double fileRate, double outputRate)
{
    if (!(fileRate > 0) || frames <= 0)
        return 0;
    return std::llround(double(frames) / fileRate * outputRate);
}

PlayerNode::PlayerNode(AudioEngine& engine)
    : engine_(engine), worker_([this] { run(); })
{
}

PlayerNode::~PlayerNode()
{
    stop();
    {
        std::lock_guard lock(workLock_);
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void PlayerNode::scheduleFile(const AudioFile& file, Completion completion)
{
    scheduleSegment(file, 0, file.length(), std::move(completion));
}

void PlayerNode::scheduleSegment(const AudioFile& file, int64_t startFrame, int64_t frameCount, Completion completion)
{
    int64_t first = std::max<int64_t>(0, startFrame);
    int64_t frames = std::max<int64_t>(0, std::min(frameCount, file.length() - first));
    auto segment = std::make_shared<Segment>(file.path(), first,
                                             outputFrameCount(frames, file.sampleRate(), engine_.sampleRate()),
                                             engine_.sampleRate(), std::move(completion));
    replaceWith(std::move(segment));
}

void PlayerNode::replaceWith(std::shared_ptr<Segment> segment)
{
    std::shared_ptr<Segment> old;
    {
        std::lock_guard lock(renderLock_);
        old = std::exchange(segment_, segment);
        playing_ = false;
    }
    if (old)
        old->cancelled = true;
    {
        std::lock_guard lock(workLock_);
        work_ = std::move(segment);
    }
    wake_.notify_all();
}

void PlayerNode::play(const AudioTime& when)
{
    int64_t start = engine_.nextRenderSample();
    if (when.sampleTimeValid) {
        start = when.sampleTime;
        if (when.sampleRate > 0 && when.sampleRate != engine_.sampleRate())
            start = std::llround(double(when.sampleTime) * engine_.sampleRate() / when.sampleRate);
    }
    std::lock_guard lock(renderLock_);
    startSample_ = start;
    playing_ = true;
}

void PlayerNode::stop()
{
    replaceWith(nullptr);
}

bool PlayerNode::isPlaying() const
{
    std::lock_guard lock(renderLock_);
    return playing_ && segment_;
}

std::optional<AudioTime> PlayerNode::lastRenderTime() const
{
    return engine_.lastRenderTime();
}

void PlayerNode::renderAdd(float* left, float* right, int64_t frames, int64_t blockStart)
{
    std::unique_lock lock(renderLock_, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    Segment* segment = segment_.get();
    if (!segment || !playing_ || segment->renderedAll.load(std::memory_order_relaxed))
        return;
    int64_t rel = blockStart - startSample_;  // the block's first frame, counted in the stretch
    if (rel + frames <= 0)
        return;
    int64_t from = std::max<int64_t>(rel, 0);
    int64_t to = std::min(rel + frames, segment->totalOut);
    if (from < to) {
        // Frames the decoder delivered too late for their place on the timeline are
        // dropped, so the stretch keeps its start and end samples.
        if (segment->consumed < from)
            segment->consumed += segment->ring.discard(from - segment->consumed);
        if (segment->consumed == from) {
            int64_t offset = from - rel;
            // A decoder that ran dry leaves silence; its late frames are dropped next time.
            segment->consumed += segment->ring.readAdd(left + offset, right + offset, to - from);
        }
    }
    if (rel + frames >= segment->totalOut)
        segment->renderedAll.store(true, std::memory_order_release);
}

bool PlayerNode::hasDataFor(int64_t frames, int64_t blockStart)
{
    std::lock_guard lock(renderLock_);
    Segment* segment = segment_.get();
    if (!segment || !playing_)
        return true;
    // A hand-driven output waits for a finished stretch's completion to go out, so that
    // completions are seen in the order the stretches ended.
    if (segment->renderedAll.load() && !segment->fired.load() && !segment->cancelled.load())
        return false;
    if (segment->decodeDone.load())
        return true;
    int64_t end = std::min(blockStart + frames - startSample_, segment->totalOut);
    if (end <= 0)
        return true;
    int64_t needed = end - segment->consumed;
    return segment->ring.available() >= std::min(needed, segment->ring.capacity());
}

void PlayerNode::run()
{
    std::vector<float> scratch(size_t(kChunkFrames) * 2);
    std::unique_lock lock(workLock_);
    while (!quit_) {
        std::shared_ptr<Segment> segment = work_;
        if (!segment) {
            wake_.wait(lock);
            continue;
        }
        lock.unlock();
        serve(*segment, scratch);
        lock.lock();
        if (work_ == segment && (segment->fired || segment->cancelled))
            work_.reset();
        if (work_ == segment && !quit_)
            wake_.wait_for(lock, restFor(*segment));
    }
}

std::chrono::microseconds PlayerNode::restFor(const Segment& segment)
{
    // At real-time pace the ring gains room for the next chunk, or the last decoded frame is
    // rendered, no sooner than this; waking more often only costs the machine wake-ups.
    int64_t frames = segment.decodeDone.load() ? segment.ring.available() : kChunkFrames - segment.ring.space();
    double seconds = std::max<int64_t>(frames, 0) / segment.outputRate;
    return std::chrono::microseconds(std::clamp<int64_t>(std::llround(seconds * 1e6), 2000, 100000));
}

void PlayerNode::nudge()
{
    wake_.notify_all();
}

void PlayerNode::serve(Segment& segment, std::vector<float>& scratch)
{
    if (segment.cancelled)
        return;
    if (!segment.decoder && !segment.decodeDone) {
        try {
            segment.decoder = std::make_unique<AudioDecoder>(segment.path, segment.outputRate);
            segment.decoder->seek(segment.startFrame);
        } catch (const AudioFileError&) {
            logFailure(lcPlatform(), "Couldn't open " + segment.path.string() + " to play; it plays as silence");
            // The file went away or broke after it was opened: the stretch plays as silence
            // and still completes, so the player moves on as it would at the song's end.
            segment.decoder.reset();
            segment.decodeDone = true;
        }
    }
    while (!segment.decodeDone && !segment.cancelled && segment.ring.space() >= kChunkFrames) {
        int64_t want = std::min(kChunkFrames, segment.totalOut - segment.produced);
        int64_t got = 0;
        if (want > 0) {
            try {
                got = segment.decoder->read(scratch.data(), want);
            } catch (const AudioFileError&) {
                logFailure(lcPlatform(), "Couldn't decode " + segment.path.string() + "; the rest plays as silence");
                got = 0;
            }
        }
        if (got <= 0) {
            segment.decodeDone = true;
            break;
        }
        segment.ring.write(scratch.data(), got);
        segment.produced += got;
    }
    if (segment.decodeDone)
        segment.decoder.reset();
    if (segment.renderedAll.load(std::memory_order_acquire) && !segment.fired && !segment.cancelled) {
        segment.fired = true;
        if (segment.completion)
            segment.completion();
    }
}

}
