// Plays through the real output into a sound server and listens to what it was given. The
// test script starts a private PulseAudio with a null sink and says so in
// FOLVIA_TEST_SOUND_SERVER; without it (or without `parec`) the test skips, so it never
// plays noise through a desktop's speakers.

#include "playback/Player.h"

#include "PlayerRig.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace folvia {

namespace {

constexpr int kRate = 48000;

// libpulse now and then aborts ("io_events_please_scan == 0" in mainloop.c) while Qt Multimedia
// tears its PulseAudio engine down at exit, after every result has been reported: a race inside
// the libraries, not in the player. So this program leaves as soon as its results are out, with
// their outcome as its exit status.
class LeaveOnceReported : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest& tests) override
    {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(tests.Passed() ? 0 : 1);
    }
};

const bool leavesOnceReported = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new LeaveOnceReported);
    return true;
}();

// The left channel of a raw interleaved stereo float file.
std::vector<float> leftChannel(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::vector<float> left(bytes.size() / (2 * sizeof(float)));
    for (size_t i = 0; i < left.size(); ++i)
        std::memcpy(&left[i], bytes.data() + i * 2 * sizeof(float), sizeof(float));
    return left;
}

// Two seconds of noise at 48 kHz, and its samples as FFmpeg decodes them.
std::vector<float> makeNoise(const std::filesystem::path& file, int seed)
{
    EXPECT_EQ(test::runProgram("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                          "anoisesrc=d=2:c=white:r=48000:a=0.5:seed=" + std::to_string(seed),
                                          "-ac", "2", file.string()}),
              0);
    const auto raw = file.string() + ".raw";
    EXPECT_EQ(test::runProgram("ffmpeg", {"-v", "error", "-y", "-i", file.string(), "-f", "f32le", raw}), 0);
    return leftChannel(raw);
}

// Whether `piece` stands in `heard` at `at`, to the precision of the server's mixing.
bool standsAt(const std::vector<float>& heard, int64_t at, const float* piece, int64_t length)
{
    if (at < 0 || at + length > int64_t(heard.size()))
        return false;
    for (int64_t i = 0; i < length; ++i)
        if (std::abs(heard[size_t(at + i)] - piece[i]) > 1e-3f)
            return false;
    return true;
}

bool heardAnywhere(const std::vector<float>& heard, const float* piece, int64_t length)
{
    for (int64_t at = 0; at + length <= int64_t(heard.size()); ++at)
        if (standsAt(heard, at, piece, length))
            return true;
    return false;
}

}

TEST(SoundServerTest, TwoSongsSoundWholeAndBackToBack)
{
    if (qEnvironmentVariableIsEmpty("FOLVIA_TEST_SOUND_SERVER") || QMediaDevices::defaultAudioOutput().isNull() || QStandardPaths::findExecutable("parec").isEmpty())
        GTEST_SKIP() << "no private sound server to play into";
    test::TempDir dir;
    const std::vector<float> a = makeNoise(dir / "a.flac", 7);
    const std::vector<float> b = makeNoise(dir / "b.flac", 8);
    ASSERT_EQ(a.size(), size_t(2 * kRate));

    const auto recording = dir / "heard.raw";
    QProcess listener;
    listener.setStandardOutputFile(QString::fromStdString(recording.string()));
    listener.start("parec", {"-d", "@DEFAULT_MONITOR@", "--format=float32le", "--rate=48000", "--channels=2", "--raw"});
    ASSERT_TRUE(listener.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (!std::filesystem::exists(recording) || std::filesystem::file_size(recording) < 8 * 4800) {
        ASSERT_LT(clock.elapsed(), 10000) << "the server's monitor gave nothing";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    {
        Player player([&](const Track& t) { return dir / t.storePath; }, nullptr);
        player.play({test::song(1, "a.flac", 2), test::song(2, "b.flac", 2)}, 0);
        clock.restart();
        bool started = false;
        while (clock.elapsed() < 15000 && (!started || player.isPlaying())) {
            started = started || player.isPlaying();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_TRUE(started);
        ASSERT_FALSE(player.isPlaying()) << "the two songs didn't end";
        EXPECT_FALSE(player.notice());
        EXPECT_EQ(player.currentIndex(), 1);
    }
    // The server passes on what it was given a little later: listen until the second song's
    // end has come through.
    clock.restart();
    while (!heardAnywhere(leftChannel(recording), b.data() + b.size() - 256, 256)) {
        ASSERT_LT(clock.elapsed(), 10000) << "the second song's end never came through the server";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    listener.terminate();
    listener.waitForFinished();

    const std::vector<float> heard = leftChannel(recording);
    const int64_t piece = 256;
    int64_t start = -1;
    for (int64_t at = 0; at + piece <= int64_t(heard.size()) && start < 0; ++at)
        if (standsAt(heard, at, a.data(), piece))
            start = at;
    ASSERT_GE(start, 0) << "the first song's beginning was never heard";
    const int64_t end = start + int64_t(a.size());
    EXPECT_TRUE(standsAt(heard, end - piece, a.data() + a.size() - piece, piece)) << "the first song's end";
    EXPECT_TRUE(standsAt(heard, end, b.data(), piece)) << "the second song follows with no gap";
    EXPECT_TRUE(standsAt(heard, end + int64_t(b.size()) - piece, b.data() + b.size() - piece, piece))
        << "the second song's end was cut off";
}

}
