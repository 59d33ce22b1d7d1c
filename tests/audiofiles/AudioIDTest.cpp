/*
 * Checks which byte ranges of an audio file count as sound, and that a digest over those ranges
 * survives a change of tags. The two range tests lay files out byte by byte with the builders,
 * write them through rangesOf and compare the offsets from payloadRanges with sums of the block
 * sizes. The identify tests compare digests with ones computed another way and expect an exception
 * for paths that cannot be read. The last of them encodes and re-tags real files, so the md5sum
 * and ffmpeg programs have to be installed.
 */
#include "Builders.h"

#include "audiofiles/AudioID.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace folvia;
using namespace folvia::test;
using Range = AudioID::Range;

namespace {

// Overwrites the same file f on each call, so a whole table can run in one directory. The ranges
// are file offsets with the end excluded: 1000 bare bytes give {0, 1000}.
std::vector<Range> rangesOf(const TempDir& dir, const Bytes& bytes)
{
    writeBytes(dir / "f", bytes);
    return AudioID::payloadRanges(bytes::ReadFile::open(dir / "f"));
}

struct Layout {
    const char* name;
    Bytes bytes;
    std::vector<Range> expected;
};

std::uint64_t size(const Bytes& b) { return b.size(); }

}

TEST(AudioIDRanges, MP3TagsAndHeaderFramesAreLeftOut)
{
    TempDir dir;
    const Bytes audio = concat({{0xFF, 0xFB, 0x90, 0x00}, repeat(0x22, 996)});
    // The builder puts a 10-byte header before the 50-byte body, so this tag takes 60 bytes and
    // the one with a footer 70. The starts 60, 70 and 120 in the table follow from that.
    const Bytes tag = id3v2Tag(3, repeat(0, 50));
    const Bytes tagWithFooter = id3v2Tag(4, repeat(0, 50), 0, true);
    const Bytes xing = mpegFrame("Xing", 36);
    // The size field counts the items and the footer but not the header: 20 + 32 = 52, while the
    // tag with its header takes 84 bytes.
    const Bytes ape = apeTag(32 + 20, true, 20);
    const Bytes apeNoHeader = apeTag(32 + 20, false, 20);
    // ID3v2 sizes use only seven bits of a byte, so 0x80 cannot occur in a valid one. The 10
    // header bytes then stay in the payload with the 1000 after them, giving {0, 1010}.
    const Bytes badSizeTag = concat({bytesOf("ID3"), {3, 0, 0, 0x80, 0, 0, 1}, audio});
    // A Xing, Info or VBRI frame is dropped like a tag, so the Xing row starts at 60 + 417 = 477.
    // A marker at byte 61 would end at byte 64, outside the first 64 bytes, and its frame stays:
    // 417 + 1000 = 1417. In the short row just 8 bytes follow the tag, and the range 60 to 68
    // keeps them. The oversized APE tag claims 5000 bytes of a 34-byte file and is left in. A file
    // of nothing but tags gives one empty range, {60, 60}, not an empty list.
    std::vector<Layout> layouts = {
        {"bare frames", audio, {{0, 1000}}},
        {"ID3v2 tag", concat({tag, audio}), {{60, 1060}}},
        {"ID3v2.4 tag with footer", concat({tagWithFooter, audio}), {{70, 1070}}},
        {"two ID3v2 tags", concat({tag, tag, audio}), {{120, 1120}}},
        {"size byte with top bit is no tag", badSizeTag, {{0, size(badSizeTag)}}},
        {"Xing frame at 128 kbit/s skips 417 bytes", concat({tag, xing, audio}), {{60 + 417, 60 + 417 + 1000}}},
        {"Info frame", concat({mpegFrame("Info", 4), audio}), {{417, 1417}}},
        {"VBRI frame", concat({mpegFrame("VBRI", 60), audio}), {{417, 1417}}},
        {"marker at byte 61 is not looked for", concat({mpegFrame("Xing", 61), audio}), {{0, 1417}}},
        {"fewer than 64 bytes after the tags", concat({tag, {0xFF, 0xFB, 0x90, 0x00}, bytesOf("Xing")}), {{60, 68}}},
        {"ID3v1 at the end", concat({audio, id3v1Tag()}), {{0, 1000}}},
        {"APE with header", concat({audio, ape}), {{0, 1000}}},
        {"APE without header", concat({audio, apeNoHeader}), {{0, 1000}}},
        {"APE then ID3v1", concat({audio, ape, id3v1Tag()}), {{0, 1000}}},
        {"ID3v1 then APE", concat({audio, id3v1Tag(), apeNoHeader}), {{0, 1000}}},
        {"two ID3v1 tags", concat({audio, id3v1Tag(), id3v1Tag()}), {{0, 1000}}},
        {"APE larger than the audio stays", concat({{0xFF, 0xFB}, apeTag(5000, false, 0)}), {{0, 34}}},
        {"only tags", concat({tag, id3v1Tag()}), {{60, 60}}},
        {"ADTS stream keeps its first frame", concat({{0xFF, 0xF1, 0x50, 0x80}, repeat(0, 96), id3v1Tag()}), {{0, 100}}},
        {"unknown content", bytesOf("hello, this is not audio"), {{0, 24}}},
        {"empty file", {}, {{0, 0}}},
    };
    for (const auto& l : layouts)
        EXPECT_EQ(rangesOf(dir, l.bytes), l.expected) << l.name;
}

