#pragma once

#include "platform/audio/AudioEngine.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace folvia {

// The one tap on the player's output: the newest samples of each channel in two rings,
// the count of samples stored since the last reset and the output rate. The render side
// only tries the lock and drops a whole block when a reader holds it; readers copy out.
class AudioLevelMeter {
public:
    static constexpr int64_t kRingSize = 16384;

    struct Waveform {
        std::vector<float> left;
        std::vector<float> right;
    };
    struct Clock {
        int64_t written = 0;
        double rate = 0;
    };

    static AudioLevelMeter& shared();
    ~AudioLevelMeter();
    AudioLevelMeter(const AudioLevelMeter&) = delete;
    AudioLevelMeter& operator=(const AudioLevelMeter&) = delete;

    // Puts the tap on `mixer`, moving it off any other mixer that still carries it.
    void install(const std::shared_ptr<platform::AudioMixerNode>& mixer);

    // The newest `count` samples per channel (at most the ring size), oldest first, ending
    // at `end` (counted like `written`; never past the newest sample) or at the newest.
    Waveform waveform(int64_t count, std::optional<int64_t> end = std::nullopt) const;
    double sampleRate() const;
    Clock clock() const;
    // Zeros the rings and the count; the rate stays.
    void reset();

private:
    friend class AudioLevelMeterTest;
    AudioLevelMeter();

    // Render thread: stores one block unless a reader holds the lock.
    void ingest(const platform::TapBuffer& buffer);

    mutable std::mutex lock_;
    std::vector<float> waveLeft_ = std::vector<float>(kRingSize, 0.0f);
    std::vector<float> waveRight_ = std::vector<float>(kRingSize, 0.0f);
    int64_t waveHead_ = 0;
    int64_t written_ = 0;
    double rate_ = 0;
    std::weak_ptr<platform::AudioMixerNode> installedMixer_;
};

}
