/*
 * Tests how tag changes are written into MP3 files. A test joins a hand-built ID3v2 tag, the audio
 * of a freshly encoded file and sometimes a 128-byte ID3v1 tag, calls TagWriter::write, then
 * parses the tag again and compares frames, audio bytes and what ffprobe reads. The cases follow
 * the differences between versions 2.2, 2.3 and 2.4 in frame names, size encoding, text encoding
 * and date frames. Two things must hold throughout: frames outside the change survive, and the
 * audio doesn't change.
 */
#include "audiofiles/AudioID.h"
#include "audiofiles/ID3Writer.h"
#include "audiofiles/SongFile.h"
#include "audiofiles/TagWriter.h"
#include "audiofiles/WriterChecks.h"
#include "bytes/Bytes.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>

using namespace folvia;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

struct Tag {
    // Stays 0 when the file doesn't start with an ID3v2 tag.
    int major = 0;
    uint32_t size = 0;  // after the header
    std::vector<ID3::Frame> frames;
};

// Only the size differs between the versions: 2.4 stores 7 bits per byte, 2.3 a plain big-endian
// number. A frame of 200 bytes has the size 00 00 01 48 in 2.4 and 00 00 00 C8 in 2.3.
std::string frameBytes(const ID3::Frame& f, int major)
{
    std::string out = f.id;
    if (major == 4)
        out += ID3::syncsafeBytes(uint32_t(f.data.size()));
    else
        bytes::appendBE32(out, uint32_t(f.data.size()));
    return out + f.flags + f.data;
}

// The header's size covers frames and padding but not the header's own 10 bytes. Byte 5 holds the
// tag's flags and is set afterwards, so that a test can ask for unusual ones.
std::string makeTag(int major, const std::vector<ID3::Frame>& frames, size_t padding, uint8_t flags = 0)
{
    std::string body;
    for (const auto& f : frames)
        body += frameBytes(f, major);
    body.append(padding, '\0');
    std::string header = ID3::tagHeader(major, uint32_t(body.size()));
    header[5] = char(flags);
    return header + body;
}

// The two zero bytes are the frame's flags; the leading 3 marks the text as UTF-8.
ID3::Frame text(const std::string& id, const std::string& value)
{
    return {id, std::string(2, '\0'), "\x03" + value};
}

Tag readTag(const fs::path& file)
{
    std::string bytes = test::readFile(file);
    Tag tag;
    if (bytes.compare(0, 3, "ID3") != 0)
        return tag;
    tag.major = bytes[3];
    // Four bytes of 7 bits each: 00 00 10 00 is 16 * 128 = 2048. The bytes aren't masked, so this
    // relies on their top bits being clear.
    tag.size = (uint32_t(bytes[6]) << 21) | (uint32_t(bytes[7]) << 14) | (uint32_t(bytes[8]) << 7) | uint32_t(bytes[9]);
    tag.frames = ID3::parseFrames(bytes.substr(10, tag.size), tag.major);
    return tag;
}

std::string textOf(const Tag& tag, const std::string& id)
{
    for (const auto& f : tag.frames)
        if (f.id == id)
            return ID3::frameText(f.data);
    return "<none>";
}

int countOf(const Tag& tag, const std::string& id)
{
    return int(std::count_if(tag.frames.begin(), tag.frames.end(), [&](const ID3::Frame& f) { return f.id == id; }));
}

// The MPEG audio between the ID3v2 tag and an ID3v1 tag.
std::string audioOf(const fs::path& file)
{
    std::string bytes = test::readFile(file);
    size_t start = 0;
    if (bytes.compare(0, 3, "ID3") == 0)
        start = 10 + ((size_t(bytes[6]) << 21) | (size_t(bytes[7]) << 14) | (size_t(bytes[8]) << 7) | size_t(bytes[9]));
    size_t end = bytes.size();
    // An ID3v1 tag is exactly the last 128 bytes and starts with "TAG"; anything else at the end
    // counts as audio.
    if (end >= 128 && bytes.compare(end - 128, 3, "TAG") == 0)
        end -= 128;
    return bytes.substr(start, end - start);
}

