/*
 * Checks the format name, bitrate and sample rate reported for audio files, from real streams down
 * to files that cannot be decoded or do not exist. AudioInfo::read is handed the duration and file
 * size by its caller, and the tests vary both to tell a rate taken from the stream from one worked
 * out from the size. Another test opens each file through MediaAsset with and without a named
 * demuxer and demands equal answers. The last one calls the naming and rounding functions
 * directly.
 */
#include "Builders.h"

#include "audiofiles/AudioInfo.h"
#include "platform/media/MediaAsset.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <tuple>
#include <vector>

using namespace folvia;
using namespace folvia::test;
using folvia::platform::fourCharCode;

TEST(AudioInfo, DescribesRealStreams)
{
    TempDir dir;
    makeAudio(dir / "song.wav", 1.0);
    // The content stays WAV under the new extension. For PCM the extension decides the name, so
    // this copy is reported as PCM and not as WAV.
    std::filesystem::copy_file(dir / "song.wav", dir / "pcm.caf");
    makeAudio(dir / "song.aiff", 1.0);
    std::filesystem::copy_file(dir / "song.aiff", dir / "song.aifc");
    makeAudio(dir / "aac.m4a", 1.0, {"-c:a", "aac", "-b:a", "128k"});
    makeAudio(dir / "alac.m4a", 1.0, {"-c:a", "alac"});
    makeAudio(dir / "song.flac", 1.0);
    makeAudio(dir / "song.Mp3", 1.0, {"-b:a", "320k"});
    // "-f ogg" stops the extension from choosing the container. Opus gets no name of its own, so
    // the expected format is the extension in capitals, and the rate is 48,000 Hz instead of
    // 44,100.
    makeAudio(dir / "opus.caf", 1.0, {"-c:a", "libopus", "-f", "ogg"});

    struct Case {
        const char* name;
        std::string format;
        int sampleRate;
    };
    std::vector<Case> cases = {
        {"song.wav", "WAV", 44100},
        {"pcm.caf", "PCM", 44100},
        {"song.aiff", "AIFF", 44100},
        {"song.aifc", "AIFF", 44100},
        {"aac.m4a", "AAC", 44100},
        {"alac.m4a", "ALAC", 44100},
        {"song.flac", "FLAC", 44100},
        {"song.Mp3", "MP3", 44100},
        {"opus.caf", "CAF", 48000},
    };
    for (const auto& c : cases) {
        auto size = std::int64_t(std::filesystem::file_size(dir / c.name));
        AudioInfo info = AudioInfo::read(dir / c.name, 1.0, size);
        EXPECT_EQ(info.format, c.format) << c.name;
        EXPECT_EQ(info.sampleRate, c.sampleRate) << c.name;
        EXPECT_GT(info.bitrate, 0) << c.name;
    }
    // A size of 0 leaves nothing to estimate from, so these rates come from the stream. One
    // channel of 16-bit samples at 44,100 Hz makes 705.6 kbit/s, which rounds to 706.
    EXPECT_EQ(AudioInfo::read(dir / "song.Mp3", 1.0, 0).bitrate, 320);
    EXPECT_EQ(AudioInfo::read(dir / "song.wav", 1.0, 0).bitrate, 706);
}

