/*
 * Tests how tag changes are written into FLAC files. A typical test puts chosen metadata blocks
 * between the "fLaC" marker and the audio of a freshly encoded file, calls TagWriter::write, then
 * splits the result into blocks again and compares block types, contents and audio bytes. Block
 * types are the FLAC format's numbers: 0 stream information, 1 padding, 2 application, 4 comment,
 * 6 picture. What decides most outcomes is whether the new metadata fits the old space, padding
 * included, or the file must be rewritten.
 */
#include "audiofiles/FLACWriter.h"
#include "audiofiles/SongFile.h"
#include "audiofiles/TagWriter.h"
#include "audiofiles/WriterChecks.h"
#include "bytes/Bytes.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace folvia;
namespace fs = std::filesystem;

namespace {

struct Layout {
    std::vector<FLACTags::Block> blocks;
    std::string audio;
};

// Walks the block headers: the top bit of the first byte marks the last block, the other seven
// bits are the type, and three big-endian bytes give the body's length without the header. The
// rest is audio. Lengths aren't checked, so the input must be a complete file with a marked last
// block.
Layout readLayout(const std::string& bytes)
{
    Layout layout;
    size_t p = 4;
    for (bool last = false; !last;) {
        last = uint8_t(bytes[p]) & 0x80;
        size_t length = (size_t(uint8_t(bytes[p + 1])) << 16) | (size_t(uint8_t(bytes[p + 2])) << 8) | uint8_t(bytes[p + 3]);
        layout.blocks.push_back({uint8_t(bytes[p] & 0x7F), bytes.substr(p + 4, length)});
        p += 4 + length;
    }
    layout.audio = bytes.substr(p);
    return layout;
}

std::vector<int> typesOf(const Layout& layout)
{
    std::vector<int> types;
    for (const auto& b : layout.blocks)
        types.push_back(b.type);
    return types;
}

// Parses the first comment block and ignores later ones; without one the result is an empty
// Comment. The block must be parseable, as the result is dereferenced unchecked.
FLACTags::Comment commentOf(const Layout& layout)
{
    for (const auto& b : layout.blocks)
        if (b.type == 4)
            return *FLACTags::parse(b.data);
    return {};
}

class FLACWriterTest : public ::testing::Test {
protected:
    // A real encode supplies stream information that matches the audio, so that the files
    // assembled from the two can be probed and decoded.
    void SetUp() override
    {
        test::makeAudio(dir / "plain.flac", 2.0);
        Layout plain = readLayout(test::readFile(dir / "plain.flac"));
        streamInfo = plain.blocks.at(0);
        audio = plain.audio;
    }

    // Overwrites the same song.flac on every call, which gives a test a fresh file before its next
    // write. Stream information must come first in the list.
    fs::path song(std::vector<FLACTags::Block> blocks)
    {
        fs::path path = dir / "song.flac";
        test::writeFile(path, "fLaC" + FLACTags::encode(blocks) + audio);
        return path;
    }

    FLACTags::Block comment(std::vector<std::string> fields, std::string vendor = "Lavf")
    {
        return {4, FLACTags::serialize({std::move(vendor), std::move(fields)})};
    }

    test::TempDir dir;
    FLACTags::Block streamInfo;
    std::string audio;
};

}

TEST_F(FLACWriterTest, AChangeThatFitsIsWrittenInPlaceAndShrinksThePadding)
{
    fs::path file = song({streamInfo, comment({"TITLE=Old", "COMMENT=keep"}), {1, std::string(8192, '\0')}});
    uint64_t size = fs::file_size(file);
    TagChanges changes;
    changes.title = "New title";
    TagWriter::write(changes, file);
    EXPECT_EQ(fs::file_size(file), size);
    Layout after = readLayout(test::readFile(file));
    EXPECT_EQ(typesOf(after), (std::vector<int>{0, 4, 1}));
    FLACTags::Comment c = commentOf(after);
    EXPECT_EQ(c.vendor, "Lavf");
    EXPECT_EQ(c.fields, (std::vector<std::string>{"COMMENT=keep", "TITLE=New title"}));
    // The title grows from 3 to 9 bytes and the padding pays for those 6, so neither the file size
    // nor the audio's position changes.
    EXPECT_EQ(after.blocks[2].data.size(), 8192u - 6);
    EXPECT_EQ(after.audio, audio);
    EXPECT_EQ(test::probedTags(file)["title"], "New title");
}