class ID3WriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Version 0 tells the encoder to write no ID3v2 tag, so the file's bytes can serve as bare
        // audio behind any head.
        test::makeAudio(dir / "plain.mp3", 2.0, {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0"});
        audio = test::readFile(dir / "plain.mp3");
    }

    fs::path song(const std::string& head, const std::string& tail = "")
    {
        fs::path path = dir / "song.mp3";
        test::writeFile(path, head + audio + tail);
        return path;
    }

    test::TempDir dir;
    std::string audio;
};

// Fills the fixed 128-byte layout: "TAG", the title from byte 3, zeros up to 125, then byte 125,
// the track and a genre number. A zero at 125 marks ID3v1.1, where byte 126 is the track;
// otherwise both bytes belong to the comment.
std::string id3v1(const std::string& title, char byte125 = 0, char track = 0)
{
    std::string tag = "TAG" + title;
    tag.resize(125, '\0');
    tag += byte125;
    tag += track;
    tag += char(12);
    return tag;
}

}

TEST_F(ID3WriterTest, AFileWithoutTagGetsA24TagWithPaddingInFront)
{
    fs::path file = song("");
    std::string pcm = test::pcmDigest(file);
    TagChanges changes;
    changes.title = "Caf\xC3\xA9";
    TagWriter::write(changes, file);
    std::string bytes = test::readFile(file);
    // The frame's size is 6: one encoding byte and five bytes of UTF-8. The literal is split
    // because "Caf" consists of hex digits and would be read as part of the \x03 escape.
    std::string expectedFrame = "TIT2" + ID3::syncsafeBytes(6) + std::string(2, '\0') + "\x03"
                                                                                        "Caf\xC3\xA9";
    EXPECT_EQ(bytes, ID3::tagHeader(4, uint32_t(expectedFrame.size() + 2048)) + expectedFrame + std::string(2048, '\0') + audio);
    EXPECT_EQ(test::pcmDigest(file), pcm);
    EXPECT_EQ(test::probedTags(file)["title"], "Caf\xC3\xA9");

    // Removing a title that isn't there still puts a tag in front, one with no frames and just the
    // padding.
    fs::path empty = song("");
    TagChanges removeTitle;
    removeTitle.title = "";
    TagWriter::write(removeTitle, empty);
    EXPECT_EQ(test::readFile(empty), ID3::tagHeader(4, 2048) + std::string(2048, '\0') + audio);
}

TEST_F(ID3WriterTest, A23TagWithRoomIsRewrittenInPlaceAndStays23)
{
    // A comment frame with a nonzero flag byte. Its 7 data bytes are the encoding, "eng", an empty
    // description with its terminator, and "hi".
    ID3::Frame comment{"COMM", {'\x00', '\x40'}, std::string("\x00"
                                                             "eng"
                                                             "\x00"
                                                             "hi",
                                                             7)};
    fs::path file = song(makeTag(3, {ID3::Frame{"TIT2", std::string(2, '\0'), "\0Old"s}, comment}, 4000));
    uint64_t size = fs::file_size(file);
    TagChanges changes;
    changes.title = "New \xE2\x99\xAB";
    TagWriter::write(changes, file);
    EXPECT_EQ(fs::file_size(file), size);
    Tag tag = readTag(file);
    EXPECT_EQ(tag.major, 3);
    ASSERT_EQ(tag.frames.size(), 2u);
    EXPECT_EQ(tag.frames[0], comment) << "frames we don't own survive byte for byte";
    // ID3v2.3 has no UTF-8 encoding, so the title is written as encoding 1, UTF-16 with a byte
    // order mark. That makes 1 + 2 + 5 * 2 = 13 bytes, the last two being U+266B with its low byte
    // first.
    EXPECT_EQ(tag.frames[1].data, std::string("\x01\xFF\xFEN\0e\0w\0 \0\x6B\x26", 13));
    EXPECT_EQ(textOf(tag, "TIT2"), "New \xE2\x99\xAB");
    EXPECT_EQ(audioOf(file), audio);
}

