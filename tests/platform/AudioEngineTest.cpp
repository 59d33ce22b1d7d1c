#include "platform/audio/AudioEngine.h"
#include "platform/media/Mp4Gapless.h"
#include "platform/media/MediaAsset.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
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

// Gives an M4A made by ffmpeg (its movie index last, as ffmpeg writes it) the "iTunSMPB" item
// an iTunes encoder writes: encoder delay, padding and the song's own frame count. The item
// goes into a new moov/udta/meta/ilst at the end of the file, so no media data moves.
void addITunSMPB(const fs::path& file, int64_t priming, int64_t frames)
{
    std::string bytes = folvia::test::readFile(file);
    auto be32 = [](const std::string& b, size_t at) {
        return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
    };
    auto put32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    auto atom = [&](const std::string& type, const std::string& body) { return put32(uint32_t(8 + body.size())) + type + body; };
    size_t at = 0, moov = std::string::npos;
    while (at + 8 <= bytes.size()) {
        if (bytes.compare(at + 4, 4, "moov") == 0)
            moov = at;
        at += be32(bytes, at);
    }
    ASSERT_NE(moov, std::string::npos);
    ASSERT_EQ(moov + be32(bytes, moov), bytes.size()) << "the movie index must come last";
    const int64_t padding = (frames + priming + 1023) / 1024 * 1024 - priming - frames;
    char text[160];
    std::snprintf(text, sizeof text, " 00000000 %08X %08X %016llX 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000",
                  unsigned(priming), unsigned(padding), static_cast<unsigned long long>(frames));
    const std::string zero4(4, '\0');
    std::string item = atom("----", atom("mean", zero4 + "com.apple.iTunes") + atom("name", zero4 + "iTunSMPB") + atom("data", put32(1) + zero4 + text));
    std::string hdlr = atom("hdlr", zero4 + zero4 + "mdirappl" + std::string(9, '\0'));
    std::string udta = atom("udta", atom("meta", zero4 + hdlr + atom("ilst", item)));
    bytes += udta;
    const std::string size = put32(uint32_t(be32(bytes, moov) + udta.size()));
    bytes.replace(moov, 4, size);
    folvia::test::writeFile(file, bytes);
}

// Two stereo tones, 3 kHz and 1,234.5 Hz (a one-sample shift changes them a lot and no
// small shift repeats them), the whole of it and its two
// halves cut at kSplit, each encoded with `codec`.
struct SplitTone {
    fs::path whole, first, second;
};

SplitTone makeSplitTone(const fs::path& dir, const std::string& ext, std::vector<std::string> codec,
                        bool withITunSMPB = false)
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
    if (withITunSMPB) {
        // ffmpeg's AAC encoder starts every file with 1,024 frames of encoder delay.
        addITunSMPB(tone.whole, 1024, 3 * kSourceRate);
        addITunSMPB(tone.first, 1024, kSplit);
        addITunSMPB(tone.second, 1024, 3 * kSourceRate - kSplit);
    }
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
        bool withITunSMPB = false;
    };
    const std::vector<Case> cases = {
        {"wav", {"-c:a", "pcm_s16le"}},
        {"flac", {"-c:a", "flac"}},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"mp3", {"-c:a", "libmp3lame", "-q:a", "2"}},  // VBR
        // AAC pads its last packet: FFmpeg trims whole packets only, the decoder the rest;
        // ffmpeg's edit list is to the millisecond, the media duration to the frame.
        {"m4a", {"-c:a", "aac"}},
        // No edit list: the song's length is the one the "iTunSMPB" item names.
        {"m4a", {"-c:a", "aac", "-use_editlist", "0"}, true},
    };
    int64_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext + " " + c.codec.back());
        fs::path file = dir / ("song." + c.ext);
        std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2.34567"};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        args.push_back(file.string());
        ffmpeg(args);
        if (c.withITunSMPB)
            addITunSMPB(file, 1024, 103444);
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

