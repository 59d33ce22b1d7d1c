#pragma once

#include <array>
#include <utility>
#include <vector>

namespace folvia {

// Turns the newest 4,096 output samples into the power of ten octave bands.
// Not thread-safe: each meter owns one and calls it from the main thread.
class SpectrumAnalyzer {
public:
    static constexpr int kSize = 4096;
    static constexpr int kBands = 10;
    static constexpr std::array<double, kBands> centers = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    static constexpr std::array<const char*, kBands> labels = {"31", "63", "125", "250", "500",
                                                               "1k", "2k", "4k", "8k", "16k"};

    using Bands = std::array<float, kBands>;
    using BinRange = std::pair<int, int>;  // half-open range of FFT bins

    SpectrumAnalyzer();
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // Ten zeros unless `samples` holds exactly 4,096 values and the rate is above 0.
    Bands bandPowers(const std::vector<float>& samples, double sampleRate);

    // The 1 kHz band's power for a full-scale 1 kHz sine at 48 kHz: the meter's 0 dB.
    float reference() const { return reference_; }
    // The bands' bin ranges for the rate of the latest analysis.
    const std::array<BinRange, kBands>& bins() const { return bins_; }

private:
    void computeBins(double sampleRate);

    void* plan_ = nullptr;
    float* windowed_ = nullptr;  // FFT input, aligned for FFTW
    void* spectrum_ = nullptr;   // FFT output: kSize / 2 + 1 complex values
    std::vector<float> window_;
    std::vector<float> power_;
    std::array<BinRange, kBands> bins_{};
    double binsRate_ = 0;
    float reference_ = 1;
};

// The small steps around the analyser that shape its bands for display.
namespace SpectrumResponse {

// (l + r) × 0.5, as long as the shorter input.
std::vector<float> mono(const std::vector<float>& left, const std::vector<float>& right);
// Decibels to display levels: −60 dB and below 0, 0 dB and above 1.
std::vector<float> normalized(const std::vector<float>& decibels);
// A rising level jumps to its target; a falling one loses 40 % a step and snaps to 0 below 0.02.
std::vector<float> step(const std::vector<float>& displayed, const std::vector<float>& target);

}

}
