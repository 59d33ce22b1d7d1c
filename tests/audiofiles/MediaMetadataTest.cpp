/*
 * Checks how the media layer reads ID3v2 and MP4 metadata and what `MediaAsset` reports about a
 * file. Most parser cases build tags or atoms byte by byte, run them through the parser and
 * compare the items, flattened to text by `describe`, with an expected list in order. Other tests
 * encode short files and read them through `ReadFile`, which ties the parsers to real input.
 * Damaged input is expected to give fewer items or none, while a `MediaAsset` on an unusable file
 * answers with empty results.
 */
#include "Builders.h"

#include "bytes/Mp4Atoms.h"
#include "bytes/ReadFile.h"
#include "platform/media/ID3v2Metadata.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/Mp4Metadata.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::test;
using folvia::platform::MetadataItem;
namespace ids = folvia::platform::MetadataIdentifier;

namespace {

// "identifier=value" for each item: the string, else the number, else "<n bytes>".
std::vector<std::string> describe(const std::vector<MetadataItem>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items) {
        // The order of the tests decides what is shown when an item has more than one value. An
        // item with none gives "identifier=" with nothing after it.
        std::string v = i.stringValue   ? *i.stringValue
                        : i.numberValue ? std::to_string(*i.numberValue)
                        : i.dataValue   ? "<" + std::to_string(i.dataValue->size()) + " bytes>"
                                        : "";
        out.push_back(i.identifier + "=" + v);
    }
    return out;
}

Bytes utf16le(std::string_view ascii)
{
    // FF FE is the byte order mark for little-endian. Each character becomes its own byte and a
    // zero, which is right for ASCII only.
    Bytes out = {0xFF, 0xFE};
    for (char c : ascii) {
        out.push_back(std::uint8_t(c));
        out.push_back(0);
    }
    return out;
}

// Inserts a zero after every 0xFF that precedes a byte of 0xE0 or more, or a zero.
Bytes unsynchronised(const Bytes& in)
{
    Bytes out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        // FF E0 becomes FF 00 E0 and FF 00 becomes FF 00 00, while FF D8 stays as it is because D8
        // is below E0. An FF at the very end gets no zero.
        if (in[i] == 0xFF && i + 1 < in.size() && (in[i + 1] >= 0xE0 || in[i + 1] == 0))
            out.push_back(0);
    }
    return out;
}

}