// An APE footer whose size does not cover the footer itself used to cut part of the footer,
// and a size of 0 never finished. Such a footer is no APE tag: it stays in the payload.
TEST(AudioIDRanges, ApeFooterSmallerThanItselfIsNoTag)
{
    TempDir dir;
    const Bytes audio = concat({{0xFF, 0xFB, 0x90, 0x00}, repeat(0x22, 996)});
    // 31 is the largest size still below the 32-byte footer. Audio and footer make 1000 + 32 =
    // 1032 bytes, and the second check ends there too, because the ID3v1 tag behind the footer is
    // still taken off.
    for (std::uint32_t sizeField : {0u, 1u, 16u, 31u}) {
        Bytes file = concat({audio, apeTag(sizeField, false, 0)});
        EXPECT_EQ(rangesOf(dir, file), (std::vector<Range>{{0, size(file)}})) << sizeField;
        Bytes withV1 = concat({audio, apeTag(sizeField, false, 0), id3v1Tag()});
        EXPECT_EQ(rangesOf(dir, withV1), (std::vector<Range>{{0, 1032}})) << sizeField;
    }
    // With the header flag a size of 0 still counts the 32 header bytes, which covers the footer;
    // the header block then reads as a footer of its own and goes in the next round.
    Bytes headerOnly = concat({audio, apeTag(0, true, 0)});
    EXPECT_EQ(rangesOf(dir, headerOnly), (std::vector<Range>{{0, 1000}}));
}

