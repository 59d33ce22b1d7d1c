/*
 * Checks tag reading at two levels: whole files go through TagReader::read, and hand-built bytes
 * go straight to the parsers it relies on for ID3v2.2 and Vorbis comments. The whole files are
 * either encoded with metadata or put together from crafted tag blocks and real audio frames, so
 * that they still open as audio. The caller's fallback stands in for a missing or blank title.
 * Duration depends on the encoder, so the tests check it loosely or not at all and set it to zero
 * before comparing the other fields in one go.
 */
#include "Builders.h"

#include "audiofiles/AudioID.h"
#include "audiofiles/TagReader.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::test;

namespace {

// The spaces around the title, the totals after the slashes and the month and day are there to be
// dropped: the reader should give Title, track 3, disc 1 and year 2004.
const std::vector<std::string> fullTags = {
    "-metadata", "title=  Title  ", "-metadata", "artist=Artist", "-metadata", "album_artist=Band",
    "-metadata", "album=Album", "-metadata", "genre=Genre", "-metadata", "track=3/12",
    "-metadata", "disc=1/2", "-metadata", "date=2004-05-01"};

Bytes readBytes(const std::filesystem::path& p)
{
    std::string s = readFile(p);
    return Bytes(s.begin(), s.end());
}

// A decodable MP3 stream without tags, to put crafted tags in front of.
Bytes bareMp3(const TempDir& dir)
{
    makeAudio(dir / "bare.mp3", 0.5, {"-write_id3v2", "0", "-write_xing", "0"});
    return readBytes(dir / "bare.mp3");
}

// The STREAMINFO block (flag cleared) and the audio frames of a real FLAC file.
std::pair<Bytes, Bytes> flacParts(const TempDir& dir)
{
    makeAudio(dir / "bare.flac", 0.5, {"-map_metadata", "-1", "-fflags", "+bitexact"});
    Bytes file = readBytes(dir / "bare.flac");
    auto ranges = AudioID::payloadRanges(bytes::ReadFile::open(dir / "bare.flac"));
    // Skips the four-byte fLaC marker, then takes the 4-byte block header and the 34 bytes of
    // STREAMINFO, 38 in all.
    Bytes info(file.begin() + 4, file.begin() + 4 + 38);
    // The top bit marks the last metadata block. It has to be clear here, or the comment blocks
    // placed after this one would not count as metadata.
    info[0] &= 0x7F;
    return {info, Bytes(file.begin() + std::ptrdiff_t(ranges.at(0).start), file.end())};
}

}

TEST(TagReader, ReadsRealFilesOfEveryFormat)
{
    TempDir dir;
    struct Case {
        std::string name;
        std::vector<std::string> args;
        AudioTags expected;
    };
    // The fields go by position: title, artist, album artist, album, genre, track, disc, year,
    // duration.
    const AudioTags all{"Title", "Artist", "Band", "Album", "Genre", 3, 1, 2004, 0};
    // Expected for the WAV file, which is made with the same metadata arguments but gives back
    // only the fallback title.
    const AudioTags none{"fallback", "", "", "", "", {}, {}, {}, 0};
    std::vector<Case> cases = {
        {"v23.mp3", {"-id3v2_version", "3"}, all},
        {"v24.mp3", {"-id3v2_version", "4"}, all},
        {"aac.m4a", {"-c:a", "aac"}, all},
        {"alac.m4a", {"-c:a", "alac"}, all},
        {"song.flac", {}, all},
        {"song.FLAC", {"-f", "flac"}, all},
        {"song.wav", {}, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), fullTags.begin(), fullTags.end());
        makeAudio(dir / c.name, 1.0, args);
        AudioTags tags = TagReader::read(dir / c.name, "fallback");
        EXPECT_NEAR(tags.duration, 1.0, 0.1);
        tags.duration = 0;
        EXPECT_EQ(tags, c.expected);
    }
}

