/*
 * Mixes the player nodes into stereo blocks for the output and keeps the sample timeline they
 * share. The output calls render, which has each node add its part to the planar buffers, offers
 * the mix to the tap, interleaves it and then advances nextSample_. That counter carries on across
 * stop and start, so timeline positions keep rising. render reads nodes_ without a lock, which is
 * why nodes must be attached while the engine is stopped.
 */
#include "platform/audio/AudioEngine.h"

#include <algorithm>
#include <thread>

namespace folvia::platform {

void AudioMixerNode::installTap(TapBlock block)
{
    std::lock_guard lock(tapLock_);
    tap_ = std::move(block);
}

void AudioMixerNode::removeTap()
{
    std::lock_guard lock(tapLock_);
    tap_ = nullptr;
}

bool AudioMixerNode::hasTap() const
{
    std::lock_guard lock(tapLock_);
    return bool(tap_);
}

AudioEngine::AudioEngine(std::unique_ptr<AudioOutput> output)
    : output_(std::move(output))
{
}

AudioEngine::~AudioEngine()
{
    // Clearing the nodes here joins their worker threads while the clock and its lock still exist;
    // as members those are declared after nodes_ and would be destroyed first.
    stop();
    nodes_.clear();
}

PlayerNode& AudioEngine::attachPlayerNode()
{
    nodes_.push_back(std::make_unique<PlayerNode>(*this));
    return *nodes_.back();
}

bool AudioEngine::start(std::string* error)
{
    if (running_)
        return true;
    {
        std::lock_guard lock(timeLock_);
        renderTimeValid_ = false;
    }
    if (!output_->start(this, error))
        return false;
    running_ = true;
    return true;
}

void AudioEngine::stop()
{
    if (!running_)
        return;
    output_->stop();
    running_ = false;
    std::lock_guard lock(timeLock_);
    renderTimeValid_ = false;
}

std::optional<AudioTime> AudioEngine::lastRenderTime() const
{
    std::lock_guard lock(timeLock_);
    if (!running_ || !renderTimeValid_)
        return std::nullopt;
    return lastRender_;
}

void AudioEngine::render(float* interleaved, int64_t frames, double hostTime)
{
    const double rate = output_->sampleRate();
    int64_t first = nextSample_.load(std::memory_order_relaxed);
    {
        // A reader holding the lock makes this render keep the previous time stamp instead of
        // blocking the output's thread.
        std::unique_lock lock(timeLock_, std::try_to_lock);
        if (lock.owns_lock()) {
            lastRender_ = AudioTime{first, rate, hostTime, true, true};
            renderTimeValid_ = true;
        }
    }
    int64_t done = 0;
    while (done < frames) {
        // A request for 10000 frames is mixed as 4096, 4096 and 1808, starting at first, first +
        // 4096 and first + 8192.
        int64_t n = std::min(kBlock, frames - done);
        int64_t blockStart = first + done;
        std::fill_n(left_.data(), n, 0.0f);
        std::fill_n(right_.data(), n, 0.0f);
        for (auto& node : nodes_)
            node->renderAdd(left_.data(), right_.data(), n, blockStart);
        {
            std::unique_lock lock(mixer_->tapLock_, std::try_to_lock);
            if (lock.owns_lock() && mixer_->tap_) {
                const void* channels[2] = {left_.data(), right_.data()};
                mixer_->tap_(TapBuffer{SampleFormat::Float32, 2, channels, n, rate});
            }
        }
        float* out = interleaved + done * 2;
        for (int64_t i = 0; i < n; ++i) {
            out[2 * i] = left_[size_t(i)];
            out[2 * i + 1] = right_[size_t(i)];
        }
        done += n;
        nextSample_.store(first + done, std::memory_order_release);
    }
}

bool AudioEngine::waitForData(int64_t frames, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int64_t first = nextSample_.load();
        bool ready = std::all_of(nodes_.begin(), nodes_.end(),
                                 [&](const auto& node) { return node->hasDataFor(frames, first); });
        if (ready)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Waking the workers cuts short their timed rest, so missing frames are decoded and due
        // completions sent sooner.
        for (const auto& node : nodes_)
            node->nudge();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}