// A file read with its demuxer named gives what the demuxer FFmpeg guesses gives: durations,
// stream facts and tags. A wrongly named demuxer is used as named.
TEST(AudioInfo, ANamedDemuxerGivesWhatTheGuessedOneGives)
{
    TempDir dir;
    makeAudio(dir / "song.mp3", 1.3, {"-b:a", "192k", "-metadata", "title=Blue"});
    makeAudio(dir / "vbr.mp3", 1.3, {"-q:a", "4"});
    makeAudio(dir / "song.flac", 1.3, {"-metadata", "title=Blue"});
    makeAudio(dir / "aac.m4a", 1.3, {"-c:a", "aac", "-b:a", "96k", "-metadata", "title=Blue"});
    makeAudio(dir / "alac.m4a", 1.3, {"-c:a", "alac"});
    struct Case {
        const char* name;
        const char* demuxer;
    };
    const std::vector<Case> cases = {
        {"song.mp3", "mp3"}, {"vbr.mp3", "mp3"}, {"song.flac", "flac"}, {"aac.m4a", "mov"}, {"alac.m4a", "mov"}};
    // The defaulted comparison is exact even for the floating-point members, which works because
    // both assets read the same file. Of the tags only the number is compared.
    struct Answers {
        std::optional<double> duration;
        std::vector<std::tuple<std::uint32_t, double, float>> tracks;
        size_t items = 0;
        bool operator==(const Answers&) const = default;
    };
    auto answers = [&](platform::MediaAsset& asset) {
        Answers a;
        a.duration = asset.duration();
        // A missing list counts as empty here. The checks on expected in the loop below keep two
        // failed reads from passing as equal.
        for (const auto& track : asset.audioTracks().value_or(std::vector<platform::AudioTrackFormat>{}))
            a.tracks.emplace_back(track.formatID, track.sampleRate, track.estimatedDataRate);
        a.items = asset.metadata().value_or(std::vector<platform::MetadataItem>{}).size();
        return a;
    };
    for (const Case& c : cases) {
        const auto path = dir / c.name;
        const auto file = bytes::ReadFile::open(path);
        platform::MediaAsset guessed(path, file);
        platform::MediaAsset named(path, file, c.demuxer);
        const Answers expected = answers(guessed);
        // Has to end the test on failure, since the next line dereferences the optional.
        ASSERT_TRUE(expected.duration) << c.name;
        EXPECT_NEAR(*expected.duration, 1.3, 0.1) << c.name;
        ASSERT_EQ(expected.tracks.size(), 1u) << c.name;
        EXPECT_EQ(answers(named), expected) << c.name;
    }
    const auto flac = bytes::ReadFile::open(dir / "song.flac");
    platform::MediaAsset wrong(dir / "song.flac", flac, "mov");
    // The file itself is valid FLAC, so the missing duration shows that a named demuxer is not
    // replaced by a guessed one.
    EXPECT_FALSE(wrong.duration());
}

TEST(AudioInfo, FallsBackToTheExtensionAndTheSize)
{
    TempDir dir;
    writeBytes(dir / "x.flac", repeat(0, 1000));
    writeBytes(dir / "noext", bytesOf("not audio"));
    // The values are format, bitrate and sample rate. The size counted is the argument, not the
    // 1000 bytes on disk: 4,000,000 × 8 / 100 s = 320 kbit/s. A duration of 0 or less gives
    // bitrate 0, and a missing file is still named by its extension.
    EXPECT_EQ(AudioInfo::read(dir / "x.flac", 0, 1000000), (AudioInfo{"FLAC", 0, 0}));
    EXPECT_EQ(AudioInfo::read(dir / "x.flac", -5, 1000000), (AudioInfo{"FLAC", 0, 0}));
    EXPECT_EQ(AudioInfo::read(dir / "x.flac", 100, 4000000), (AudioInfo{"FLAC", 320, 0}));
    EXPECT_EQ(AudioInfo::read(dir / "missing.Mp3", 100, 4000000), (AudioInfo{"MP3", 320, 0}));
    EXPECT_EQ(AudioInfo::read(dir / "noext", 0, 9), (AudioInfo{"", 0, 0}));
}

TEST(AudioInfo, NamesAndRounding)
{
    // Only PCM and codecs without a name depend on the extension: FLAC inside m4a is still FLAC,
    // while opus in caf becomes CAF. With neither a codec nor an extension the name is empty.
    std::vector<std::tuple<std::uint32_t, std::string, std::string>> names = {
        {fourCharCode("lpcm"), "wav", "WAV"},
        {fourCharCode("lpcm"), "aif", "AIFF"},
        {fourCharCode("lpcm"), "aifc", "AIFF"},
        {fourCharCode("lpcm"), "caf", "PCM"},
        {fourCharCode("flac"), "m4a", "FLAC"},
        {fourCharCode("alac"), "m4a", "ALAC"},
        {fourCharCode("aac "), "m4a", "AAC"},
        {fourCharCode("aach"), "m4a", "AAC"},
        {fourCharCode("aacp"), "m4a", "AAC"},
        {fourCharCode("aace"), "m4a", "AAC"},
        {fourCharCode("aacl"), "m4a", "AAC"},
        {fourCharCode(".mp3"), "mp3", "MP3"},
        {fourCharCode("opus"), "caf", "CAF"},
        {0, "", ""},
    };
    for (const auto& [id, ext, name] : names)
        EXPECT_EQ(AudioInfo::name(id, ext), name) << ext;
    EXPECT_EQ(AudioInfo::sizeBitrate(4000000, 100), 320);
    EXPECT_EQ(AudioInfo::sizeBitrate(62500, 1), 500);
    EXPECT_EQ(AudioInfo::sizeBitrate(187, 1), 1);  // 1.496
    EXPECT_EQ(AudioInfo::sizeBitrate(188, 1), 2);  // 1.504
    EXPECT_EQ(AudioInfo::sizeBitrate(1000, 0), 0);
}