TEST(TagReader, FilesThatCannotBeOpenedGiveTheFallback)
{
    TempDir dir;
    writeBytes(dir / "text.mp3", bytesOf("this is not audio at all, only some text"));
    writeBytes(dir / "empty.flac", {});
    // No file, no audio and no bytes are three different failures, yet read answers each with the
    // same fallback and a duration of zero.
    for (auto name : {"missing.mp3", "text.mp3", "empty.flac"}) {
        AudioTags tags = TagReader::read(dir / name, "Fallback");
        EXPECT_EQ(tags, (AudioTags{"Fallback", "", "", "", "", {}, {}, {}, 0})) << name;
    }
}

TEST(TagReader, ID3v22FramesFillWhatTheMediaLayerLeaves)
{
    TempDir dir;
    const Bytes audio = bareMp3(dir);
    // Encoding byte 1 means UTF-16, and FF FE marks it as little-endian. The two zero bytes at the
    // end are a terminator and must not reach the artist.
    Bytes utf16Artist = {1, 0xFF, 0xFE, 'A', 0, 'r', 0, 't', 0, 0, 0};
    // Several values need work before they match: " 3/12" gives track 3, "/2" gives disc 2 and
    // "(13)" becomes Pop. The second TAL loses to the first, and the 20 zero bytes are padding
    // after the last frame.
    const Bytes body = concat({
        id3v22Frame("TT2", id3Text(" Title ", 0)),
        id3v22Frame("TP1", utf16Artist),
        id3v22Frame("TP2", id3Text("Band\t ", 0)),
        id3v22Frame("TAL", id3Text("Album", 0)),
        id3v22Frame("TRK", id3Text(" 3/12", 0)),
        id3v22Frame("TPA", id3Text("/2", 0)),
        id3v22Frame("TYE", id3Text("1999", 0)),
        id3v22Frame("TCO", id3Text("(13)", 0)),
        id3v22Frame("TAL", id3Text("Second album", 0)),
        repeat(0, 20),
    });
    writeBytes(dir / "v22.mp3", concat({id3v2Tag(2, body), audio}));
    AudioTags tags = TagReader::read(dir / "v22.mp3", "fallback");
    tags.duration = 0;
    EXPECT_EQ(tags, (AudioTags{"Title", "Art", "Band", "Album", "Pop", 3, 2, 1999, 0}));

    // Unsynchronised or compressed ID3v2.2 tags are not read at all.
    writeBytes(dir / "unsync.mp3", concat({id3v2Tag(2, body, 0x80), audio}));
    EXPECT_EQ(TagReader::id3v22Frames(dir / "unsync.mp3").size(), 0u);
    tags = TagReader::read(dir / "unsync.mp3", "fallback");
    EXPECT_EQ(tags.artist, "");

    // The ID3v2.2 step is chosen by extension.
    writeBytes(dir / "v22.aac", concat({id3v2Tag(2, body), audio}));
    EXPECT_EQ(TagReader::read(dir / "v22.aac", "").artist, "");
}

