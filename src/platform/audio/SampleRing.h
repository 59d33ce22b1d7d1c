#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace folvia::platform {

// A bounded single-producer, single-consumer ring of interleaved stereo float frames.
// The decoder thread writes, the render thread reads; neither ever waits or allocates
// once the ring is made.
class SampleRing {
public:
    explicit SampleRing(int64_t capacityFrames)
    {
        int64_t size = 1;
        while (size < capacityFrames)
            size <<= 1;
        capacity_ = size;
        mask_ = size - 1;
        data_.assign(static_cast<size_t>(size * 2), 0.0f);
    }

    int64_t capacity() const { return capacity_; }
    int64_t available() const { return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed); }
    int64_t space() const { return capacity_ - (write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire)); }

    // Producer: stores up to `frames` frames; returns how many fitted.
    int64_t write(const float* interleaved, int64_t frames)
    {
        int64_t w = write_.load(std::memory_order_relaxed);
        int64_t n = std::min(frames, capacity_ - (w - read_.load(std::memory_order_acquire)));
        for (int64_t i = 0; i < n; ++i) {
            size_t at = static_cast<size_t>(((w + i) & mask_) * 2);
            data_[at] = interleaved[2 * i];
            data_[at + 1] = interleaved[2 * i + 1];
        }
        write_.store(w + n, std::memory_order_release);
        return n;
    }

    // Consumer: adds up to `frames` frames into the planar buffers; returns how many were read.
    int64_t readAdd(float* left, float* right, int64_t frames)
    {
        int64_t r = read_.load(std::memory_order_relaxed);
        int64_t n = std::min(frames, write_.load(std::memory_order_acquire) - r);
        for (int64_t i = 0; i < n; ++i) {
            size_t at = static_cast<size_t>(((r + i) & mask_) * 2);
            left[i] += data_[at];
            right[i] += data_[at + 1];
        }
        read_.store(r + n, std::memory_order_release);
        return n;
    }

    // Consumer: drops up to `frames` frames; returns how many were dropped.
    int64_t discard(int64_t frames)
    {
        int64_t r = read_.load(std::memory_order_relaxed);
        int64_t n = std::min(frames, write_.load(std::memory_order_acquire) - r);
        read_.store(r + n, std::memory_order_release);
        return n;
    }

private:
    std::vector<float> data_;
    int64_t capacity_ = 0;
    int64_t mask_ = 0;
    std::atomic<int64_t> write_{0};
    std::atomic<int64_t> read_{0};
};

}