// Names are compared whole and without regard to case: both titles go, TITLESORT stays. ALBUM
// ARTIST and YEAR count as spellings of ALBUMARTIST and DATE, so no old value survives beside the
// new one. Track number 0 removes TRACKNUMBER but not TRACKTOTAL.
TEST_F(FLACWriterTest, OwnedFieldsAreReplacedWhateverTheirCase)
{
    fs::path file = song({streamInfo,
                          comment({"title=a", "Title=b", "ALBUM ARTIST=x", "albumartist=y", "DATE=1990", "year=1990",
                                   "TRACKNUMBER=3", "TRACKTOTAL=12", "TITLESORT=keep"}),
                          {1, std::string(4096, '\0')}});
    TagChanges changes;
    changes.title = "T";
    changes.albumArtist = "AA";
    changes.year = 1999;
    changes.trackNumber = 0;
    TagWriter::write(changes, file);
    EXPECT_EQ(commentOf(readLayout(test::readFile(file))).fields,
              (std::vector<std::string>{"TRACKTOTAL=12", "TITLESORT=keep", "TITLE=T", "ALBUMARTIST=AA", "DATE=1999"}));
}

TEST_F(FLACWriterTest, ACommentIsInsertedAfterTheStreamInformationWhenMissing)
{
    FLACTags::Block application{2, "test-data"};
    // With neither comment nor padding there is no room, so the file has to grow. The new comment
    // goes right behind block 0 and pushes the application block back; 4096 bytes of padding close
    // the metadata.
    fs::path file = song({streamInfo, application});
    TagChanges changes;
    changes.genre = "Jazz";
    TagWriter::write(changes, file);
    Layout after = readLayout(test::readFile(file));
    EXPECT_EQ(typesOf(after), (std::vector<int>{0, 4, 2, 1}));
    EXPECT_EQ(after.blocks[2].data, "test-data");
    EXPECT_EQ(commentOf(after).vendor, "Folvia");
    EXPECT_EQ(commentOf(after).fields, (std::vector<std::string>{"GENRE=Jazz"}));
    EXPECT_EQ(after.blocks[3].data.size(), 4096u);
    EXPECT_EQ(after.audio, audio);
    EXPECT_EQ(test::temporaryFilesIn(dir.path()), 0);
}

// Artwork has three states: unset leaves the old picture in its place, an empty string removes it,
// and image bytes put a new block behind the comment. build() restores the starting file, so no
// case sees another's result.
TEST_F(FLACWriterTest, PicturesAreReplacedRemovedOrLeftAlone)
{
    FLACTags::Block oldPicture{6, FLACTags::picture("old jpeg bytes")};
    auto build = [&] { return song({streamInfo, oldPicture, comment({}), {1, std::string(100, '\0')}}); };

    fs::path file = build();
    TagChanges artist;
    artist.artist = "A";
    TagWriter::write(artist, file);
    EXPECT_EQ(typesOf(readLayout(test::readFile(file))), (std::vector<int>{0, 6, 4, 1}));

    file = build();
    TagChanges remove;
    remove.artwork = std::string();
    TagWriter::write(remove, file);
    EXPECT_EQ(typesOf(readLayout(test::readFile(file))), (std::vector<int>{0, 4, 1}));

    file = build();
    TagChanges png;
    png.artwork = std::string("\x89PNG", 4) + std::string(500, 'p');
    TagWriter::write(png, file);
    Layout after = readLayout(test::readFile(file));
    EXPECT_EQ(typesOf(after), (std::vector<int>{0, 4, 6, 1}));
    // Picture type 3 (front cover), the MIME type with its length, then five 32-bit zeros:
    // description length, width, height, colour depth and palette size. The data length is 504, 4
    // signature bytes plus 500.
    std::string expected;
    bytes::appendBE32(expected, 3);
    bytes::appendBE32(expected, 9);
    expected += "image/png";
    expected += std::string(20, '\0');
    bytes::appendBE32(expected, 504);
    EXPECT_EQ(after.blocks[2].data.substr(0, expected.size()), expected);
    EXPECT_EQ(after.audio, audio);
}

