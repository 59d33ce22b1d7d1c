/*
 * Checks how cover pictures are found in FLAC, MP3 and M4A files and in which order they are
 * offered. The FLAC cases are built byte by byte, so that broken and cut-off picture blocks can be
 * tried, while the MP3 and M4A files are made with ffmpeg from real PNG images. hasArt, data and
 * firstPicture are run on the same files, because their answers have to fit together: data returns
 * the picture that firstPicture offers first. One test also ties in AudioID, whose audio ID must
 * not change when a picture is added.
 */
#include "Builders.h"

#include "audiofiles/AudioID.h"
#include "audiofiles/EmbeddedArt.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::test;

namespace {

Bytes readBytes(const std::filesystem::path& p)
{
    std::string s = readFile(p);
    return Bytes(s.begin(), s.end());
}

// Returns nothing because ASSERT_EQ needs a void function. A failed assertion leaves only this
// helper, and the calling test goes on.
void makeImage(const std::filesystem::path& path, const char* colour)
{
    std::string out;
    ASSERT_EQ(runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", std::string("color=c=") + colour + ":s=16x16", "-frames:v", "1", path.string()},
                         &out),
              0)
        << out;
}

}

TEST(EmbeddedArt, FlacPictureBlocks)
{
    TempDir dir;
    const Bytes info = flacBlock(0, repeat(0, 34), false);
    const Bytes frames = {0xFF, 0xF8, 1, 2, 3};
    const Bytes front = bytesOf("front");
    const Bytes back = bytesOf("back");
    const Bytes other = bytesOf("other");
    Bytes bad = pictureBody(3, front);
    // The field said 10, and the whole body is 50 bytes long, so a length of 200 cannot fit.
    bad[7] = 200;  // MIME length past the body
    Bytes cut = concat({bytesOf("fLaC"), info, flacBlock(4, vorbisBody({}), false)});
    // The last header announces a picture block (type 6) of 0x000100 = 256 bytes, but only 10
    // follow.
    cut = concat({cut, {6, 0, 1, 0}, repeat(0, 10)});
    // The two answers are kept apart because they can differ: an empty picture and a block cut
    // short count as art but give no data. {} in the data column means nullopt, not an empty
    // picture.
    struct Case {
        const char* name;
        Bytes bytes;
        bool has;
        std::optional<Bytes> data;
    };
    auto flac = [&](std::initializer_list<Bytes> blocks) {
        Bytes out = concat({bytesOf("fLaC"), info});
        for (const auto& b : blocks)
            out = concat({out, b});
        return concat({out, frames});
    };
    // Picture type 3 is the front cover and wins even when it comes second; otherwise file order
    // decides. The chain ends at the block with the last flag, so a picture behind it is not seen.
    // The marker has to stand at the very start of the file here: with an ID3v2 tag in front no
    // art is found, although the audio ranges are still found behind such a tag.
    std::vector<Case> cases = {
        {"front cover wins", flac({flacBlock(6, pictureBody(4, back), false), flacBlock(6, pictureBody(3, front), true)}),
         true, front},
        {"else the first picture", flac({flacBlock(6, pictureBody(0, other), false), flacBlock(6, pictureBody(4, back), true)}),
         true, other},
        {"empty picture data", flac({flacBlock(6, pictureBody(3, {}), true)}), true, {}},
        {"malformed picture passed over", flac({flacBlock(6, bad, false), flacBlock(6, pictureBody(4, back), true)}), true, back},
        {"no pictures", flac({flacBlock(1, repeat(0, 10), true)}), false, {}},
        {"chain cut off before a picture", cut, true, {}},
        {"picture after the last block", flac({flacBlock(1, {}, true), flacBlock(6, pictureBody(3, front), true)}), false, {}},
        {"ID3v2 in front", concat({id3v2Tag(3, repeat(0, 10)), flac({flacBlock(6, pictureBody(3, front), true)})}), false, {}},
    };
    for (const auto& c : cases) {
        writeBytes(dir / "a.flac", c.bytes);
        EXPECT_EQ(EmbeddedArt::hasArt(dir / "a.flac"), c.has) << c.name;
        EXPECT_EQ(EmbeddedArt::data(dir / "a.flac"), c.data) << c.name;
    }
    // The extension decides the parser, whatever its case.
    writeBytes(dir / "b.FLAC", flac({flacBlock(6, pictureBody(3, front), true)}));
    EXPECT_EQ(EmbeddedArt::data(dir / "b.FLAC"), front);
    std::filesystem::copy_file(dir / "b.FLAC", dir / "b.m4a");
    EXPECT_FALSE(EmbeddedArt::hasArt(dir / "b.m4a"));
}