TEST_F(ID3WriterTest, ATagThatNoLongerFitsIsRewrittenWithPadding)
{
    fs::path file = song(makeTag(4, {text("TIT2", "Old"), text("TPE1", "Artist")}, 10), id3v1("Old"));
    std::string pcm = test::pcmDigest(file);
    TagChanges changes;
    changes.title = std::string(500, 'n');
    changes.artwork = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(3000, 'p');
    TagWriter::write(changes, file);
    Tag tag = readTag(file);
    EXPECT_EQ(tag.major, 4);
    EXPECT_EQ(tag.frames.size(), 3u);
    EXPECT_EQ(textOf(tag, "TPE1"), "Artist");
    std::string serialized;
    for (const auto& f : tag.frames)
        serialized += frameBytes(f, 4);
    // The new tag is sized to its frames plus fresh padding; the 10 old padding bytes couldn't
    // take a 500-byte title, let alone the picture.
    EXPECT_EQ(tag.size, serialized.size() + 2048);
    EXPECT_EQ(tag.frames[2].id, "APIC");
    // Encoding 0, the terminated MIME type taken from the image's signature, picture type 3 (front
    // cover) and an empty description: 1 + 10 + 1 + 1 bytes.
    EXPECT_EQ(tag.frames[2].data.substr(0, 13), std::string("\0image/png\0\x03\0", 13));
    EXPECT_EQ(audioOf(file), audio);
    EXPECT_EQ(test::pcmDigest(file), pcm);
    std::string bytes = test::readFile(file);
    // The ID3v1 tag at the end follows the change too, with the title cut to its 30-byte field.
    EXPECT_EQ(bytes.substr(bytes.size() - 128, 33), "TAG" + std::string(30, 'n'));
    EXPECT_EQ(test::temporaryFilesIn(dir.path()), 0);
}

TEST_F(ID3WriterTest, TrackAndDiscNumbersKeepTheirTotals)
{
    struct Case {
        std::string old;
        int number;
        std::string expected;
    };
    // The total is what follows the slash, and it is kept only if a number stood before it: "/12"
    // loses its total, while the doubled slash in "3//12" is tolerated. Number 0 removes the frame
    // together with its total.
    const Case cases[] = {{"3/12", 5, "5/12"}, {"3", 5, "5"}, {"/12", 5, "5"}, {"3//12", 5, "5/12"}, {"3/12", 0, "<none>"}};
    for (const Case& c : cases) {
        // The second TRCK is a duplicate. The total must come from the first, and at most one
        // frame may remain.
        fs::path file = song(makeTag(4, {text("TRCK", c.old), text("TRCK", "9"), text("TPOS", c.old)}, 100));
        TagChanges changes;
        changes.trackNumber = c.number;
        changes.discNumber = c.number;
        TagWriter::write(changes, file);
        Tag tag = readTag(file);
        EXPECT_EQ(textOf(tag, "TRCK"), c.expected) << c.old;
        EXPECT_EQ(textOf(tag, "TPOS"), c.expected) << c.old;
        EXPECT_LE(countOf(tag, "TRCK"), 1) << c.old;
    }
}

TEST_F(ID3WriterTest, AYearReplacesEveryDateFrameOfItsVersion)
{
    for (int major : {3, 4}) {
        // These frames belong to different versions, but all three go whichever version the tag
        // has; otherwise a reader could still find the old year. The literals are split because
        // the digits after \0 would join the octal escape.
        std::vector<ID3::Frame> frames = {{"TYER", std::string(2, '\0'), "\0"
                                                                         "1990"s},
                                          {"TDAT", std::string(2, '\0'), "\0"
                                                                         "0101"s},
                                          {"TDRC", std::string(2, '\0'), "\0"
                                                                         "1990"s}};
        fs::path file = song(makeTag(major, frames, 100));
        TagChanges changes;
        changes.year = 2001;
        TagWriter::write(changes, file);
        Tag tag = readTag(file);
        ASSERT_EQ(tag.frames.size(), 1u) << major;
        EXPECT_EQ(tag.frames[0].id, major == 4 ? "TDRC" : "TYER");
        EXPECT_EQ(ID3::frameText(tag.frames[0].data), "2001");
    }
}