TEST(ID3v2Metadata, FramesOfBothVersions)
{
    // The fields are the text encoding, the MIME type with its closing zero, the picture type 3,
    // the description with its closing zero, then 7 bytes of picture. These include FF 00, which
    // must survive in a tag that isn't unsynchronised, hence the expected count of 7.
    Bytes apic = concat({{0}, bytesOf("image/png"), {0, 3}, bytesOf("desc"), {0}, {0x89, 'P', 'N', 'G', 0xFF, 0x00, 1}});
    // Encoding 1 is UTF-16, where a string ends with two zero bytes. Only the part before them is
    // expected as the title.
    Bytes utf16Title = concat({{1}, utf16le("Title"), {0, 0}, utf16le("Second")});
    // In ID3v2.3 the size of the extended header leaves out its own four bytes, so a size of 6
    // means 10 bytes in all. The ID3v2.4 case below also says 6, but there the size includes
    // itself and the header is 6 bytes long. Mixing up the two would start the frames at the wrong
    // place.
    Bytes extended3 = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        Bytes tag;
        std::vector<std::string> expected;
    };
    Bytes v4body = concat({id3Frame(4, "TIT2", id3Text("T4")), id3Frame(4, "TPE1", concat({{3}, bytesOf(std::string_view("A\0B", 3))}))});
    // Flags 0x0041 put two fields ahead of the text: one byte for the group and four for the data
    // length. The length of 3 counts the encoding byte and "Al". If either field weren't skipped,
    // it would be read as the text's encoding.
    Bytes groupedAndLength = concat({{0x7}, {0, 0, 0, 3}, id3Text("Al")});
    // The first case also carries a TXXX frame, which isn't delivered, and 30 zeros of padding,
    // which add no items. Where a frame's size or id is invalid, the frames already read are kept.
    // Compressed and encrypted frames are stepped over by their size, so TALB after them is still
    // found. The cut tag's size bytes 0 0 9 0 hold 7 bits each and claim 9 * 128 = 1152 bytes
    // where 2 follow, and it gives nothing.
    std::vector<Case> cases = {
        {"ID3v2.3 texts and picture",
         id3v2Tag(3, concat({id3Frame(3, "TIT2", utf16Title), id3Frame(3, "TRCK", id3Text("3/12", 0)),
                             id3Frame(3, "APIC", apic), id3Frame(3, "TXXX", id3Text("x")), repeat(0, 30)})),
         {"id3/TIT2=Title", "id3/TRCK=3/12", "id3/APIC=<7 bytes>"}},
        {"ID3v2.4 takes the first of several strings", id3v2Tag(4, v4body), {"id3/TIT2=T4", "id3/TPE1=A"}},
        {"ID3v2.3 extended header",
         id3v2Tag(3, concat({extended3, id3Frame(3, "TALB", id3Text("Al"))}), 0x40),
         {"id3/TALB=Al"}},
        {"ID3v2.4 extended header",
         id3v2Tag(4, concat({{0, 0, 0, 6, 1, 0}, id3Frame(4, "TALB", id3Text("Al"))}), 0x40),
         {"id3/TALB=Al"}},
        {"ID3v2.3 compressed and encrypted frames are passed over",
         id3v2Tag(3, concat({id3Frame(3, "TIT2", id3Text("x"), 0x0080), id3Frame(3, "TPE1", id3Text("y"), 0x0040),
                             id3Frame(3, "TALB", id3Text("Al"))})),
         {"id3/TALB=Al"}},
        {"ID3v2.4 grouping and data length", id3v2Tag(4, id3Frame(4, "TALB", groupedAndLength, 0x0041)), {"id3/TALB=Al"}},
        {"ID3v2.4 frame unsynchronisation",
         id3v2Tag(4, id3Frame(4, "APIC", concat({{0}, bytesOf("image/jpeg"), {0, 3, 0}, {0xFF, 0x00, 0xD8}}), 0x0002)),
         {"id3/APIC=<2 bytes>"}},
        {"ID3v2.3 tag unsynchronisation",
         id3v2Tag(3, unsynchronised(id3Frame(3, "APIC", concat({{0}, bytesOf("image/jpeg"), {0, 3, 0}, {0xFF, 0xD8}}))), 0x80),
         {"id3/APIC=<2 bytes>"}},
        {"ID3v2.2 delivers nothing", id3v2Tag(2, id3v22Frame("TT2", id3Text("x", 0))), {}},
        {"frame running past the tag ends the walk",
         id3v2Tag(3, concat({id3Frame(3, "TIT2", id3Text("ok")), Bytes{'T', 'A', 'L', 'B', 0x7F, 0, 0, 0, 0, 0, 3}})),
         {"id3/TIT2=ok"}},
        {"invalid frame id ends the walk", id3v2Tag(3, concat({id3Frame(3, "TIT2", id3Text("ok")), bytesOf("ab\x01\x02")})), {"id3/TIT2=ok"}},
        {"empty frame body", id3v2Tag(3, id3Frame(3, "TIT2", {})), {}},
        {"APIC without its fields", id3v2Tag(3, id3Frame(3, "APIC", {0, 'x'})), {}},
        {"cut tag", Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 9, 0, 'T', 'I'}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(platform::parseID3v2Tag(c.tag)), c.expected) << c.name;

    auto items = platform::parseID3v2Tag(id3v2Tag(3, id3Frame(3, "TIT2", id3Text("T"))));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].commonIdentifier, ids::commonTitle);
}

