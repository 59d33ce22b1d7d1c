#include "platform/audio/AudioEngine.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>

using namespace folvia::platform;
namespace fs = std::filesystem;

namespace {

constexpr int kSourceRate = 44100;
constexpr int64_t kSplit = 66187;  // 1.5 s and 37 samples: inside an MP3 frame, not at its edge

void ffmpeg(std::vector<std::string> args)
{
    std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    std::string out;
    ASSERT_EQ(folvia::test::runProgram("ffmpeg", all, &out), 0) << out;
}

// Two stereo tones, 3 kHz and 1,234.5 Hz (a one-sample shift changes them a lot and no
// small shift repeats them), the whole of it and its two
// halves cut at kSplit, each encoded with `codec`.
struct SplitTone {
    fs::path whole, first, second;
};

SplitTone makeSplitTone(const fs::path& dir, const std::string& ext, std::vector<std::string> codec)
{
    fs::path wav = dir / "tone.wav";
    ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*3000*t)+0.2*sin(2*PI*1234.5*t):s=44100:d=3:c=stereo",
            "-c:a", "pcm_s16le", wav.string()});
    SplitTone tone{dir / ("whole." + ext), dir / ("first." + ext), dir / ("second." + ext)};
    auto encode = [&](const std::string& filter, const fs::path& out) {
        std::vector<std::string> args = {"-i", wav.string()};
        if (!filter.empty())
            args.insert(args.end(), {"-af", filter});
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back(out.string());
        ffmpeg(args);
    };
    encode("", tone.whole);
    encode("atrim=end_sample=" + std::to_string(kSplit), tone.first);
    encode("atrim=start_sample=" + std::to_string(kSplit) + ",asetpts=PTS-STARTPTS", tone.second);
    return tone;
}

// An engine on a null output whose clock moves only as the test pumps.
struct Rig {
    explicit Rig(double rate)
        : rate(rate)
    {
        auto out = std::make_unique<NullAudioOutput>(rate, [this] { return now; });
        output = out.get();
        engine = std::make_unique<AudioEngine>(std::move(out));
        nodes[0] = &engine->attachPlayerNode();
        nodes[1] = &engine->attachPlayerNode();
        std::string error;
        EXPECT_TRUE(engine->start(&error)) << error;
    }

    void pump(int64_t frames)
    {
        output->pump(frames);
        now += double(frames) / rate;
    }

    // Schedules the files one after another on alternating nodes, each starting at the
    // sample where the one before ends, pumps until all have completed and returns the
    // left channel from the first start on.
    std::vector<float> playInSequence(const std::vector<fs::path>& files, int64_t firstFrame = 0)
    {
        pump(512);
        int64_t start = engine->nextRenderSample() + 256;
        int64_t firstStart = start;
        std::vector<AudioFile> opened;
        for (const auto& f : files)
            opened.emplace_back(f);
        // Both nodes are in use at once, so at most two are scheduled ahead; the rest wait
        // for a completion, as the player does.
        size_t next = 0;
        auto scheduleNext = [&] {
            const AudioFile& file = opened[next];
            PlayerNode& node = *nodes[next % 2];
            int64_t from = next == 0 ? firstFrame : 0;
            node.scheduleSegment(file, from, file.length() - from, [this] { ++completions; });
            node.play(AudioTime::atSample(start, rate));
            start += PlayerNode::outputFrameCount(file.length() - from, file.sampleRate(), rate);
            ++next;
        };
        scheduleNext();
        if (next < opened.size())
            scheduleNext();
        int64_t guard = 0;
        while (completions < int(opened.size()) && guard++ < 20000) {
            int before = completions;
            pump(1024);
            if (completions == before && engine->nextRenderSample() > start + 4096)
                waitForCompletion(before + 1);
            if (completions > before && next < opened.size())
                scheduleNext();
        }
        pump(2048);
        endSample = start;
        std::vector<float> all = output->recorded();
        std::vector<float> left;
        for (size_t i = size_t(firstStart) * 2; i < all.size(); i += 2)
            left.push_back(all[i]);
        return left;
    }