TEST(AudioIDRanges, ContainerFormatsKeepOnlyTheirSampleData)
{
    TempDir dir;
    const Bytes streamInfo = flacBlock(0, repeat(1, 34), false);
    const Bytes comments = flacBlock(4, vorbisBody({"ARTIST=A"}), false);
    const Bytes padding = flacBlock(1, repeat(0, 100), true);
    const Bytes frames = concat({{0xFF, 0xF8}, repeat(0x33, 498)});
    const Bytes flac = concat({bytesOf("fLaC"), streamInfo, comments, padding, frames});
    // A FLAC block has a 4-byte header, so the three blocks take 38, 28 and 104 bytes. After the
    // 4-byte marker the frames start at 4 + 38 + 28 + 104 = 174.
    const std::uint64_t flacAudio = size(flac) - 500;

    auto riff = [](const Bytes& chunks) {
        Bytes out = bytesOf("RIFF");
        // The RIFF size leaves out the id and the size field but counts the WAVE type, hence the
        // 4.
        bytes::appendLE32(out, std::uint32_t(4 + chunks.size()));
        bytes::appendText(out, "WAVE");
        out.insert(out.end(), chunks.begin(), chunks.end());
        return out;
    };
    // RIFF stores chunk sizes little-endian and AIFF big-endian, which big selects. An odd body
    // gets a padding byte that its size does not count: the 11-byte LIST takes 8 + 11 + 1 = 20
    // bytes, and a walk that forgot the padding would look for the next chunk one byte early.
    auto chunk = [](std::string_view id, const Bytes& body, bool big) {
        Bytes out = bytesOf(id);
        if (big)
            bytes::appendBE32(out, std::uint32_t(body.size()));
        else
            bytes::appendLE32(out, std::uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        if (body.size() % 2)
            out.push_back(0);
        return out;
    };
    const Bytes fmt = chunk("fmt ", repeat(0, 16), false);
    const Bytes wav = riff(concat({fmt, chunk("data", repeat(5, 100), false)}));
    const Bytes wavLists = riff(concat({chunk("LIST", repeat(1, 11), false), fmt, chunk("data", repeat(5, 100), false),
                                        chunk("LIST", repeat(1, 20), false)}));
    Bytes wavShort = riff(concat({fmt, chunk("data", repeat(5, 100), false)}));
    // Cutting after the sizes are written leaves a data chunk that claims 100 bytes but has 60, so
    // the range must stop at the end of the file, 104.
    wavShort.resize(wavShort.size() - 40);
    Bytes aiff = bytesOf("FORM");
    // The FORM size stays 0 and the row still expects the sound data, so finding it must not
    // depend on this field.
    bytes::appendBE32(aiff, 0);
    bytes::appendText(aiff, "AIFC");
    aiff = concat({aiff, chunk("COMM", repeat(0, 18), true), chunk("SSND", repeat(7, 108), true)});
    const Bytes notWave = concat({bytesOf("RIFFxxxxAVI "), repeat(0, 30)});

    const Bytes ftyp = atom("ftyp", repeat(0, 16));
    // ftyp takes 24 bytes, the empty free atom 8 and the mdat header 8, so the media data starts
    // at 40. The 64-bit variant has no free atom but a 16-byte header, and starts at 40 as well.
    const Bytes m4a = concat({ftyp, atom("free", {}), atom("mdat", repeat(9, 1000)), atom("moov", repeat(0, 50))});
    const Bytes m4aWide = concat({ftyp, wideAtom("mdat", repeat(9, 1000)), atom("moov", repeat(0, 50))});
    const Bytes m4aOpen = concat({ftyp, atom("moov", repeat(0, 50)), openAtom("mdat", repeat(9, 1000))});
    // The two mdat atoms stay separate ranges, 32 to 42 and 108 to 128, since the 58-byte moov
    // lies between them.
    const Bytes m4aTwo = concat({ftyp, atom("mdat", repeat(9, 10)), atom("moov", repeat(0, 50)), atom("mdat", repeat(8, 20))});
    const Bytes m4aNoMdat = concat({ftyp, atom("moov", repeat(0, 50))});
    Bytes m4aZeroLength = concat({ftyp, atom("mdat", repeat(9, 10))});
    bytes::appendBE32(m4aZeroLength, 4);  // a size below its own header ends the walk
    bytes::appendText(m4aZeroLength, "mdat");
    Bytes m4aPastEnd = concat({ftyp, atom("mdat", repeat(9, 100))});
    m4aPastEnd.resize(m4aPastEnd.size() - 30);
    const Bytes caf = concat({bytesOf("caff"), repeat(0, 60)});

    // Where the structure does not lead to sound data, one range covers the whole file: RIFF
    // without WAVE, M4A without mdat, CAF, and the FLAC file whose last block claims 0xFFFFFF
    // bytes although the file ends at 46. An ID3v2 tag before FLAC moves both ends by 30. An ID3v1
    // tag behind it stays in the payload, as the range runs from the last block to the end of the
    // file.
    std::vector<Layout> layouts = {
        {"FLAC frames after the last block", flac, {{flacAudio, size(flac)}}},
        {"FLAC behind an ID3v2 tag", concat({id3v2Tag(3, repeat(0, 20)), flac}), {{30 + flacAudio, 30 + size(flac)}}},
        {"FLAC keeps an ID3v1 tag at its end", concat({flac, id3v1Tag()}), {{flacAudio, size(flac) + 128}}},
        {"FLAC chain running past the end", concat({bytesOf("fLaC"), flacBlock(0, repeat(1, 34), false), {0x81, 0xFF, 0xFF, 0xFF}}), {{0, 46}}},
        {"plain WAV", wav, {{44, 144}}},
        {"WAV with LIST chunks", wavLists, {{12 + 20 + 24 + 8, 12 + 20 + 24 + 8 + 100}}},
        {"WAV data cut at the end of the file", wavShort, {{44, size(wavShort)}}},
        {"RIFF that is not WAVE", notWave, {{0, size(notWave)}}},
        {"AIFC sound data with its offset fields", aiff, {{12 + 26 + 8, 12 + 26 + 8 + 108}}},
        {"M4A media data", m4a, {{40, 1040}}},
        {"M4A 64-bit media data header", m4aWide, {{40, 1040}}},
        {"M4A size-0 media data at the end", m4aOpen, {{24 + 58 + 8, size(m4aOpen)}}},
        {"M4A with two media data atoms", m4aTwo, {{32, 42}, {42 + 58 + 8, 42 + 58 + 8 + 20}}},
        {"M4A without media data", m4aNoMdat, {{0, size(m4aNoMdat)}}},
        {"M4A with an atom size below its header", m4aZeroLength, {{32, 42}}},
        {"M4A media data running past the end", m4aPastEnd, {{32, size(m4aPastEnd)}}},
        {"CAF", caf, {{0, size(caf)}}},
    };
    for (const auto& l : layouts)
        EXPECT_EQ(rangesOf(dir, l.bytes), l.expected) << l.name;
}

TEST(AudioIDIdentify, DigestsArePayloadAndWholeFile)
{
    TempDir dir;
    // Large enough that the payload crosses several 1 MiB pieces, with tags at both ends.
    Bytes audio(3 * 1024 * 1024 + 12345);
    // Steps of 7 run through all 256 byte values, and the shift moves the pattern on by one every
    // 2048 bytes, so neighbouring 2 KiB stretches differ.
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = std::uint8_t(i * 7 + (i >> 11));
    audio[0] = 0xFF;
    audio[1] = 0xFB;
    audio[2] = 0x10;  // bitrate index 1: a valid frame header, but no header-frame marker follows
    const Bytes tag = id3v2Tag(3, repeat(0, 700000));
    const Bytes file = concat({tag, audio, apeTag(32 + 100, true, 100), id3v1Tag()});
    writeBytes(dir / "song.mp3", file);

    AudioIdentity id = AudioID::identify(dir / "song.mp3");
    // md5Hex digests the bytes in memory with one call, so neither the range search nor the
    // reading of the file can affect the expected values.
    EXPECT_EQ(id.audioID, md5Hex(audio));
    EXPECT_EQ(id.fileMD5, md5Hex(file));
    EXPECT_EQ(AudioID::fileMD5(dir / "song.mp3"), id.fileMD5);
    std::string out;
    ASSERT_EQ(runProgram("md5sum", {(dir / "song.mp3").string()}, &out), 0);
    // md5sum prints the 32 hex digits first and the file name after them.
    EXPECT_EQ(out.substr(0, 32), id.fileMD5);
}

TEST(AudioIDIdentify, EmptyFileHasTheDigestOfNothing)
{
    TempDir dir;
    writeBytes(dir / "empty.mp3", {});
    // An empty file is not an error: its payload is the empty range {0, 0}, so both digests are
    // the MD5 of zero bytes.
    AudioIdentity id = AudioID::identify(dir / "empty.mp3");
    EXPECT_EQ(id.audioID, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(id.fileMD5, id.audioID);
    EXPECT_EQ(AudioID::fileMD5(dir / "empty.mp3"), id.fileMD5);
}

TEST(AudioIDIdentify, UnreadableFilesThrow)
{
    TempDir dir;
    EXPECT_THROW(AudioID::identify(dir / "missing.mp3"), std::system_error);
    // A directory is a case of its own: on POSIX systems opening one for reading can succeed, and
    // the failure then shows only at the read.
    EXPECT_THROW(AudioID::identify(dir.path()), std::system_error);
    EXPECT_THROW(AudioID::fileMD5(dir / "missing.mp3"), std::system_error);
    EXPECT_THROW(AudioID::fileMD5(dir.path()), std::system_error);
}

// Re-tagging a real file keeps its audio ID; different audio changes it.
TEST(AudioIDIdentify, RetaggedFilesKeepTheirAudioID)
{
    TempDir dir;
    struct Format {
        const char* ext;
        std::vector<std::string> codec;
        std::vector<std::string> muxer;
    };
    std::vector<Format> formats = {
        {"mp3", {"-c:a", "libmp3lame"}, {"-id3v2_version", "3"}},
        {"mp3", {"-c:a", "libmp3lame"}, {"-id3v2_version", "4"}},
        {"flac", {}, {}},
        {"m4a", {"-c:a", "aac"}, {}},
        {"m4a", {"-c:a", "alac"}, {}},
        {"wav", {}, {}},
        {"aiff", {}, {}},
    };
    int n = 0;
    for (const auto& f : formats) {
        // Must come before the first use of name, which reads n when called. The number keeps the
        // repeated extensions apart, as in a1.mp3 and a2.mp3.
        ++n;
        auto name = [&](const char* stem) { return dir / (std::string(stem) + std::to_string(n) + "." + f.ext); };
        SCOPED_TRACE(name("a").filename().string());
        std::vector<std::string> encode = f.codec;
        encode.insert(encode.end(), f.muxer.begin(), f.muxer.end());
        encode.insert(encode.end(), {"-metadata", "title=First", "-metadata", "artist=Someone"});
        makeAudio(name("a"), 1.0, encode);

        // "-c copy" carries the encoded stream over unchanged, and "-map_metadata -1" drops the
        // old tags, so only what surrounds the audio differs. The muxer options are repeated
        // because they choose the ID3v2 version; the codec options would encode again and are left
        // out.
        std::vector<std::string> retag = {"-hide_banner", "-loglevel", "error", "-y", "-i", name("a").string(),
                                          "-map_metadata", "-1", "-c", "copy"};
        retag.insert(retag.end(), f.muxer.begin(), f.muxer.end());
        retag.insert(retag.end(), {"-metadata", "title=A much longer second title", "-metadata", "album=Other",
                                   name("b").string()});
        std::string out;
        ASSERT_EQ(runProgram("ffmpeg", retag, &out), 0) << out;

        // The third file gets the same codec options and tags as the first but another tone, so a
        // different audio ID cannot be put down to the tags.
        std::vector<std::string> otherAudio = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                               "sine=frequency=660:sample_rate=44100:duration=1"};
        otherAudio.insert(otherAudio.end(), encode.begin(), encode.end());
        otherAudio.push_back(name("c").string());
        ASSERT_EQ(runProgram("ffmpeg", otherAudio, &out), 0) << out;

        AudioIdentity a = AudioID::identify(name("a"));
        AudioIdentity b = AudioID::identify(name("b"));
        AudioIdentity c = AudioID::identify(name("c"));
        EXPECT_EQ(a.audioID, b.audioID);
        EXPECT_NE(a.fileMD5, b.fileMD5);
        EXPECT_NE(a.audioID, c.audioID);
        // Fails if a format is taken as unknown, because the payload would then be the whole file
        // and both digests equal.
        EXPECT_NE(a.audioID, a.fileMD5);
    }
}