TEST(Mp4Metadata, ITunesAndQuickTimeItems)
{
    TempDir dir;
    makeAudio(dir / "a.m4a", 0.5, {"-c:a", "aac", "-metadata", "title=T", "-metadata", "artist=A", "-metadata", "track=5/12", "-metadata", "disc=2/3", "-metadata", "genre=G", "-metadata", "date=2004"});
    auto items = platform::readMp4Metadata(bytes::ReadFile::open(dir / "a.m4a"));
    auto d = describe(items);
    // Bytes outside ASCII appear percent-encoded in these identifiers, so 0xA9 is written %A9.
    // Track and disc come as raw bytes, not as numbers.
    for (auto expected : {"itsk/%A9nam=T", "itsk/%A9ART=A", "itsk/trkn=<8 bytes>", "itsk/disk=<8 bytes>",
                          "itsk/%A9gen=G", "itsk/%A9day=2004"})
        EXPECT_NE(std::find(d.begin(), d.end(), expected), d.end()) << expected;
    auto tracks = platform::itemsWithIdentifier(items, ids::iTunesTrackNumber);
    ASSERT_EQ(tracks.size(), 1u);
    // The number 5 is in bytes 2 and 3 and the total 12 in bytes 4 and 5, both big-endian.
    EXPECT_EQ(*tracks[0]->dataValue, (Bytes{0, 0, 0, 5, 0, 12, 0, 0}));
    EXPECT_EQ(platform::itemsWithIdentifier(items, ids::commonTitle).size(), 1u);

    // QuickTime metadata: keys name the items by index.
    Bytes keys = {0, 0, 0, 0, 0, 0, 0, 2};
    for (auto key : {"com.apple.quicktime.genre", "com.apple.quicktime.title"}) {
        bytes::appendBE32(keys, std::uint32_t(8 + std::string_view(key).size()));
        bytes::appendText(keys, "mdta");
        bytes::appendText(keys, key);
    }
    auto dataAtom = [](std::uint32_t type, const Bytes& value) {
        Bytes body;
        bytes::appendBE32(body, type);
        bytes::appendBE32(body, 0);
        return atom("data", concat({body, value}));
    };
    // An item's name is a key's position counted from 1. Position 7 has no key, so that item is
    // dropped. Type 21 is a signed big-endian integer, so FF FE is read as -2. Two items may share
    // a key, and both are delivered.
    Bytes ilst = concat({atom(std::string_view("\0\0\0\1", 4), dataAtom(1, bytesOf("Jazz"))), atom(std::string_view("\0\0\0\2", 4), dataAtom(1, bytesOf("QT"))),
                         atom(std::string_view("\0\0\0\7", 4), dataAtom(1, bytesOf("no such key"))),
                         atom(std::string_view("\0\0\0\1", 4), dataAtom(21, {0xFF, 0xFE}))});
    Bytes meta = concat({atom("hdlr", repeat(0, 25)), atom("keys", keys), atom("ilst", ilst)});
    // With `false` the child atoms start at the first byte. The malformed cases below pass `true`
    // because their body begins with four bytes of version and flags.
    EXPECT_EQ(describe(platform::parseMp4Meta(meta, false)),
              (std::vector<std::string>{"mdta/com.apple.quicktime.genre=Jazz", "mdta/com.apple.quicktime.title=QT",
                                        "mdta/com.apple.quicktime.genre=-2"}));
    Bytes movie = concat({atom("ftyp", bytesOf("qt  \0\0\0\0")), atom("moov", atom("meta", meta))});
    writeBytes(dir / "qt.m4a", movie);
    items = platform::readMp4Metadata(bytes::ReadFile::open(dir / "qt.m4a"));
    EXPECT_EQ(platform::itemsWithIdentifier(items, ids::quickTimeGenre).size(), 2u);
    EXPECT_EQ(platform::itemsWithIdentifier(items, ids::commonTitle).size(), 1u);
}

TEST(Mp4Metadata, MalformedAtomsGiveWhatCameBefore)
{
    auto dataAtom = [](const Bytes& value) { return atom("data", concat({{0, 0, 0, 1, 0, 0, 0, 0}, value})); };
    Bytes good = atom("\xa9nam", dataAtom(bytesOf("T")));
    Bytes overlong = atom("\xa9"
                          "ART",
                          dataAtom(bytesOf("A")));
    // This sets the low byte of the item's size. The item is really 25 bytes long: 8 of header and
    // a data atom of 17.
    overlong[3] = 200;  // claims more than the list holds
    // A data atom needs 8 bytes for type and locale before its value; this one has 2.
    Bytes shortData = atom("\xa9"
                           "alb",
                           atom("data", {0, 0}));
    struct Case {
        const char* name;
        Bytes ilst;
        std::vector<std::string> expected;
    };
    // What stops the walk is a size that can't be followed: 200 runs past the list, and 2 is
    // smaller than the 8-byte header, so the good item after it isn't reached. A bad data atom
    // inside a well-sized item costs that item alone. A size of 0 is valid and takes the rest of
    // the list.
    std::vector<Case> cases = {
        {"item past the list", concat({good, overlong}), {"itsk/%A9nam=T"}},
        {"data atom too short", concat({shortData, good}), {"itsk/%A9nam=T"}},
        {"zero-size item runs to the end", concat({good, openAtom("\xa9"
                                                                  "day",
                                                                  dataAtom(bytesOf("2004")))}),
         {"itsk/%A9nam=T", "itsk/%A9day=2004"}},
        {"size below the header", concat({good, Bytes{0, 0, 0, 2, 'x', 'x', 'x', 'x'}, good}), {"itsk/%A9nam=T"}},
    };
    for (const auto& c : cases) {
        // There is no keys atom here, so the items get the prefix `itsk/`. The hdlr content is all
        // zeros in both tests, so it doesn't make the difference.
        Bytes meta = concat({{0, 0, 0, 0}, atom("hdlr", repeat(0, 25)), atom("ilst", c.ilst)});
        EXPECT_EQ(describe(platform::parseMp4Meta(meta, true)), c.expected) << c.name;
    }
}

