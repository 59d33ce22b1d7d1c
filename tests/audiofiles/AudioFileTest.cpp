/*
 * Checks what AudioFile tells from a name, from a file's first bytes and from the atoms of an MP4.
 * The tests build small files byte by byte, holding just the headers under test, write them to a
 * temporary folder and compare the answers with a table. One real encoded file is added to the
 * copy protection cases as a check against genuine encoder output.
 */
#include "Builders.h"

#include "audiofiles/AudioFile.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::test;

namespace {

const Bytes mp4Head = concat({atom("ftyp", bytesOf("M4A \0\0\0\0M4A mp42")), atom("free", {})});
// ADTS and MPEG audio frames begin with similar sync bits, and the layer bits in the second byte
// separate them. They are 00 in 0xF1 and 0xF9, which are ADTS for MPEG-4 and MPEG-2, and 01 in the
// 0xFB used for MP3 below.
const Bytes adts = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x00};
const Bytes adtsMpeg2 = {0xFF, 0xF9, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x00};
const Bytes mpeg = {0xFF, 0xFB, 0x90, 0x00, 0, 0, 0, 0};

Bytes aifc()
{
    return concat({bytesOf("FORM"), {0, 0, 0, 4}, bytesOf("AIFC"), repeat(0, 8)});
}

// A moov with one track per sample-entry list, each stsd holding the given entry types.
Bytes movie(const std::vector<std::vector<std::string>>& tracks, bool wideMoov = false)
{
    Bytes traks;
    for (const auto& entries : tracks) {
        // An stsd starts with four bytes of version and flags, then a big-endian count of entries,
        // then the entries themselves.
        Bytes stsdBody = {0, 0, 0, 0};
        bytes::appendBE32(stsdBody, std::uint32_t(entries.size()));
        for (const auto& e : entries)
            stsdBody = concat({stsdBody, atom(e, repeat(0, 20))});
        Bytes stbl = atom("stbl", atom("stsd", stsdBody));
        traks = concat({traks, atom("trak", concat({atom("tkhd", repeat(0, 8)),
                                                    atom("mdia", atom("minf", stbl))}))});
    }
    // The wide form writes the size of moov as a 64-bit number after the type, which makes its
    // header 16 bytes long instead of 8.
    return wideMoov ? wideAtom("moov", traks) : atom("moov", traks);
}

}

TEST(AudioFile, AcceptedExtensions)
{
    for (auto name : {"a.mp3", "a.MP3", "b.m4a", "c.aac", "d.flac", "e.wav", "f.aif", "g.AIFF", "h.caf"})
        EXPECT_TRUE(AudioFile::isAccepted(name)) << name;
    // Only the last extension counts, so a.mp3.txt is refused, and a bare "mp3" has no extension
    // at all.
    for (auto name : {"a.mp4", "a.m4b", "a.ogg", "mp3", "a.mp3.txt", "a"})
        EXPECT_FALSE(AudioFile::isAccepted(name)) << name;
}

