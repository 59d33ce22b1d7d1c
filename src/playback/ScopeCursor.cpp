/*
 * Learns the block size from the jumps in `written` and steers a clock-driven position towards
 * 1.15 blocks behind the newest sample.
 */
#include "playback/ScopeCursor.h"

#include <algorithm>
#include <cmath>

namespace folvia {

int64_t ScopeCursor::advance(double now, int64_t written, double rate)
{
    double prev = lastClock_.value_or(now);
    lastClock_ = now;
    if (written != lastWritten_) {
        int64_t jump = written - lastWritten_;
        // A backwards jump (the tap was reset) or one of a second or more says nothing
        // about the block size.
        if (jump > 0 && double(jump) < rate)
            lump_ = double(jump) * 0.3 + lump_ * 0.7;
        lastWritten_ = written;
    }
    double dt = std::clamp(now - prev, 0.0, 0.1);
    double p = position_ + rate * dt;
    double q = double(written) - lump_ * 1.15;
    // Within a quarter of a second, 12,000 samples at 48 kHz, the cursor closes part of the gap;
    // further off it jumps to the target.
    double next = std::abs(p - q) <= rate * 0.25 ? p + (q - p) * std::min(dt * 1.5, 1.0) : q;
    position_ = std::min(next, double(written));
    return int64_t(position_);
}

void ScopeCursor::listen(float peak, float loudness, double dt)
{
    auto decay = float(std::exp(-dt / 1.5));
    envelope_ = std::max(0.08f, std::max(peak, envelope_ * decay));
    average_ = average_ + (loudness - average_) * float(std::min(dt * 1.2, 1.0));
}

}