TEST(EmbeddedArt, PicturesOfMp3AndM4a)
{
    TempDir dir;
    makeImage(dir / "red.png", "red");
    makeImage(dir / "blue.png", "blue");
    makeAudio(dir / "plain.mp3", 0.5);
    makeAudio(dir / "plain.m4a", 0.5, {"-c:a", "aac"});
    // Input 0 is the audio, 1 the red image and 2 the blue one. Only inputs named by -map reach
    // the output, so the MP3 file gets both pictures, red first, and the M4A file just the red
    // one. The extra options must come before the output path, because ffmpeg applies options to
    // the file that follows them.
    auto attach = [&](const char* in, const char* out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-i", (dir / in).string(),
                                         "-i", (dir / "red.png").string(), "-i", (dir / "blue.png").string(),
                                         "-map", "0", "-map", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back((dir / out).string());
        std::string log;
        ASSERT_EQ(runProgram("ffmpeg", args, &log), 0) << log;
    };
    attach("plain.mp3", "art.mp3", {"-map", "2", "-c", "copy", "-id3v2_version", "3"});
    attach("plain.m4a", "art.m4a", {"-c", "copy", "-disposition:v", "attached_pic"});

    const Bytes red = readBytes(dir / "red.png");
    EXPECT_TRUE(EmbeddedArt::hasArt(dir / "art.mp3"));
    // "-c copy" stores the PNG without encoding it again, so the picture can be compared byte for
    // byte with the image file.
    EXPECT_EQ(EmbeddedArt::data(dir / "art.mp3"), red);
    EXPECT_TRUE(EmbeddedArt::hasArt(dir / "art.m4a"));
    EXPECT_EQ(EmbeddedArt::data(dir / "art.m4a"), red);
    // A missing file counts as having no art, without an exception, whereas AudioID::identify
    // throws for one.
    for (auto plain : {"plain.mp3", "plain.m4a", "missing.mp3"}) {
        EXPECT_FALSE(EmbeddedArt::hasArt(dir / plain)) << plain;
        EXPECT_EQ(EmbeddedArt::data(dir / plain), std::nullopt) << plain;
    }
    // Adding a picture changes the file but not its audio.
    EXPECT_EQ(AudioID::identify(dir / "art.mp3").audioID, AudioID::identify(dir / "plain.mp3").audioID);
    EXPECT_EQ(AudioID::identify(dir / "art.m4a").audioID, AudioID::identify(dir / "plain.m4a").audioID);
}

// Callers that must decode a picture are offered each in turn, in the order data() prefers
// them (a FLAC file's front covers first), until one is taken; nothing after it is read.
TEST(EmbeddedArt, EachPictureIsOfferedInTurn)
{
    TempDir dir;
    const Bytes other1 = bytesOf("other 1");
    const Bytes front1 = bytesOf("front 1");
    const Bytes other2 = bytesOf("other 2");
    const Bytes front2 = bytesOf("front 2");
    // Stored in the order other, front, other, front, so the expected result shows both rules:
    // front covers move ahead, and within each group the file order stays.
    writeBytes(dir / "a.flac", concat({bytesOf("fLaC"), flacBlock(0, repeat(0, 34), false),
                                       flacBlock(6, pictureBody(0, other1), false), flacBlock(6, pictureBody(3, front1), false),
                                       flacBlock(6, pictureBody(4, other2), false), flacBlock(6, pictureBody(3, front2), true),
                                       Bytes{0xFF, 0xF8, 1, 2}}));
    makeImage(dir / "red.png", "red");
    makeImage(dir / "blue.png", "blue");
    makeAudioWithPictures(dir / "a.mp3", {dir / "red.png", dir / "blue.png"});
    makeAudioWithPictures(dir / "a.m4a", {dir / "red.png", dir / "blue.png"});
    const Bytes red = readBytes(dir / "red.png");
    const Bytes blue = readBytes(dir / "blue.png");

    const struct {
        const char* file;
        std::vector<Bytes> order;
    } cases[] = {
        {"a.flac", {front1, front2, other1, other2}},
        {"a.mp3", {red, blue}},
        {"a.m4a", {red, blue}},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> offered;
        // Records each picture and accepts the second. firstPicture must then return that one, and
        // a third entry in offered would show that it went on after the match.
        auto offer = [&](bytes::ByteSpan picture) {
            offered.emplace_back(picture.begin(), picture.end());
            return offered.size() == 2;
        };
        EXPECT_EQ(EmbeddedArt::firstPicture(dir / c.file, offer), c.order[1]) << c.file;
        EXPECT_EQ(offered, std::vector<Bytes>(c.order.begin(), c.order.begin() + 2)) << c.file;
        // Has to be emptied before the next run, or the two pictures already recorded would stand
        // before the full list.
        offered.clear();
        // Uses offer only to record the picture and ignores its answer, so the search runs through
        // them all and ends with nullopt.
        const auto refuseAll = [&](bytes::ByteSpan picture) {
            offer(picture);
            return false;
        };
        EXPECT_EQ(EmbeddedArt::firstPicture(dir / c.file, refuseAll), std::nullopt) << c.file;
        EXPECT_EQ(offered, c.order) << c.file;
        EXPECT_EQ(EmbeddedArt::data(dir / c.file), c.order[0]) << c.file;
    }
}
