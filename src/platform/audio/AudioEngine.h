#pragma once

#include "platform/audio/AudioOutput.h"
#include "platform/audio/PlayerNode.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace folvia::platform {

enum class SampleFormat { Float32,
                          Int16 };

// One block of the mixer's output as the tap sees it: planar channels.
struct TapBuffer {
    SampleFormat format = SampleFormat::Float32;
    int channelCount = 0;
    const void* const* channels = nullptr;
    int64_t frameLength = 0;
    double sampleRate = 0;
};

// Called on the output's render thread with each mixed block; must not block or allocate.
using TapBlock = std::function<void(const TapBuffer&)>;

// The mixer that all player nodes feed. It carries at most one tap.
class AudioMixerNode {
public:
    void installTap(TapBlock block);
    void removeTap();
    bool hasTap() const;

private:
    friend class AudioEngine;
    mutable std::mutex tapLock_;  // the render side only tries it and skips the tap when busy
    TapBlock tap_;
};

// The playback graph: player nodes summed into one mixer, rendered into an output.
// Every node is placed on the same output timeline, counted in output samples since the
// engine was made, so a node can be started at an exact sample.
class AudioEngine : public AudioRenderSource {
public:
    explicit AudioEngine(std::unique_ptr<AudioOutput> output);
    ~AudioEngine() override;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Adds a player node feeding the mixer; only while the engine is stopped.
    PlayerNode& attachPlayerNode();
    std::shared_ptr<AudioMixerNode> mixer() const { return mixer_; }
    AudioOutput& output() const { return *output_; }

    // Starting a running engine does nothing. False with `error` set when the output fails.
    bool start(std::string* error = nullptr);
    void stop();
    bool isRunning() const { return running_.load(); }

    double sampleRate() const { return output_->sampleRate(); }
    // The output's clock now, in seconds.
    double hostTime() const { return output_->hostTime(); }
    double renderAhead() const { return output_->renderAhead(); }
    // The first sample and host time of the most recent render since the engine started;
    // absent before the first one.
    std::optional<AudioTime> lastRenderTime() const;
    // The timeline sample the next render will begin with.
    int64_t nextRenderSample() const { return nextSample_.load(std::memory_order_acquire); }

    void render(float* interleaved, int64_t frames, double hostTime) override;
    bool waitForData(int64_t frames, std::chrono::milliseconds limit) override;

private:
    static constexpr int64_t kBlock = 4096;

    std::unique_ptr<AudioOutput> output_;
    std::shared_ptr<AudioMixerNode> mixer_ = std::make_shared<AudioMixerNode>();
    std::vector<std::unique_ptr<PlayerNode>> nodes_;
    std::atomic<bool> running_{false};
    std::atomic<int64_t> nextSample_{0};
    std::vector<float> left_ = std::vector<float>(kBlock);
    std::vector<float> right_ = std::vector<float>(kBlock);

    mutable std::mutex timeLock_;  // the render side only tries it
    bool renderTimeValid_ = false;
    AudioTime lastRender_;
};

}
