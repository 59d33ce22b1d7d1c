#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace folvia::platform {

// Seconds on a monotonic clock. Playback compares the output's time stamps with it.
using HostClock = std::function<double()>;

// The monotonic clock of the machine, in seconds.
double systemHostTime();

// What an output pulls its audio from. `render` runs on the output's own thread and must
// neither block nor allocate.
class AudioRenderSource {
public:
    virtual ~AudioRenderSource() = default;
    // Fills `frames` interleaved stereo float frames; `hostTime` is when the first of them
    // will sound, in the output's clock.
    virtual void render(float* interleaved, int64_t frames, double hostTime) = 0;
    // Waits, at most `limit`, until the next `frames` frames can be rendered without
    // running dry and every finished stretch has sent its completion. Only an output that
    // is driven by hand (a test) has reason to ask.
    virtual bool waitForData(int64_t frames, std::chrono::milliseconds limit)
    {
        (void)frames;
        (void)limit;
        return true;
    }
};

// A stereo float audio output running at a fixed rate.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual double sampleRate() const = 0;
    // The output's clock now, in seconds.
    virtual double hostTime() const = 0;
    // Starts pulling from `source`; false with `error` set when the device won't start.
    virtual bool start(AudioRenderSource* source, std::string* error) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Waits while what was rendered but not yet heard sounds (call before `stop` when the
    // music ends by itself, so its last moments aren't cut off).
    virtual void playOut() {}
    // How far ahead of what is heard the output renders, in seconds: audio scheduled to
    // start sooner than this after the sounding sample would lose its beginning.
    virtual double renderAhead() const { return 0; }
};

// An output driven by hand: the caller pumps blocks through it, it keeps every frame it
// was given and tells time from an injected clock.
class NullAudioOutput : public AudioOutput {
public:
    explicit NullAudioOutput(double sampleRate, HostClock clock = systemHostTime);

    double sampleRate() const override { return rate_; }
    double hostTime() const override { return clock_(); }
    bool start(AudioRenderSource* source, std::string* error) override;
    void stop() override;
    bool isRunning() const override;

    // Makes the output refuse to start, with this message (empty: starts again).
    void failStarts(std::string message);

    // Renders `frames` frames (waiting first until the source has them decoded) and keeps
    // them. Does nothing while stopped; returns whether it rendered.
    bool pump(int64_t frames);

    // Every frame rendered so far, interleaved stereo.
    std::vector<float> recorded() const;
    void clearRecorded();

private:
    double rate_;
    HostClock clock_;
    mutable std::mutex mutex_;
    AudioRenderSource* source_ = nullptr;
    std::string startFailure_;
    std::vector<float> recorded_;
    std::vector<float> block_;
};

}