TEST_F(ID3WriterTest, A22TagIsUpgradedTo24)
{
    // In 2.2 a frame has a three-letter name, a three-byte size and no flags, so makeTag can't
    // build it.
    auto frame22 = [](const std::string& id, const std::string& body) {
        std::string out = id;
        bytes::appendBE24(out, uint32_t(body.size()));
        return out + body;
    };
    std::string body = frame22("TT2", "\0Title"s) + frame22("TAL", "\0Album"s) + frame22("TYE", "\0"
                                                                                                "1987"s)
                       + frame22("COM", std::string("\x00"
                                                    "eng\x00"
                                                    "c",
                                                    6))
                       + frame22("TIM", "\0"
                                        "1200"s)
                       + frame22("PIC", std::string("\x00png\x03\x00", 6) + "PIXELS") + frame22("PIC", std::string(5, 'x'));
    body.append(50, '\0');
    fs::path file = song(ID3::tagHeader(2, uint32_t(body.size())) + body);
    TagChanges changes;
    changes.artist = "Artist";
    TagWriter::write(changes, file);
    Tag tag = readTag(file);
    EXPECT_EQ(tag.major, 4);
    std::vector<std::string> ids;
    for (const auto& f : tag.frames)
        ids.push_back(f.id);
    // Old frames keep their order under their four-letter names, and the new artist comes last.
    // TYE becomes TDRC, the date frame of 2.4. TIM leaves no frame behind, nor does the second
    // PIC, whose five filler bytes aren't a usable picture.
    EXPECT_EQ(ids, (std::vector<std::string>{"TIT2", "TALB", "TDRC", "COMM", "APIC", "TPE1"}));
    EXPECT_EQ(textOf(tag, "TDRC"), "1987");
    // A 2.2 picture names its format with three letters; "png" has to become the MIME type
    // image/png. The remaining fields and the data are carried over.
    EXPECT_EQ(tag.frames[4].data, std::string("\x00image/png\x00\x03\x00PIXELS", 19));
    EXPECT_EQ(test::probedTags(file)["album"], "Album");
    EXPECT_EQ(audioOf(file), audio);
}

