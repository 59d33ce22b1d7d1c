/*
 * Feeds synthetic sines, constants and wrongly sized blocks to the analyzer and checks which of
 * its ten bands the power lands in. Tones are built at the analyzer's block size, and powers are
 * turned into decibels against its own reference, so the checks don't depend on its internal
 * scale. The last test covers the steps that turn decibels into display levels.
 */
#include "playback/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace folvia {

namespace {

std::vector<float> sine(double frequency, double rate, double amplitude = 1)
{
    std::vector<float> v(SpectrumAnalyzer::kSize);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = float(amplitude * std::sin(double(i) * 2 * std::numbers::pi * frequency / rate));
    return v;
}

// The ratio is floored at 1e-12, so silence reads -120 dB instead of minus infinity.
double decibels(float power, float reference)
{
    return 10 * std::log10(std::max(1e-12f, power / reference));
}

}

TEST(SpectrumAnalyzer, WrongInputGivesZeros)
{
    SpectrumAnalyzer analyzer;
    SpectrumAnalyzer::Bands zeros{};
    // One sample short and one too many: only a block of exactly 4096 is analyzed.
    EXPECT_EQ(analyzer.bandPowers(std::vector<float>(4095, 0.5f), 48000), zeros);
    EXPECT_EQ(analyzer.bandPowers(std::vector<float>(4097, 0.5f), 48000), zeros);
    EXPECT_EQ(analyzer.bandPowers(sine(1000, 48000), 0), zeros);
    EXPECT_EQ(analyzer.bandPowers(std::vector<float>(4096, 0.0f), 48000), zeros);
}

TEST(SpectrumAnalyzer, ConstantInputReachesNoBand)
{
    SpectrumAnalyzer analyzer;
    for (double rate : {44100.0, 48000.0})
        for (float p : analyzer.bandPowers(std::vector<float>(4096, 0.7f), rate))
            EXPECT_LT(decibels(p, analyzer.reference()), -100);
}

TEST(SpectrumAnalyzer, BandEdgesFollowTheRate)
{
    using Ranges = std::array<SpectrumAnalyzer::BinRange, 10>;
    SpectrumAnalyzer analyzer;
    // Bin = frequency * 4096 / rate. The edge near 11314 Hz is bin 1051 at 44.1 kHz but 965 at 48
    // kHz. The last range stops at 2048, half the block.
    const Ranges at44 = {{{2, 4}, {4, 8}, {8, 16}, {16, 33}, {33, 66}, {66, 131}, {131, 263}, {263, 525}, {525, 1051}, {1051, 2048}}};
    const Ranges at48 = {{{2, 4}, {4, 8}, {8, 15}, {15, 30}, {30, 60}, {60, 121}, {121, 241}, {241, 483}, {483, 965}, {965, 1931}}};
    analyzer.bandPowers(sine(1000, 48000), 48000);
    EXPECT_EQ(analyzer.bins(), at48);
    analyzer.bandPowers(sine(1000, 44100), 44100);
    EXPECT_EQ(analyzer.bins(), at44);
    // Returning to an earlier rate must bring its edges back.
    analyzer.bandPowers(sine(1000, 48000), 48000);
    EXPECT_EQ(analyzer.bins(), at48);
    analyzer.bandPowers(sine(1000, 96000), 96000);
    EXPECT_EQ(analyzer.bins()[0], (SpectrumAnalyzer::BinRange{1, 2}));
}

TEST(SpectrumAnalyzer, PureTonePeaksInItsBand)
{
    SpectrumAnalyzer analyzer;
    struct Case {
        double frequency, rate;
        int band;
    };
    // For example, 1000 Hz at 48 kHz falls at bin 85.3, inside 60 to 121, which is band 5.
    const Case cases[] = {{40, 48000, 0}, {63, 44100, 1}, {100, 44100, 2}, {300, 48000, 3}, {440, 44100, 4}, {1000, 48000, 5}, {2500, 44100, 6}, {5000, 48000, 7}, {7000, 44100, 8}, {12000, 48000, 9}, {17000, 44100, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        auto bands = analyzer.bandPowers(sine(c.frequency, c.rate, 0.5), c.rate);
        EXPECT_EQ(std::max_element(bands.begin(), bands.end()) - bands.begin(), c.band);
    }
}

TEST(SpectrumAnalyzer, FullScaleKilohertzReadsZeroDecibels)
{
    SpectrumAnalyzer analyzer;
    auto full = analyzer.bandPowers(sine(1000, 48000), 48000);
    EXPECT_NEAR(decibels(full[5], analyzer.reference()), 0, 1e-4);
    // Half the amplitude is a quarter of the power: 10 * log10(0.25) = -6.02.
    auto half = analyzer.bandPowers(sine(1000, 48000, 0.5), 48000);
    EXPECT_NEAR(decibels(half[5], analyzer.reference()), -6.02, 0.01);
}

TEST(SpectrumResponse, ShapesLevelsForDisplay)
{
    EXPECT_EQ(SpectrumResponse::normalized({-60, -30, 0, 6, -90}), (std::vector<float>{0, 0.5f, 1, 1, 0}));
    // A rise lands at once (0.5 to 0.9), a fall takes several steps (1.0 towards 0.2 reaches 0.6),
    // and a tiny remainder ends at exactly zero.
    auto stepped = SpectrumResponse::step({1.0f, 0.03f, 0.5f}, {0.2f, 0, 0.9f});
    ASSERT_EQ(stepped.size(), 3u);
    EXPECT_FLOAT_EQ(stepped[0], 0.6f);
    EXPECT_EQ(stepped[1], 0.0f);
    EXPECT_FLOAT_EQ(stepped[2], 0.9f);
    // Channels are averaged pairwise; the third sample has no partner and is dropped.
    EXPECT_EQ(SpectrumResponse::mono({1, 0.5f}, {0, 0.5f, 7}), (std::vector<float>{0.5f, 0.5f}));
}

}