TEST(TagReader, VorbisCommentsFillWhatTheMediaLayerLeaves)
{
    TempDir dir;
    auto [info, frames] = flacParts(dir);
    struct Case {
        const char* name;
        Bytes blocks;
        AudioTags expected;
    };
    // Block type 4 holds Vorbis comments. Only the final block may carry the last flag, so a case
    // with two blocks passes false for the first.
    auto comments = [](std::vector<std::string> c, bool last = true) { return flacBlock(4, vorbisBody(c), last); };
    // Keys match in any letter case and the first one counts, so ARTIST=A beats artist=B.
    // ALBUMARTIST is preferred to ALBUM ARTIST even when it comes second. A leading space spoils a
    // track number here, unlike in the ID3v2.2 test, and a year may be shorter than four digits.
    std::vector<Case> cases = {
        {"first of a key wins, the title too",
         comments({"title=X", "ARTIST=A", "artist=B", "TITLE=Y", "album artist=AA", "Album=Al", "GENRE=G", "TRACKNUMBER=3/12",
                   "DISCNUMBER=/2", "DATE=2004-05-01T00:00:00Z"}),
         {"X", "A", "AA", "Al", "G", 3, 2, 2004, 0}},
        {"a blank title leaves the fallback", comments({"TITLE= \t", "ARTIST=A"}), {"f", "A", "", "", "", {}, {}, {}, 0}},
        {"ALBUMARTIST before ALBUM ARTIST", comments({"ALBUM ARTIST=Second", "ALBUMARTIST=First"}), {"f", "", "First", "", "", {}, {}, {}, 0}},
        {"numbers are not trimmed", comments({"TRACKNUMBER= 3", "DATE=abcd"}), {"f", "", "", "", "", {}, {}, {}, 0}},
        {"short year", comments({"DATE=99"}), {"f", "", "", "", "", {}, {}, 99, 0}},
        {"only the first comment block", concat({comments({"ARTIST=One"}, false), comments({"ALBUM=Two"})}), {"f", "One", "", "", "", {}, {}, {}, 0}},
        {"values are trimmed after reading", comments({"ARTIST=  spaced\n"}), {"f", "spaced", "", "", "", {}, {}, {}, 0}},
    };
    for (const auto& c : cases) {
        writeBytes(dir / "c.flac", concat({bytesOf("fLaC"), info, c.blocks, frames}));
        AudioTags tags = TagReader::read(dir / "c.flac", "f");
        // The bare fallback has a duration of zero, so this shows that the assembled file was
        // really opened as audio.
        EXPECT_GT(tags.duration, 0.3) << c.name;
        tags.duration = 0;
        EXPECT_EQ(tags, c.expected) << c.name;
    }
    Bytes lastInfo = info;
    // With the last flag on STREAMINFO the walk ends there, and the comment block behind it must
    // not be read.
    lastInfo[0] |= 0x80;
    writeBytes(dir / "last.flac", concat({bytesOf("fLaC"), lastInfo, comments({"ARTIST=A"}), frames}));
    EXPECT_TRUE(TagReader::vorbisComments(dir / "last.flac").empty());
    // Here an ID3v2 tag comes first, so the file doesn't start with the fLaC marker and no
    // comments are returned.
    writeBytes(dir / "id3.flac", concat({id3v2Tag(3, repeat(0, 10)), bytesOf("fLaC"), info, comments({"ARTIST=A"}), frames}));
    EXPECT_TRUE(TagReader::vorbisComments(dir / "id3.flac").empty());
}

TEST(TagReader, VorbisCommentBodies)
{
    // Losing one byte makes C=3 longer than what is left of the body. The comments before it are
    // kept.
    Bytes cut = vorbisBody({"A=1", "B=2", "C=3"});
    cut.resize(cut.size() - 1);
    // The length is little-endian, so this claims a vendor string of 255 bytes where one follows.
    Bytes vendorPastEnd = {0xFF, 0, 0, 0, 'x'};
    struct Case {
        const char* name;
        Bytes body;
        std::map<std::string, std::string> expected;
    };
    std::vector<Case> cases = {
        {"value keeps further equals signs", vorbisBody({"description=a=b", "no equals sign"}), {{"DESCRIPTION", "a=b"}}},
        {"a comment running past the body ends the list", cut, {{"A", "1"}, {"B", "2"}}},
        {"vendor running past the body", vendorPastEnd, {}},
        {"absurd count", concat({vorbisBody({}), {}}), {}},
        {"empty body", {}, {}},
    };
    Bytes absurd = vorbisBody({"K=v"});
    absurd[8] = 0xFF;  // count 0xFFFFFF01 with one comment present
    absurd[9] = 0xFF;
    absurd[10] = 0xFF;
    absurd[11] = 0xFF;
    // The row is filled in by its position, so index 3 has to stay the absurd count case when rows
    // are added or moved. The walk must stop at the end of the body, not trust the count, and
    // still return K=v.
    cases[3].body = absurd;
    cases[3].expected = {{"K", "v"}};
    for (const auto& c : cases)
        EXPECT_EQ(TagReader::parseVorbisComments(c.body), c.expected) << c.name;
}