TEST(AudioFile, SniffsContentAndNamesMisnamedFiles)
{
    TempDir dir;
    // The third value is the type found in the content. The fourth is the extension the file ought
    // to have, or nothing when its name already suits the content or the content is unknown.
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<std::string> sniffed;
        std::optional<std::string> misnamed;
    };
    // An ID3v2 size holds seven bits per byte, so 129 is 1 x 128 + 1, stored as 0 0 1 1. With the
    // top bits set as well, a reader that did not mask them would look past the fLaC mark, which
    // sits at 10 + 129 = 139.
    Bytes topBits = id3v2Tag(3, repeat(0, 129));
    topBits[8] = 0x81;  // size bytes 0 0 0x81 0x81: 129 once the top bits are dropped
    topBits[9] = 0x81;
    topBits = concat({topBits, bytesOf("fLaC")});
    // One leading ID3v2 tag is skipped to reach the audio, but a second tag behind it gives no
    // type. RIFF alone is not enough either: the form type must be WAVE. An MP4 may be called mp4,
    // m4b or m4p without counting as misnamed, although those names are not accepted above.
    std::vector<Case> cases = {
        {"mp4.mp3", mp4Head, "m4a", "m4a"},
        {"mp4.mp4", mp4Head, "m4a", {}},
        {"mp4.m4b", mp4Head, "m4a", {}},
        {"mp4.M4P", mp4Head, "m4a", {}},
        {"mp4.aac", mp4Head, "m4a", "m4a"},
        {"adts.aac", adts, "aac", {}},
        {"adts2.aac", adtsMpeg2, "aac", {}},
        {"adts.mp3", adts, "aac", "aac"},
        {"mpeg.mp3", mpeg, "mp3", {}},
        {"mpeg.m4a", mpeg, "mp3", "mp3"},
        {"aifc.aif", aifc(), "aiff", {}},
        {"aifc.aifc", aifc(), "aiff", {}},
        {"aifc.wav", aifc(), "aiff", "aiff"},
        {"wav.wav", concat({bytesOf("RIFF"), repeat(0, 4), bytesOf("WAVE")}), "wav", {}},
        {"avi.wav", concat({bytesOf("RIFF"), repeat(0, 4), bytesOf("AVI ")}), {}, {}},
        {"caf.caf", concat({bytesOf("caff"), repeat(0, 8)}), "caf", {}},
        {"flac.mp3", concat({id3v2Tag(3, repeat(0, 30), 0, true), bytesOf("fLaC"), repeat(0, 8)}), "flac", "flac"},
        {"two.mp3", concat({id3v2Tag(3, repeat(0, 30)), id3v2Tag(3, repeat(0, 30)), mpeg}), {}, {}},
        {"short.mp3", bytesOf("ID3\3\0\0\0"), {}, {}},
        {"tiny.mp3", {0xFF, 0xFB, 0x90}, {}, {}},
        {"topbits.flac", topBits, "flac", {}},
        {"text.mp3", bytesOf("just some words"), {}, {}},
        {"tag past end.mp3", id3v2Tag(3, repeat(0, 10)), {}, {}},
    };
    for (const auto& c : cases) {
        writeBytes(dir / c.name, c.bytes);
        EXPECT_EQ(AudioFile::sniffedExtension(dir / c.name), c.sniffed) << c.name;
        EXPECT_EQ(AudioFile::misnamed(dir / c.name), c.misnamed) << c.name;
    }
    EXPECT_EQ(AudioFile::sniffedExtension(dir / "missing.mp3"), std::nullopt);
    // A folder is treated like a missing file and gives no type.
    EXPECT_EQ(AudioFile::sniffedExtension(dir.path()), std::nullopt);
}

TEST(AudioFile, FindsCopyProtectedTracks)
{
    TempDir dir;
    const Bytes ftyp = atom("ftyp", bytesOf("M4P \0\0\0\0"));
    // Just the eight header bytes of a moov that claims 70000000 bytes. The claimed size alone has
    // to stop the search, as only 100 bytes follow.
    Bytes hugeMoov;
    bytes::appendBE32(hugeMoov, 70000000);
    bytes::appendText(hugeMoov, "moov");
    struct Case {
        const char* name;
        Bytes bytes;
        bool expected;
    };
    // A file counts as protected when the first entry of some track is a protected type; drms as a
    // second entry of the same track does not count. The search steps from atom to atom by size,
    // so a first atom of size 0, which reaches to the end of the file, hides the moov behind it,
    // and a size below 8 cannot even cover its own header.
    std::vector<Case> cases = {
        {"second track protected", concat({ftyp, movie({{"mp4a"}, {"drms"}})}), true},
        {"drmi", concat({ftyp, movie({{"drmi"}})}), true},
        {"enca", concat({ftyp, atom("mdat", repeat(1, 100)), movie({{"enca"}})}), true},
        {"protected entry only second", concat({ftyp, movie({{"mp4a", "drms"}})}), false},
        {"plain", concat({ftyp, movie({{"mp4a"}})}), false},
        {"64-bit moov header", concat({ftyp, movie({{"drms"}}, true)}), true},
        {"64-bit child ends its level", concat({ftyp, atom("moov", concat({wideAtom("udta", {}), movie({{"drms"}})}))}), false},
        {"moov over the size limit", concat({ftyp, hugeMoov, repeat(0, 100)}), false},
        {"first atom of size 0", concat({openAtom("ftyp", {}), movie({{"drms"}})}), false},
        {"atom size below 8", concat({Bytes{0, 0, 0, 3}, bytesOf("ftyp"), movie({{"drms"}})}), false},
        {"not an MP4", bytesOf("hello world, not an mp4"), false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        // The name stays the same for each case, so the answer depends on the bytes alone.
        writeBytes(dir / "f.m4a", c.bytes);
        EXPECT_EQ(AudioFile::isProtected(dir / "f.m4a"), c.expected) << c.name;
    }
    makeAudio(dir / "real.m4a", 0.5, {"-c:a", "aac"});
    EXPECT_FALSE(AudioFile::isProtected(dir / "real.m4a"));
    // A file that cannot be opened is reported as not protected, not as an error.
    EXPECT_FALSE(AudioFile::isProtected(dir / "missing.m4a"));
}