TEST_F(FLACWriterTest, PaddingDecidesBetweenInPlaceAndRewrite)
{
    // The comment grows by 7 bytes ("TITLE=x" becomes "TITLE=xxxxxxxx"); the old padding block
    // offers its body plus its 4-byte header.
    struct Case {
        size_t oldPadding;
        bool inPlace;
        size_t newPadding;
    };
    // Old padding of p bytes frees p + 4, and 7 are needed. 3 leaves nothing, so the padding block
    // disappears; 11 leaves 8, a 4-byte header and 4 bytes of body. 5 leaves 2, too few for a
    // header, so the file is rewritten although the comment alone would fit. 2 and 0 don't even
    // cover the 7.
    const Case cases[] = {{3, true, 0}, {11, true, 4}, {12, true, 5}, {5, false, 4096}, {2, false, 4096}, {0, false, 4096}};
    for (const Case& c : cases) {
        fs::path file = song({streamInfo, comment({"TITLE=x"}), {1, std::string(c.oldPadding, '\0')}});
        uint64_t size = fs::file_size(file);
        TagChanges changes;
        changes.title = "xxxxxxxx";
        TagWriter::write(changes, file);
        Layout after = readLayout(test::readFile(file));
        EXPECT_EQ(fs::file_size(file) == size, c.inPlace) << c.oldPadding;
        EXPECT_EQ(after.audio, audio) << c.oldPadding;
        if (c.oldPadding == 3)
            EXPECT_EQ(typesOf(after), (std::vector<int>{0, 4})) << "exactly as large: no padding block";
        else
            EXPECT_EQ(after.blocks.back().data.size(), c.newPadding) << c.oldPadding;
    }
}

