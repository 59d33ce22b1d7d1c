/*
 * Keeps the latest output samples for display. A tap on the mixer feeds ingest, which writes left
 * and right into two rings under a lock it only tries for, while readers lock and copy out. The
 * write position and the total count advance together, which is what lets waveform find a sample
 * by its count.
 */
#include "playback/AudioLevelMeter.h"

#include <algorithm>

namespace folvia {

namespace {
// Masking works as a modulo because the ring size is a power of two: 16383 + 1 wraps to 0.
constexpr int64_t kMask = AudioLevelMeter::kRingSize - 1;
}

AudioLevelMeter& AudioLevelMeter::shared()
{
    // Deliberately never deleted, so the `this` held by the tap stays valid until the process
    // ends.
    static AudioLevelMeter* meter = new AudioLevelMeter;
    return *meter;
}

AudioLevelMeter::AudioLevelMeter() = default;

AudioLevelMeter::~AudioLevelMeter()
{
    // The tap calls into this object; take it off before the object goes.
    if (auto mixer = installedMixer_.lock())
        mixer->removeTap();
}

void AudioLevelMeter::install(const std::shared_ptr<platform::AudioMixerNode>& mixer)
{
    auto current = installedMixer_.lock();
    if (current == mixer)
        return;
    if (current)
        current->removeTap();
    installedMixer_ = mixer;
    if (mixer)
        mixer->installTap([this](const platform::TapBuffer& buffer) { ingest(buffer); });
}

void AudioLevelMeter::ingest(const platform::TapBuffer& buffer)
{
    if (buffer.format != platform::SampleFormat::Float32)
        return;
    if (!buffer.channels || buffer.channelCount < 1 || buffer.frameLength <= 0)
        return;
    const float* left = static_cast<const float*>(buffer.channels[0]);
    // Mono output fills both rings with the same samples.
    const float* right = buffer.channelCount >= 2 ? static_cast<const float*>(buffer.channels[1]) : left;
    if (!left || !right)
        return;
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    for (int64_t i = 0; i < buffer.frameLength; ++i) {
        waveLeft_[size_t(waveHead_)] = left[i];
        waveRight_[size_t(waveHead_)] = right[i];
        waveHead_ = (waveHead_ + 1) & kMask;
    }
    written_ += buffer.frameLength;
    rate_ = buffer.sampleRate;
}

AudioLevelMeter::Waveform AudioLevelMeter::waveform(int64_t count, std::optional<int64_t> end) const
{
    Waveform result;
    if (count < 1)
        return result;
    int64_t n = std::min(count, kRingSize);
    result.left.assign(size_t(n), 0.0f);
    result.right.assign(size_t(n), 0.0f);
    std::lock_guard lock(lock_);
    int64_t e = end ? std::min(written_, *end) : written_;
    for (int64_t i = 0; i < n; ++i) {
        // Masking also handles starts before zero: with 100 samples written and 200 asked for,
        // reading begins at -100, which is slot 16284 and still silent.
        auto at = size_t((e - n + i) & kMask);
        result.left[size_t(i)] = waveLeft_[at];
        result.right[size_t(i)] = waveRight_[at];
    }
    return result;
}

double AudioLevelMeter::sampleRate() const
{
    std::lock_guard lock(lock_);
    return rate_;
}

AudioLevelMeter::Clock AudioLevelMeter::clock() const
{
    std::lock_guard lock(lock_);
    return {written_, rate_};
}

void AudioLevelMeter::reset()
{
    std::lock_guard lock(lock_);
    std::fill(waveLeft_.begin(), waveLeft_.end(), 0.0f);
    std::fill(waveRight_.begin(), waveRight_.end(), 0.0f);
    waveHead_ = 0;
    written_ = 0;
}

}