TEST(MediaAsset, DurationFormatAndFailures)
{
    TempDir dir;
    makeAudio(dir / "a.flac", 2.0);
    platform::MediaAsset asset(dir / "a.flac");
    ASSERT_TRUE(asset.duration());
    EXPECT_NEAR(*asset.duration(), 2.0, 0.05);
    auto tracks = asset.audioTracks();
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->size(), 1u);
    EXPECT_EQ(tracks->front().formatID, platform::fourCharCode("flac"));
    EXPECT_EQ(tracks->front().sampleRate, 44100);
    // Metadata that was read and found empty differs from metadata that couldn't be read: the
    // first is a result holding no items, the second no result, as for the bad files below.
    ASSERT_TRUE(asset.metadata());
    EXPECT_TRUE(asset.metadata()->empty());  // Vorbis comments are not the media layer's

    // A name that looks like a protocol is still a file.
    std::filesystem::copy_file(dir / "a.flac", dir / "http:a.flac");
    EXPECT_TRUE(platform::MediaAsset(dir / "http:a.flac").duration());

    writeBytes(dir / "junk.mp3", bytesOf("no audio in here"));
    for (auto name : {"junk.mp3", "missing.mp3"}) {
        // Constructing an asset for a junk or missing file must not throw; the failure shows in
        // each answer.
        platform::MediaAsset bad(dir / name);
        EXPECT_FALSE(bad.duration()) << name;
        EXPECT_FALSE(bad.metadata()) << name;
        EXPECT_FALSE(bad.audioTracks()) << name;
    }
}

// The import reads a file through one opening: everything the asset answers comes from the
// open file, even once its name is gone, and the lengths agree with what was encoded.
TEST(MediaAsset, EveryAnswerComesFromTheOneOpening)
{
    TempDir dir;
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::uint32_t format;
        bool tagged;  // metadata items the media layer reads (ID3v2, MP4)
    };
    const std::vector<Case> cases = {
        {"a.mp3", {"-metadata", "title=Song"}, platform::fourCharCode(".mp3"), true},
        {"noheader.mp3", {"-write_xing", "0", "-metadata", "title=Song"}, platform::fourCharCode(".mp3"), true},
        {"a.flac", {}, platform::fourCharCode("flac"), false},
        {"a.m4a", {"-c:a", "aac", "-metadata", "title=Song"}, platform::fourCharCode("aac "), true},
        {"a.wav", {}, platform::fourCharCode("lpcm"), false},
        {"a.aiff", {}, platform::fourCharCode("lpcm"), false},
    };
    for (const Case& c : cases) {
        const auto path = dir / c.name;
        makeAudio(path, 1.5, c.args);
        auto file = bytes::ReadFile::open(path);
        // On POSIX systems an open file stays readable after its name is removed. Anything that
        // opened the path again from here on would fail.
        std::filesystem::remove(path);
        platform::MediaAsset asset(path, file);
        const auto duration = asset.duration();
        ASSERT_TRUE(duration) << c.name;
        EXPECT_NEAR(*duration, 1.5, 0.05) << c.name;
        const auto tracks = asset.audioTracks();
        // Both conditions must hold before `front()` is used below, since it needs a track to be
        // there.
        ASSERT_TRUE(tracks && tracks->size() == 1) << c.name;
        EXPECT_EQ(tracks->front().formatID, c.format) << c.name;
        EXPECT_EQ(tracks->front().sampleRate, 44100) << c.name;
        const auto items = asset.metadata();
        ASSERT_TRUE(items) << c.name;
        EXPECT_EQ(!items->empty(), c.tagged) << c.name;
    }
}

// A keys atom with a 64-bit size of 2^64-1: its offset plus its size wraps around, so a check
// of the end against the buffer passed it and the keys were read far past the buffer.
TEST(Mp4Metadata, KeysAtomWhoseSizeWrapsIsIgnored)
{
    auto file = dataDir() / "audiofiles" / "keys_wide_size.m4a";
    auto items = platform::readMp4Metadata(bytes::ReadFile::open(file));
    // With the keys ignored, the item's name can't be looked up as a position. Its four bytes 0 0
    // 0 1 are percent-encoded as an `itsk/` identifier instead.
    EXPECT_EQ(describe(items), (std::vector<std::string>{"itsk/%00%00%00%01=x"}));

    // The same file is parsed again from memory, starting at the body of meta, so that
    // `parseMp4Meta` is also tested directly on a buffer with a fixed end.
    std::string movie = readFile(file);
    Bytes whole(movie.begin(), movie.end());
    auto meta = bytes::findMp4Atoms(whole, 36, whole.size(), "meta");
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(describe(platform::parseMp4Meta(bytes::mp4Body(whole, meta[0]), false)),
              (std::vector<std::string>{"itsk/%00%00%00%01=x"}));
}