// A song's duration as the library reads it is the length the player plays: the decoded
// frames, without the encoder delay and padding the container counts.
TEST(MediaAsset, DurationIsTheDecodedLength)
{
    folvia::test::TempDir dir;
    struct Case {
        std::string name;
        std::vector<std::string> codec;
        // Frames ffmpeg may decode beyond the length: an MP3 without a header frame is
        // measured by its bit rate. Absent: ffmpeg keeps AAC's padding, which the player trims
        // (DeliversExactlyTheSongsOwnFrames), so only the player's length is the reference.
        std::optional<double> slack = 1.5;
    };
    const std::vector<Case> cases = {
        {"song.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},                             // LAME/Xing header
        {"vbr.mp3", {"-c:a", "libmp3lame", "-q:a", "4"}},                                 // LAME/Xing header, VBR
        {"plain.mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}, 44.1},  // no header frame
        {"mono22k.mp3", {"-c:a", "libmp3lame", "-ac", "1", "-ar", "22050", "-b:a", "64k"}},
        {"song.flac", {"-c:a", "flac"}},
        {"song.m4a", {"-c:a", "aac"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = dir / c.name;
        std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4.7"};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        args.push_back(file.string());
        ffmpeg(args);
        const AudioStreamInfo played = probeAudioFile(file);
        const double rate = played.sampleRate;
        std::optional<double> seconds = MediaAsset(file).duration();
        ASSERT_TRUE(seconds);
        EXPECT_NEAR(*seconds, double(played.length) / rate, 0.5 / rate);
        if (!c.slack)
            continue;
        // What ffmpeg decodes, as mono 16-bit samples at the file's own rate.
        fs::path raw = dir / "decoded.raw";
        ffmpeg({"-i", file.string(), "-f", "s16le", "-ac", "1", raw.string()});
        const double decoded = double(fs::file_size(raw) / 2) / rate;
        EXPECT_NEAR(*seconds, decoded, *c.slack / rate);
    }
}

TEST(Mp4Gapless, ReadsTheITunesGaplessItem)
{
    struct Case {
        const char* text;
        bool valid;
        int64_t priming, padding, frames;
    };
    const Case cases[] = {
        {" 00000000 00000840 000001C8 00000000000AC5F8 00000000 00000000", true, 2112, 456, 706040},
        {"00000000 00000400 00000000 0000AC44", true, 1024, 0, 44100},
        {" 00000000 00000840 000001C8", false, 0, 0, 0},
        {" 00000000 00000840 000001C8 0000000000000000", false, 0, 0, 0},
        {" 00000000 0000084G 000001C8 00000000000AC5F8", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<Mp4Gapless> got = parseITunSMPB(c.text);
        ASSERT_EQ(got.has_value(), c.valid);
        if (got) {
            EXPECT_EQ(got->priming, c.priming);
            EXPECT_EQ(got->padding, c.padding);
            EXPECT_EQ(got->frames, c.frames);
        }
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
        // A lossy codec's halves differ from the whole by the coding error.
        float tolerance;
        bool withITunSMPB = false;
        // How far the coding error of a lossy codec's cut reaches around the join.
        int64_t joinSpread = 64;
    };
    const std::vector<Case> cases = {
        {"flac", {"-c:a", "flac"}, 44100, 1e-6f},
        {"flac", {"-c:a", "flac"}, 48000, 0.08f},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "256k"}, 44100, 0.03f},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "256k"}, 48000, 0.09f},
        {"m4a", {"-c:a", "aac", "-b:a", "256k"}, 44100, 0.05f, false, 2048},
        {"m4a", {"-c:a", "aac", "-b:a", "256k", "-use_editlist", "0"}, 44100, 0.05f, true, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext + " " + c.codec.back() + " at " + std::to_string(int(c.outputRate)));
        SplitTone tone = makeSplitTone(dir.path(), c.ext, c.codec, c.withITunSMPB);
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
            if (std::abs(i - join) > c.joinSpread && i > 1200 && i < total - 1200 && std::abs(joined[size_t(i)] - reference[size_t(i)]) > worst) {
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
        bool withITunSMPB = false;
    };
    const std::vector<Case> cases = {
        {"flac", {"-c:a", "flac"}, 1e-6f},
        {"wav", {"-c:a", "pcm_s16le"}, 1e-6f},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "256k"}, 0.03f},
        // The encoder delay is dropped by the decoder (edit list applied here) or by FFmpeg.
        {"m4a", {"-c:a", "aac", "-b:a", "256k"}, 0.03f},
        {"m4a", {"-c:a", "aac", "-b:a", "256k", "-use_editlist", "0"}, 0.03f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext + " " + c.codec.back());
        SplitTone tone = makeSplitTone(dir.path(), c.ext, c.codec, c.withITunSMPB);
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
