/*
 * Measures octave bands by windowing the samples, running a real FFT and summing squared
 * magnitudes over each band's bins. The constructor sends a test sine through bandPowers to get
 * the reference, so buffers, plan and window must be ready before that. bandPowers overwrites the
 * shared buffers on each run and recomputes the bin ranges only when the sample rate changes.
 */
#include "playback/SpectrumAnalyzer.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <numbers>

namespace folvia {

namespace {

// FFTW's planner is not thread-safe; analysers may be made on different threads in tests.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

}

SpectrumAnalyzer::SpectrumAnalyzer()
    : window_(kSize), power_(kSize / 2, 0.0f)
{
    windowed_ = fftwf_alloc_real(kSize);
    auto* spectrum = fftwf_alloc_complex(kSize / 2 + 1);
    spectrum_ = spectrum;
    if (!windowed_ || !spectrum)
        throw std::bad_alloc();
    std::fill_n(windowed_, kSize, 0.0f);
    {
        std::lock_guard lock(plannerLock());
        // The plan is tied to these two buffers, so bandPowers must copy its input into
        // `windowed_`.
        plan_ = fftwf_plan_dft_r2c_1d(kSize, windowed_, spectrum, FFTW_ESTIMATE);
    }
    if (!plan_)
        throw std::bad_alloc();
    // A Hann window, 0 at the first sample and 1 at sample 2,048, fades the edges so that a tone
    // leaks less into distant bins.
    for (int n = 0; n < kSize; ++n)
        window_[size_t(n)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kSize));

    std::vector<float> sine(kSize);
    for (int i = 0; i < kSize; ++i)
        sine[size_t(i)] = float(std::sin(i * 2.0 * std::numbers::pi * 1000.0 / 48000.0));
    Bands p = bandPowers(sine, 48000);
    // Band 5 is centred on 1 kHz. The lower bound keeps the reference above 0 for those who divide
    // by it.
    reference_ = std::max(p[5], std::numeric_limits<float>::denorm_min());
}

SpectrumAnalyzer::~SpectrumAnalyzer()
{
    {
        // Destroying a plan needs the same lock as making one.
        std::lock_guard lock(plannerLock());
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    }
    fftwf_free(windowed_);
    fftwf_free(spectrum_);
}

// Each band reaches half an octave to both sides of its centre. At 48 kHz a bin is 11.72 Hz wide,
// so the 1 kHz band, 707 to 1,414 Hz, gets bins 60 up to but not including 121.
void SpectrumAnalyzer::computeBins(double sampleRate)
{
    double width = sampleRate / kSize;
    for (int b = 0; b < kBands; ++b) {
        double c = centers[size_t(b)];
        int lo = int(std::round(c / std::numbers::sqrt2 / width));
        int hi = int(std::round(c * std::numbers::sqrt2 / width));
        lo = std::clamp(lo, 1, kSize / 2 - 1);
        // Each band keeps at least one bin, even above half the sample rate: at 8 kHz the top band
        // gets bin 2,047 alone.
        hi = std::min(std::max(hi, lo + 1), kSize / 2);
        bins_[size_t(b)] = {lo, hi};
    }
    binsRate_ = sampleRate;
}

SpectrumAnalyzer::Bands SpectrumAnalyzer::bandPowers(const std::vector<float>& samples, double sampleRate)
{
    Bands bands{};
    if (samples.size() != size_t(kSize) || !(sampleRate > 0))
        return bands;
    if (sampleRate != binsRate_)
        computeBins(sampleRate);
    for (int i = 0; i < kSize; ++i)
        windowed_[i] = samples[size_t(i)] * window_[size_t(i)];
    fftwf_execute(static_cast<fftwf_plan>(plan_));
    auto* spectrum = static_cast<fftwf_complex*>(spectrum_);
    // Bin 0 holds DC; the Nyquist bin belongs to no band. The transform's scale is not
    // undone: every use divides by `reference`, which went through the same path.
    power_[0] = 0;
    for (int k = 1; k < kSize / 2; ++k)
        power_[size_t(k)] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
    for (int b = 0; b < kBands; ++b) {
        float sum = 0;
        for (int k = bins_[size_t(b)].first; k < bins_[size_t(b)].second; ++k)
            sum += power_[size_t(k)];
        bands[size_t(b)] = sum;
    }
    return bands;
}

namespace SpectrumResponse {

std::vector<float> mono(const std::vector<float>& left, const std::vector<float>& right)
{
    size_t n = std::min(left.size(), right.size());
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = (left[i] + right[i]) * 0.5f;
    return out;
}

std::vector<float> normalized(const std::vector<float>& decibels)
{
    std::vector<float> out(decibels.size());
    // -30 dB becomes 0.5.
    for (size_t i = 0; i < decibels.size(); ++i)
        out[i] = std::clamp((decibels[i] + 60.0f) / 60.0f, 0.0f, 1.0f);
    return out;
}

std::vector<float> step(const std::vector<float>& displayed, const std::vector<float>& target)
{
    size_t n = std::min(displayed.size(), target.size());
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        // From 1 with a target of 0, the level goes 0.6, 0.36 and so on, and reaches 0 on the
        // eighth step.
        float e = std::max(target[i], displayed[i] * 0.6f);
        out[i] = e < 0.02f ? 0.0f : e;
    }
    return out;
}

}

}