TEST_F(FLACWriterTest, DamagedFilesAreRefusedUntouched)
{
    std::string good = "fLaC" + FLACTags::encode({streamInfo, comment({"TITLE=x"})}) + audio;
    // The vendor is complete, but the comment then announces 5 fields and ends. The blocks around
    // it are intact.
    std::string badComment = "fLaC"
                             + FLACTags::encode({streamInfo, {4, std::string("\x04\0\0\0Lavf\x05\0\0\0", 12)}, {1, std::string(64, '\0')}})
                             + audio;
    // Keeps only the marker and one block header, then raises the top length byte: 34 bytes become
    // 0x7F0022.
    std::string blockPastEnd = "fLaC" + FLACTags::encode({streamInfo}).substr(0, 4);
    blockPastEnd[5] = '\x7F';
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // Stream information takes 38 bytes with its header. So 4 + 38 + 2 ends two bytes into the
    // next block header, and 4 + 20 ends inside the first block's body.
    const Case cases[] = {
        {"ID3 in front", "ID3" + good, "Can't write tags into this file: a FLAC file that doesn't start with its own header."},
        {"cut in a block header", good.substr(0, 4 + 38 + 2), "The file's tags couldn't be read: the metadata ends early."},
        {"cut in a block body", good.substr(0, 4 + 20), "The file's tags couldn't be read: a metadata block runs past the end."},
        {"block claims more than the file", blockPastEnd, "The file's tags couldn't be read: a metadata block runs past the end."},
        {"unreadable comment", badComment, "The file's tags couldn't be read: a Vorbis comment that can't be read."},
    };
    for (const Case& c : cases) {
        fs::path file = dir / "bad.flac";
        test::writeFile(file, c.bytes);
        TagChanges changes;
        changes.title = "New";
        try {
            TagWriter::write(changes, file);
            ADD_FAILURE() << c.name;
        } catch (const TagWriterError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
        EXPECT_EQ(test::readFile(file), c.bytes) << c.name;
    }
}

TEST_F(FLACWriterTest, APictureTooLargeForOneBlockIsRefused)
{
    fs::path file = song({streamInfo, comment({"TITLE=x"}), {1, std::string(100, '\0')}});
    std::string before = test::readFile(file);
    TagChanges changes;
    // This is 2^24 bytes, one more than a 24-bit block length can hold, even before the picture's
    // own fields.
    changes.artwork = std::string(16777216, 'p');
    try {
        TagWriter::write(changes, file);
        ADD_FAILURE();
    } catch (const TagWriterError& e) {
        EXPECT_EQ(e.kind(), TagWriterError::Kind::unsupported);
    }
    EXPECT_TRUE(test::readFile(file) == before);
    EXPECT_EQ(test::temporaryFilesIn(dir.path()), 0);
}

TEST_F(FLACWriterTest, SpaceTooLargeForOnePaddingBlockIsGivenBack)
{
    // Removing two pictures of 9 MiB frees over 18,874,368 bytes, but one padding block holds at
    // most 16,777,215. The file is therefore rewritten with 4096 bytes of padding instead of
    // keeping its size.
    FLACTags::Block picture{6, FLACTags::picture(std::string(9 << 20, 'p'))};
    fs::path file = song({streamInfo, comment({"TITLE=x"}), picture, picture});
    TagChanges changes;
    changes.artwork = std::string();
    TagWriter::write(changes, file);
    Layout after = readLayout(test::readFile(file));
    EXPECT_EQ(typesOf(after), (std::vector<int>{0, 4, 1}));
    EXPECT_EQ(after.blocks.back().data.size(), 4096u);
    EXPECT_TRUE(after.audio == audio);
}

TEST_F(FLACWriterTest, ParseRefusesCommentsThatRunPastTheirBlock)
{
    std::string body = FLACTags::serialize({"vendor", {"A=1", "B=2"}});
    ASSERT_TRUE(FLACTags::parse(body));
    EXPECT_EQ(FLACTags::parse(body)->fields, (std::vector<std::string>{"A=1", "B=2"}));
    // The body is a 4-byte vendor length, 6 vendor bytes, a 4-byte count, then the fields. The
    // cuts fall in the vendor length, the vendor, the count and the last field.
    for (size_t cut : {size_t(2), size_t(8), size_t(12), body.size() - 1})
        EXPECT_FALSE(FLACTags::parse(body.substr(0, cut))) << cut;
}

// Only the first comment block is edited. The second keeps its own TITLE, and commentOf doesn't
// look at it.
TEST_F(FLACWriterTest, ASecondCommentBlockStaysUnchanged)
{
    FLACTags::Block second = comment({"TITLE=second"}, "other");
    fs::path file = song({streamInfo, comment({"TITLE=first"}), second, {1, std::string(500, '\0')}});
    TagChanges changes;
    changes.title = "new";
    TagWriter::write(changes, file);
    Layout after = readLayout(test::readFile(file));
    EXPECT_EQ(after.blocks[2].data, second.data);
    EXPECT_EQ(commentOf(after).fields, (std::vector<std::string>{"TITLE=new"}));
}

TEST_F(FLACWriterTest, RoundTripFullDiskAndFFprobe)
{
    fs::path file = song({streamInfo, comment({"ENCODER=x"}), {1, std::string(100, '\0')}});
    std::string pcm = test::pcmDigest(file);
    // Order of the values: title, artist, album artist, album, genre, year, track, disc, artwork.
    // The empty artists in b remove those fields, and its 9000-byte picture outgrows the padding
    // that a leaves.
    TagChanges a{"Title A", "Artist A", "Album Artist A", "Album A", "Rock", 1999, 3, 1, std::string(50, 'j')};
    TagChanges b{"B", "", "", "Album B", "Jazz", 2005, 7, 2, std::string(9000, 'k')};
    TagWriter::write(a, file);
    std::vector<FLACTags::Block> afterA = readLayout(test::readFile(file)).blocks;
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
    EXPECT_EQ(test::probedTags(file).count("artist"), 0u);
    TagWriter::write(a, file);
    Layout again = readLayout(test::readFile(file));
    ASSERT_EQ(again.blocks.size(), afterA.size());
    // The last block is skipped because it is padding, and its size depends on earlier edits:
    // going from b back to a turns the larger picture's space into padding.
    for (size_t i = 0; i + 1 < afterA.size(); ++i)
        EXPECT_EQ(again.blocks[i].data, afterA[i].data) << i;
    EXPECT_EQ(again.audio, audio);
    EXPECT_EQ(test::pcmDigest(file), pcm);

    std::string before = test::readFile(file);
    TagChanges huge;
    huge.artwork = std::string(64 << 10, 'h');
    {
        // 64 KiB of artwork can't fit in 1000 extra bytes, so the rewrite fails. The original must
        // then be unchanged and no temporary file left. The limit object is destroyed at the
        // closing brace, before those checks.
        test::FileSizeLimit full(before.size() + 1000);
        EXPECT_THROW(TagWriter::write(huge, file), fs::filesystem_error);
    }
    EXPECT_EQ(test::readFile(file), before);
    EXPECT_EQ(test::temporaryFilesIn(dir.path()), 0);
}