    void waitForCompletion(int count)
    {
        for (int i = 0; i < 5000 && completions < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    double rate;
    double now = 100.0;
    NullAudioOutput* output = nullptr;
    std::unique_ptr<AudioEngine> engine;
    PlayerNode* nodes[2] = {};
    std::atomic<int> completions{0};
    int64_t endSample = 0;
};

// The shift of `played` against `reference` around `at` that matches best, in samples.
int bestLag(const std::vector<float>& played, const std::vector<float>& reference, int64_t at, int64_t span)
{
    int best = 0;
    double bestError = 1e300;
    for (int lag = -24; lag <= 24; ++lag) {
        double error = 0;
        for (int64_t i = at; i < at + span; ++i) {
            double d = played[size_t(i)] - reference[size_t(i + lag)];
            error += d * d;
        }
        if (error < bestError) {
            bestError = error;
            best = lag;
        }
    }
    return best;
}

}

TEST(AudioDecoder, DeliversExactlyTheSongsOwnFrames)
{
    folvia::test::TempDir dir;
    struct Case {
        std::string ext;
        std::vector<std::string> codec;
    };
    const std::vector<Case> cases = {
        {"wav", {"-c:a", "pcm_s16le"}},
        {"flac", {"-c:a", "flac"}},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"mp3", {"-c:a", "libmp3lame", "-q:a", "2"}},  // VBR
    };
    int64_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext + " " + c.codec.back());
        fs::path file = dir / ("song." + c.ext);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2.34567"};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        args.push_back(file.string());
        ffmpeg(args);
        AudioDecoder decoder(file, kSourceRate);
        EXPECT_EQ(decoder.info().sampleRate, 44100);
        EXPECT_NEAR(decoder.info().length, 103444, 1);  // 2.34567 s
        if (c.ext == "wav")
            expected = decoder.info().length;
        EXPECT_EQ(decoder.info().length, expected);
        std::vector<float> block(8192);
        int64_t total = 0;
        while (int64_t n = decoder.read(block.data(), 4096))
            total += n;
        EXPECT_EQ(total, decoder.info().length);
    }
}

TEST(AudioDecoder, RefusesWhatIsNotAudio)
{
    folvia::test::TempDir dir;
    folvia::test::writeFile(dir / "notes.mp3", std::string(5000, 'x'));
    EXPECT_THROW(AudioFile(dir / "notes.mp3"), AudioFileError);
    EXPECT_THROW(AudioFile(dir / "missing.flac"), AudioFileError);
}

TEST(AudioEngine, SongsCutFromOneToneJoinWithoutGapOrOverlap)
{
    folvia::test::TempDir dir;
    struct Case {
        std::string ext;
        std::vector<std::string> codec;
        double outputRate;
        // Away from the join. A song resampled on its own starts on its own sample grid,
        // up to half an output sample off the grid of the whole tone: that is the error
        // allowed at 48 kHz; a whole sample of gap or overlap is caught by the shift test.
        float tolerance;
    };
    const std::vector<Case> cases = {
        {"flac", {"-c:a", "flac"}, 44100, 1e-6f},
        {"flac", {"-c:a", "flac"}, 48000, 0.08f},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "256k"}, 44100, 0.03f},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "256k"}, 48000, 0.09f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext + " at " + std::to_string(int(c.outputRate)));
        SplitTone tone = makeSplitTone(dir.path(), c.ext, c.codec);
        std::vector<float> reference = Rig(c.outputRate).playInSequence({tone.whole});
        Rig rig(c.outputRate);
        std::vector<float> joined = rig.playInSequence({tone.first, tone.second});

        int64_t join = PlayerNode::outputFrameCount(kSplit, kSourceRate, c.outputRate);
        int64_t total = PlayerNode::outputFrameCount(3 * kSourceRate, kSourceRate, c.outputRate);
        ASSERT_GT(int64_t(joined.size()), total);
        ASSERT_GT(int64_t(reference.size()), total);
        // The second song starts exactly where the first one ends: its best match with the
        // continuous tone is at no shift.
        EXPECT_EQ(bestLag(joined, reference, join + 32, 2000), 0);
        // No silent gap at the join: every short window around it carries the tone.
        for (int64_t w = join - 64; w < join + 64; w += 16) {
            double energy = 0;
            for (int64_t i = w; i < w + 16; ++i)
                energy += double(joined[size_t(i)]) * joined[size_t(i)];
            EXPECT_GT(std::sqrt(energy / 16), 0.1) << "window at " << w - join;
        }
        // Everywhere else the joined songs are the continuous tone.
        float worst = 0;
        int64_t worstAt = 0;
        for (int64_t i = 0; i < total; ++i)
            if (std::abs(i - join) > 64 && i > 1200 && i < total - 1200 &&
                std::abs(joined[size_t(i)] - reference[size_t(i)]) > worst) {
                worst = std::abs(joined[size_t(i)] - reference[size_t(i)]);
                worstAt = i;
            }
        EXPECT_LT(worst, c.tolerance) << "at " << worstAt - join << " from the join";
        // And nothing sounds after the last song's last sample.
        for (int64_t i = total; i < int64_t(joined.size()); ++i)
            ASSERT_EQ(joined[size_t(i)], 0.0f) << "at " << i;
    }
}

