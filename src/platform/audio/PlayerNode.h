#pragma once

#include "platform/audio/AudioFile.h"
#include "platform/audio/SampleRing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace folvia::platform {

class AudioEngine;

// A point on the output timeline: a sample number at a rate, and the host clock's time
// at which it sounds.
struct AudioTime {
    int64_t sampleTime = 0;
    double sampleRate = 0;
    double hostTime = 0;
    bool sampleTimeValid = false;
    bool hostTimeValid = false;

    static AudioTime atSample(int64_t sample, double rate) { return {sample, rate, 0, true, false}; }
};

// Plays one scheduled file, or a stretch of one, starting at a chosen output sample.
// A thread of the node's own decodes ahead into a bounded ring; the render thread only
// copies out of that ring. The stretch occupies exactly
// `outputFrameCount(frames, fileRate, outputRate)` samples of the timeline, so a stretch
// scheduled at the sample where another one ends follows it with no gap and no overlap.
class PlayerNode {
public:
    // Called once the last frame of the stretch has been rendered, on the node's
    // decoding thread (never the render thread). Not called for a stopped or replaced one.
    using Completion = std::function<void()>;

    static int64_t outputFrameCount(int64_t frames, double fileRate, double outputRate);

    explicit PlayerNode(AudioEngine& engine);
    ~PlayerNode();
    PlayerNode(const PlayerNode&) = delete;
    PlayerNode& operator=(const PlayerNode&) = delete;

    // Replaces whatever the node held with the whole file; the node stays silent until `play`.
    void scheduleFile(const AudioFile& file, Completion completion);
    // Replaces whatever the node held with `frameCount` frames of the file from `startFrame`.
    void scheduleSegment(const AudioFile& file, int64_t startFrame, int64_t frameCount, Completion completion);
    // Starts the scheduled stretch at `when`'s sample (the next render when it has none).
    void play(const AudioTime& when);
    // Silences the node and drops what it held.
    void stop();
    bool isPlaying() const;
    // The engine's latest render time while it runs.
    std::optional<AudioTime> lastRenderTime() const;

    // Render thread: adds this node's frames for the block starting at timeline `blockStart`.
    void renderAdd(float* left, float* right, int64_t frames, int64_t blockStart);
    // Whether the next `frames` frames from `blockStart` are decoded (or never will be)
    // and a finished stretch has sent its completion.
    bool hasDataFor(int64_t frames, int64_t blockStart);
    // Wakes the decoding thread now. The thread otherwise rests as long as real-time playback
    // lets it; an output driven faster than that (a test) nudges it while it waits for data.
    void nudge();

private:
    struct Segment;

    void run();
    static std::chrono::microseconds restFor(const Segment& segment);
    void serve(Segment& segment, std::vector<float>& scratch);
    void replaceWith(std::shared_ptr<Segment> segment);

    AudioEngine& engine_;

    mutable std::mutex renderLock_;  // the render thread only tries it
    std::shared_ptr<Segment> segment_;
    bool playing_ = false;
    int64_t startSample_ = 0;

    std::mutex workLock_;
    std::condition_variable wake_;
    std::shared_ptr<Segment> work_;
    bool quit_ = false;
    std::thread worker_;
};

}