TEST(TagReader, ID3v22FrameWalkStopsAtTheFirstFault)
{
    // TXX and the TAL with nothing but an encoding byte give no entry, but they don't stop the
    // walk: TCO behind them is still read.
    Bytes body = concat({id3v22Frame("TP1", id3Text("A", 0)), id3v22Frame("TXX", id3Text("x", 0)),
                         id3v22Frame("TAL", {0}), id3v22Frame("TCO", id3Text("Rock", 0))});
    Bytes tooLong = id3v22Frame("TYE", id3Text("1999", 0));
    // Byte 5 is the low byte of the three-byte size, so the frame claims 99 bytes, more than the
    // body has left. The walk ends there and never reaches the intact TRK.
    tooLong[5] = 99;
    body = concat({body, tooLong, id3v22Frame("TRK", id3Text("1", 0))});
    auto frames = TagReader::parseID3v22Frames(body);
    EXPECT_EQ(frames, (std::map<std::string, std::string>{{"TP1", "A"}, {"TCO", "Rock"}}));
}

TEST(TagReader, TextDecoding)
{
    // The length of 8 is given because the text starts and ends with a zero byte. Latin-1 E9
    // becomes the UTF-8 pair C3 A9, and the zeros, space and tab at the ends go.
    EXPECT_EQ(TagReader::decodeText(bytesOf(std::string_view("\0 Caf\xe9\t\0", 8)), 0), "Caf\xc3\xa9");
    EXPECT_EQ(TagReader::decodeText(Bytes{0xFE, 0xFF, 0, 'H', 0, 'i'}, 1), "Hi");
    EXPECT_EQ(TagReader::decodeText(Bytes{0, 'H', 0, 'i'}, 1), "Hi");        // no byte-order mark: big-endian
    EXPECT_EQ(TagReader::decodeText(Bytes{0xFF, 0xFE, 'H'}, 1), "");         // odd length does not decode
    EXPECT_EQ(TagReader::decodeText(Bytes{0xFF, 0xFE, 0x00, 0xD8}, 1), "");  // lone surrogate
    // A newline at the end survives decoding, unlike a tab or a space.
    EXPECT_EQ(TagReader::decodeText(bytesOf("line\n"), 0), "line\n");
}

TEST(TagReader, ID3Genres)
{
    // A known number in brackets is replaced by its name, unless text follows, which then wins.
    // The names end at 79, so (80) stays as written, and a bare 13 is taken as text.
    std::vector<std::pair<std::string, std::string>> genres = {
        {"(13)", "Pop"},
        {"(13)Britpop", "Britpop"},
        {"(79)", "Hard Rock"},
        {"(80)", "(80)"},
        {"Rock", "Rock"},
        {"(RX)", "(RX)"},
        {"(200)", "(200)"},
        {"13", "13"},
        {"(13) ", "Pop"},
        {"(", "("},
        {"", ""},
    };
    for (const auto& [in, out] : genres)
        EXPECT_EQ(TagReader::id3Genre(in), out) << in;

    // Here the whole value must be a number from 0 to 79, bare or in brackets, so "(17)Rock" gives
    // nothing. Only ASCII digits count: the bytes D9 A7 are an Arabic-Indic seven. A number too
    // big for an integer gives nothing either, instead of wrapping round to a valid one.
    std::vector<std::pair<std::string, std::optional<std::string>>> names = {
        {"0", "Blues"},
        {"79", "Hard Rock"},
        {"(40)", "Alternative Rock"},
        {"17", "Rock"},
        {"(17)", "Rock"},
        {" (17) ", "Rock"},
        {"+17", "Rock"},
        {"(17)Rock", {}},
        {"80", {}},
        {"-1", {}},
        {"Rock", {}},
        {"", {}},
        {"()", {}},
        {"1\xd9\xa7", {}},
        {"99999999999999999999", {}},
    };
    for (const auto& [in, out] : names)
        EXPECT_EQ(TagReader::id3v1Name(in), out) << in;
}