TEST(AudioEngine, SegmentsStartOnTheRequestedFrame)
{
    folvia::test::TempDir dir;
    struct Case {
        std::string ext;
        std::vector<std::string> codec;
        float tolerance;
    };
    const std::vector<Case> cases = {
        {"flac", {"-c:a", "flac"}, 1e-6f},
        {"wav", {"-c:a", "pcm_s16le"}, 1e-6f},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "256k"}, 0.03f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        SplitTone tone = makeSplitTone(dir.path(), c.ext, c.codec);
        std::vector<float> reference = Rig(kSourceRate).playInSequence({tone.whole});
        for (int64_t from : {int64_t(1), int64_t(30001), int64_t(2 * kSourceRate + 517)}) {
            SCOPED_TRACE(from);
            std::vector<float> played = Rig(kSourceRate).playInSequence({tone.whole}, from);
            int64_t count = 3 * kSourceRate - from;
            ASSERT_GE(int64_t(played.size()), count);
            float worst = 0;
            for (int64_t i = 0; i < count - 1200; ++i)
                worst = std::max(worst, std::abs(played[size_t(i)] - reference[size_t(from + i)]));
            EXPECT_LT(worst, c.tolerance);
            EXPECT_EQ(played[size_t(count)], 0.0f);
        }
    }
}

TEST(AudioEngine, CompletesOnceAfterTheLastFrameAndThenStaysSilent)
{
    folvia::test::TempDir dir;
    folvia::test::makeAudio(dir / "short.flac", 0.25);
    AudioFile file(dir / "short.flac");
    Rig rig(48000);
    rig.pump(1000);
    int64_t start = rig.engine->nextRenderSample() + 300;
    int64_t out = PlayerNode::outputFrameCount(file.length(), file.sampleRate(), 48000);
    rig.nodes[0]->scheduleFile(file, [&rig] { ++rig.completions; });
    rig.nodes[0]->play(AudioTime::atSample(start, 48000));
    while (rig.engine->nextRenderSample() < start + out - 10)
        rig.pump(std::min<int64_t>(777, start + out - 10 - rig.engine->nextRenderSample()));
    EXPECT_EQ(rig.completions, 0);
    rig.pump(10);
    rig.waitForCompletion(1);
    EXPECT_EQ(rig.completions, 1);
    rig.pump(20000);
    rig.waitForCompletion(2);
    EXPECT_EQ(rig.completions, 1);

    std::vector<float> all = rig.output->recorded();
    for (int64_t i = 0; i < start; ++i)
        ASSERT_EQ(all[size_t(2 * i)], 0.0f);
    EXPECT_NE(all[size_t(2 * (start + 10))], 0.0f);
    for (size_t i = size_t(2 * (start + out)); i < all.size(); ++i)
        ASSERT_EQ(all[i], 0.0f);
}

TEST(AudioEngine, StoppedOrReplacedScheduleNeverCompletes)
{
    folvia::test::TempDir dir;
    folvia::test::makeAudio(dir / "short.flac", 0.1);
    AudioFile file(dir / "short.flac");
    Rig rig(44100);
    std::atomic<int> stale{0};
    rig.nodes[0]->scheduleFile(file, [&] { ++stale; });
    rig.nodes[0]->play(AudioTime{});
    rig.pump(1000);
    rig.nodes[0]->stop();
    rig.nodes[1]->scheduleFile(file, [&] { ++stale; });
    rig.nodes[1]->scheduleFile(file, [&rig] { ++rig.completions; });
    rig.nodes[1]->play(AudioTime{});
    for (int i = 0; i < 10; ++i)
        rig.pump(1024);
    rig.waitForCompletion(1);
    EXPECT_EQ(rig.completions, 1);
    EXPECT_EQ(stale, 0);
    EXPECT_FALSE(rig.nodes[0]->isPlaying());
}

TEST(AudioEngine, RenderTimeFollowsTheOutputsClockAndStopsWithTheEngine)
{
    Rig rig(48000);
    EXPECT_FALSE(rig.engine->lastRenderTime());
    rig.pump(480);
    rig.pump(480);
    auto t = rig.engine->lastRenderTime();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->sampleTime, 480);
    EXPECT_DOUBLE_EQ(t->hostTime, 100.01);
    EXPECT_EQ(t->sampleRate, 48000);
    rig.engine->stop();
    EXPECT_FALSE(rig.engine->lastRenderTime());
    EXPECT_FALSE(rig.output->pump(480));
}

TEST(AudioEngine, StartFailureIsReported)
{
    auto out = std::make_unique<NullAudioOutput>(48000);
    out->failStarts("No audio device.");
    AudioEngine engine(std::move(out));
    std::string error;
    EXPECT_FALSE(engine.start(&error));
    EXPECT_EQ(error, "No audio device.");
    EXPECT_FALSE(engine.isRunning());
}
