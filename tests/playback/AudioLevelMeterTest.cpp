/*
 * Feeds numbered sample blocks straight into the meter and reads them back as waveforms, so a
 * sample's value tells where in the stream it came from. The cases cover which blocks are stored,
 * how channels map to left and right, and how the 16384-sample ring wraps and pads. The last two
 * attach the meter to mixers, and finally to a running engine, so that blocks arrive through the
 * tap instead of from the fixture.
 */
#include "playback/AudioLevelMeter.h"

#include <gtest/gtest.h>

#include <numeric>

namespace folvia {

using platform::SampleFormat;
using platform::TapBuffer;

class AudioLevelMeterTest : public ::testing::Test {
protected:
    // Held by pointer so that a test can destroy the meter early and look at what it leaves behind
    // on a mixer.
    std::unique_ptr<AudioLevelMeter> meter{new AudioLevelMeter};

    void feed(const std::vector<std::vector<float>>& channels, double rate = 48000,
              SampleFormat format = SampleFormat::Float32)
    {
        // One pointer per channel, valid only while the vectors passed in live. The frame count
        // comes from the first channel, so there must be at least one and the others must be as
        // long.
        std::vector<const void*> pointers;
        for (const auto& c : channels)
            pointers.push_back(c.data());
        meter->ingest(TapBuffer{format, int(channels.size()), pointers.data(), int64_t(channels[0].size()), rate});
    }

    // Keeps the meter's mutex until the returned lock goes out of scope.
    std::unique_lock<std::mutex> holdAsReader() { return std::unique_lock(meter->lock_); }
};

namespace {

std::vector<float> ramp(int n, float from)
{
    std::vector<float> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

}

TEST_F(AudioLevelMeterTest, StoresOnlyFloatBlocks)
{
    // Only the format label differs here; the data are still floats. The refused block must leave
    // the rate untouched too.
    feed({ramp(100, 1)}, 44100, SampleFormat::Int16);
    EXPECT_EQ(meter->clock().written, 0);
    EXPECT_EQ(meter->sampleRate(), 0);
    feed({ramp(100, 1), ramp(100, 1)}, 44100);
    EXPECT_EQ(meter->clock().written, 100);
    EXPECT_EQ(meter->sampleRate(), 44100);
    meter->reset();
    EXPECT_EQ(meter->clock().written, 0);
    EXPECT_EQ(meter->sampleRate(), 44100);  // the rate outlives a reset
}

TEST_F(AudioLevelMeterTest, MonoFillsBothRingsAndExtraChannelsAreIgnored)
{
    feed({ramp(3, 1)});
    auto w = meter->waveform(3);
    EXPECT_EQ(w.left, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(w.right, (std::vector<float>{1, 2, 3}));

    // Of six channels the first two are kept: 10, 11 on the left and 20, 21 on the right.
    feed({ramp(2, 10), ramp(2, 20), ramp(2, 30), ramp(2, 40), ramp(2, 50), ramp(2, 60)});
    w = meter->waveform(2);
    EXPECT_EQ(w.left, (std::vector<float>{10, 11}));
    EXPECT_EQ(w.right, (std::vector<float>{20, 21}));
}

TEST_F(AudioLevelMeterTest, BlockArrivingWhileAReaderHoldsTheLockIsDropped)
{
    {
        auto hold = holdAsReader();
        // Feeding on the thread that holds the lock returns only because the meter gives up at
        // once instead of waiting for it.
        feed({ramp(64, 1), ramp(64, 1)}, 44100);
    }
    EXPECT_EQ(meter->clock().written, 0);
    EXPECT_EQ(meter->sampleRate(), 0);
    EXPECT_EQ(meter->waveform(64).left, std::vector<float>(64, 0.0f));
}

TEST_F(AudioLevelMeterTest, WaveformCountsAreClamped)
{
    feed({ramp(10, 1), ramp(10, 1)});
    EXPECT_TRUE(meter->waveform(0).left.empty());
    EXPECT_TRUE(meter->waveform(-5).right.empty());
    EXPECT_EQ(meter->waveform(20000).left.size(), 16384u);
}

TEST_F(AudioLevelMeterTest, WaveformIsTheNewestSamplesOldestFirst)
{
    EXPECT_EQ(meter->waveform(500).left, std::vector<float>(500, 0.0f));
    feed({ramp(100, 1), ramp(100, 1)});
    auto w = meter->waveform(500);
    // 500 samples asked for with 100 written: 400 zeros lead, then the block.
    EXPECT_EQ(std::vector<float>(w.left.begin(), w.left.begin() + 400), std::vector<float>(400, 0.0f));
    EXPECT_EQ(std::vector<float>(w.left.begin() + 400, w.left.end()), ramp(100, 1));
}

TEST_F(AudioLevelMeterTest, WaveformEndsWhereAsked)
{
    feed({ramp(5000, 0), ramp(5000, 0)});
    int64_t written = meter->clock().written;
    // An end beyond what was written falls back to the newest sample.
    EXPECT_EQ(meter->waveform(1024, written + 999).left, meter->waveform(1024).left);
    auto earlier = meter->waveform(1024, written - 2000);
    // The ramp starts at 0, so value equals position: ending at 3000, the 1024 samples run from
    // 1976 to 2999.
    EXPECT_EQ(earlier.left.front(), float(5000 - 2000 - 1024));
    EXPECT_EQ(earlier.left.back(), float(5000 - 2000 - 1));
}

TEST_F(AudioLevelMeterTest, RingWrapsAndKeepsTheLastBlockOfAnOversizedOne)
{
    feed({ramp(20000, 0), ramp(20000, 0)});
    auto w = meter->waveform(16384);
    // Of 20000 samples the newest 16384 remain, so the oldest is 3616.
    EXPECT_EQ(w.left.front(), float(20000 - 16384));
    EXPECT_EQ(w.left.back(), 19999.0f);
    feed({ramp(3, -3), ramp(3, -3)});
    EXPECT_EQ(meter->waveform(4).left, (std::vector<float>{19999, -3, -2, -1}));
}

TEST_F(AudioLevelMeterTest, TapFollowsTheMixerItIsInstalledOn)
{
    auto first = std::make_shared<platform::AudioMixerNode>();
    auto second = std::make_shared<platform::AudioMixerNode>();
    meter->install(first);
    // Installing again on the same mixer must leave the tap in place.
    meter->install(first);
    EXPECT_TRUE(first->hasTap());
    meter->install(second);
    EXPECT_FALSE(first->hasTap());
    EXPECT_TRUE(second->hasTap());
    // Destroys the meter itself, unlike meter->reset(), which clears its count; the tap must go
    // with it.
    meter.reset();
    EXPECT_FALSE(second->hasTap());
}

TEST_F(AudioLevelMeterTest, ReceivesWhatTheEngineMixes)
{
    auto output = std::make_unique<platform::NullAudioOutput>(44100, [] { return 1.0; });
    // Taken before the engine becomes the owner, since the test still has to pump the output by
    // hand.
    auto* out = output.get();
    platform::AudioEngine engine(std::move(output));
    meter->install(engine.mixer());
    ASSERT_TRUE(engine.start());
    out->pump(300);
    EXPECT_EQ(meter->clock().written, 300);
    EXPECT_EQ(meter->sampleRate(), 44100);
}

}
