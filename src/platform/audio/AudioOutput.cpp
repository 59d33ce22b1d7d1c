/*
 * Supplies the steady clock in seconds and an output with no thread of its own: start only
 * remembers the source, and each pump call renders one block from it on the caller's thread and
 * appends it to the recording. One mutex guards the source, the failure message and the recording.
 */
#include "platform/audio/AudioOutput.h"

namespace folvia::platform {

double systemHostTime()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

NullAudioOutput::NullAudioOutput(double sampleRate, HostClock clock)
    : rate_(sampleRate), clock_(std::move(clock))
{
}

bool NullAudioOutput::start(AudioRenderSource* source, std::string* error)
{
    std::lock_guard lock(mutex_);
    if (!startFailure_.empty()) {
        if (error)
            *error = startFailure_;
        return false;
    }
    source_ = source;
    return true;
}

void NullAudioOutput::stop()
{
    std::lock_guard lock(mutex_);
    source_ = nullptr;
}

bool NullAudioOutput::isRunning() const
{
    std::lock_guard lock(mutex_);
    return source_ != nullptr;
}

void NullAudioOutput::failStarts(std::string message)
{
    std::lock_guard lock(mutex_);
    startFailure_ = std::move(message);
}

bool NullAudioOutput::pump(int64_t frames)
{
    // The lock is held through the wait and the render, so a stop from another thread returns only
    // once this block is recorded.
    std::lock_guard lock(mutex_);
    if (!source_ || frames <= 0)
        return false;
    source_->waitForData(frames, std::chrono::seconds(20));
    block_.assign(size_t(frames) * 2, 0.0f);
    source_->render(block_.data(), frames, clock_());
    recorded_.insert(recorded_.end(), block_.begin(), block_.end());
    return true;
}

std::vector<float> NullAudioOutput::recorded() const
{
    std::lock_guard lock(mutex_);
    return recorded_;
}

void NullAudioOutput::clearRecorded()
{
    std::lock_guard lock(mutex_);
    recorded_.clear();
}

}