TEST_F(ID3WriterTest, RefusedAndDamagedTagsLeaveTheFileUntouched)
{
    struct Case {
        const char* name;
        std::string head;
        TagWriterError::Kind kind;
        const char* message;
    };
    // Just a header, which claims far more bytes than the two seconds of audio behind it.
    std::string pastEnd = ID3::tagHeader(4, 1000000);
    std::string lowerCase = makeTag(4, {text("TIT2", "x")}, 10);
    // The first frame starts at byte 10, so this turns TIT2 into TIt2.
    lowerCase[10 + 2] = 't';
    std::string longFrame = makeTag(3, {text("TIT2", "x")}, 10);
    // Byte 7 of a frame is the lowest of its size bytes. The frame now claims 100 bytes, while
    // only 2 bytes of data and 10 of padding follow its header.
    longFrame[10 + 7] = 100;
    const Case cases[] = {
        {"extended header", makeTag(4, {text("TIT2", "x")}, 10, 0x40), TagWriterError::Kind::unsupported,
         "Can't write tags into this file: an ID3 tag with unusual flags."},
        {"version 5", makeTag(5, {}, 10), TagWriterError::Kind::unsupported,
         "Can't write tags into this file: an ID3v2.5 tag."},
        {"lower-case frame name", lowerCase, TagWriterError::Kind::malformed,
         "The file's tags couldn't be read: a frame with no name."},
        {"frame past the tag", longFrame, TagWriterError::Kind::malformed,
         "The file's tags couldn't be read: a frame runs past the tag."},
        {"tag past the end of the file", pastEnd, TagWriterError::Kind::malformed,
         "The file's tags couldn't be read: a tag that runs past the end of the file."},
    };
    for (const Case& c : cases) {
        fs::path file = song(c.head);
        std::string before = test::readFile(file);
        TagChanges changes;
        changes.title = "New";
        try {
            TagWriter::write(changes, file);
            ADD_FAILURE() << c.name;
        } catch (const TagWriterError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
        // All these refusals must come before the first byte is written.
        EXPECT_EQ(test::readFile(file), before) << c.name;
    }
}

TEST_F(ID3WriterTest, ID3v1FieldsAreUpdatedWhenTheTagExists)
{
    struct Case {
        const char* name;
        TagChanges changes;
        std::string tag;
        // Offset within the 128-byte tag: the title starts at 3, the year at 93, and the track is
        // at 126.
        size_t at;
        std::string expected;
    };
    TagChanges longTitle;
    longTitle.title = std::string(35, 'a') + "\xC3\xA9";
    TagChanges bigYear;
    bigYear.year = 12345;
    TagChanges smallYear;
    smallYear.year = 7;
    TagChanges noYear;
    noYear.year = 0;
    TagChanges bigTrack;
    bigTrack.trackNumber = 300;
    TagChanges emptyTitle;
    emptyTitle.title = "";
    // The fields have fixed widths, so values are made to fit: 12345 keeps its first four digits,
    // 7 is filled up to "0007", track 300 becomes 255, and removed values turn into zeros. In the
    // ID3v1.0 case byte 125 isn't zero, so both bytes are comment text and the track must not
    // overwrite them.
    const Case cases[] = {
        {"title cut to 30 bytes", longTitle, id3v1("Old"), 3, std::string(30, 'a')},
        {"year 12345", bigYear, id3v1("Old"), 93, "1234"},
        {"year 7", smallYear, id3v1("Old"), 93, "0007"},
        {"year removed", noYear, id3v1("Old"), 93, std::string(4, '\0')},
        {"track clamped", bigTrack, id3v1("Old"), 126, "\xFF"},
        {"no track byte in ID3v1.0", bigTrack, id3v1("Old", 'c', 'd'), 125, "cd"},
        {"empty title clears", emptyTitle, id3v1("Old"), 3, std::string(30, '\0')},
    };
    for (const Case& c : cases) {
        // The ID3v2 tag is empty and has 3000 bytes of room, so the ID3v1 tag has to be updated
        // even when the edit in front fits in place.
        fs::path file = song(makeTag(4, {}, 3000), c.tag);
        TagWriter::write(c.changes, file);
        std::string bytes = test::readFile(file);
        std::string v1 = bytes.substr(bytes.size() - 128);
        EXPECT_EQ(v1.substr(c.at, c.expected.size()), c.expected) << c.name;
        EXPECT_EQ(v1.substr(0, 3), "TAG") << c.name;
    }
    fs::path without = song(makeTag(4, {}, 3000));
    TagChanges changes;
    changes.title = "T";
    TagWriter::write(changes, without);
    EXPECT_EQ(audioOf(without), audio) << "no ID3v1 tag is added";
}

TEST_F(ID3WriterTest, RoundTripAndReadByFFprobe)
{
    fs::path file = song("", id3v1("Old"));
    std::string pcm = test::pcmDigest(file);
    auto audioDigest = [&] {
        return QCryptographicHash::hash(QByteArray::fromStdString(audioOf(file)), QCryptographicHash::Md5);
    };
    const QByteArray original = audioDigest();
    TagChanges a{"Title A", "Artist A", "Album Artist A", "Album A", "Rock", 1999, 3, 1, std::string(100, 'j')};
    // The 5000-byte picture outgrows the 2048 bytes of padding that a leaves, so b forces a
    // rewrite; its empty album artist removes that frame.
    TagChanges b{"A much longer title B that will not fit", "B", "", "Album B", "Jazz", 2005, 7, 2, std::string(5000, 'k')};
    TagWriter::write(a, file);
    std::vector<ID3::Frame> afterA = readTag(file).frames;
    EXPECT_EQ(audioDigest(), original);
    auto tags = test::probedTags(file);
    EXPECT_EQ(tags["title"], "Title A");
    EXPECT_EQ(tags["artist"], "Artist A");
    EXPECT_EQ(tags["album_artist"], "Album Artist A");
    EXPECT_EQ(tags["album"], "Album A");
    EXPECT_EQ(tags["genre"], "Rock");
    EXPECT_EQ(tags["date"], "1999");
    EXPECT_EQ(tags["track"], "3");
    EXPECT_EQ(tags["disc"], "1");
    TagWriter::write(b, file);
    EXPECT_EQ(test::probedTags(file)["title"], "A much longer title B that will not fit");
    EXPECT_EQ(test::probedTags(file).count("album_artist"), 0u);
    EXPECT_EQ(audioDigest(), original);
    TagWriter::write(a, file);
    // Writing a again must give the same frames in the same order, with nothing left over from b.
    // Padding isn't compared, as its size depends on earlier edits.
    EXPECT_EQ(readTag(file).frames, afterA);
    EXPECT_EQ(audioDigest(), original);
    EXPECT_EQ(audioOf(file), audio);
    EXPECT_EQ(test::pcmDigest(file), pcm);
    QJsonObject probed = test::probe(file);
    EXPECT_EQ(probed["streams"].toArray().at(0).toObject()["codec_name"].toString(), "mp3");
}

// A header whose size has a byte with its top bit set is no ID3 tag to the audio identity: its
// bytes are audio. The writer agrees, so an edit never changes the song's audio ID.
TEST_F(ID3WriterTest, AHeaderWithATopBitInItsSizeIsAudioAndKeepsTheAudioID)
{
    struct Case {
        const char* name;
        int sizeByte;  // which of the four size bytes carries the top bit
        int major;
    };
    const Case cases[] = {{"first size byte, 2.4", 6, 4}, {"last size byte, 2.3", 9, 3}, {"a 2.2 header", 7, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 2.2 case is built with 2.3 frames and gets only its version byte changed. Its frames
        // needn't be valid, because the damaged header keeps the tag from being read at all.
        std::string head = makeTag(c.major == 2 ? 3 : c.major, {text("TIT2", "Old")}, 64);
        head[3] = char(c.major);
        // ID3v2 sizes use 7 bits per byte, so a set top bit can't occur in a valid header. The
        // index counts from the start of the file, where the size takes bytes 6 to 9.
        head[c.sizeByte] = char(uint8_t(head[c.sizeByte]) | 0x80);
        fs::path file = song(head);
        const std::string before = test::readFile(file);
        // Taken before the first edit, while the bad header is still at the very start of the
        // file; both later IDs are compared with this one.
        const std::string audioID = AudioID::identify(file).audioID;

        TagChanges changes;
        changes.title = "New";
        TagWriter::write(changes, file);
        EXPECT_EQ(AudioID::identify(file).audioID, audioID);
        const std::string after = test::readFile(file);
        // A new tag in front; every old byte, the bad header with it, behind it.
        const Tag tag = readTag(file);
        EXPECT_EQ(tag.major, 4);
        EXPECT_EQ(textOf(tag, "TIT2"), "New");
        // Skips the new tag's 10-byte header and its body, padding included. What follows must be
        // the old file from its first byte.
        EXPECT_EQ(after.substr(10 + tag.size), before);

        // A second edit replaces the new tag and still keeps the old bytes as audio.
        changes.title = "Newer";
        // This time a valid tag stands in front of the bad header. The writer must stop at the end
        // of its own tag and not take the old bytes for a second one.
        TagWriter::write(changes, file);
        EXPECT_EQ(AudioID::identify(file).audioID, audioID);
        EXPECT_EQ(textOf(readTag(file), "TIT2"), "Newer");
    }
}
