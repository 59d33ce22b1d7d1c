/*
 * Checks tag edits of MP4 songs at two levels: `TagWriter::write` on files in a temporary folder,
 * and `MP4Tags::editedIndex` on index atoms built in memory. A file test usually reads the song's
 * bytes, writes a `TagChanges` and compares the outcome with those bytes, so the snapshot must
 * come before the write, which replaces the song at the same path. The helpers cut moov out of the
 * file and look items up by identifier. Media data, chunk offsets and decoded audio are compared
 * to show that an edit touches metadata alone, and a failed write must leave the song unchanged
 * with no temporary file.
 */
#include "audiofiles/FastStart.h"
#include "audiofiles/MP4Writer.h"
#include "audiofiles/SongFile.h"
#include "audiofiles/TagWriter.h"
#include "audiofiles/WriterChecks.h"
#include "bytes/Bytes.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/ReadOnlyFolder.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>

#include <unistd.h>

using namespace folvia;
namespace fs = std::filesystem;

namespace {

// The identifier holds the raw 0xA9 byte of the atom's name, so it is compared as bytes and is not
// valid UTF-8 text.
const std::string nam = "itsk/\xA9nam";

// The index ("moov" atom) of an MP4 file's bytes.
std::string indexOf(const std::string& mp4)
{
    size_t at = 0;
    // Top-level atoms lie end to end, so each size leads to the next header. The walk needs a
    // plain, nonzero 32-bit size in the atoms ahead of moov. The 8 is the length of a header, size
    // then type, and keeps the loop from reading one past the end.
    while (at + 8 <= mp4.size()) {
        size_t size = *bytes::be32(bytes::asBytes(mp4), at);
        if (mp4.compare(at + 4, 4, "moov") == 0)
            return mp4.substr(at, size);
        at += size;
    }
    return {};
}

std::vector<MP4Tags::Item> itemsOf(const fs::path& file)
{
    return MP4Tags::items(indexOf(test::readFile(file)));
}

std::vector<std::string> identifiers(const std::vector<MP4Tags::Item>& items)
{
    std::vector<std::string> ids;
    for (const auto& item : items)
        ids.push_back(item.identifier);
    return ids;
}

// The value of the first data atom of the first item with the identifier, or "<none>".
std::string valueOf(const std::vector<MP4Tags::Item>& items, const std::string& identifier, uint32_t* dataType = nullptr)
{
    for (const auto& item : items) {
        if (item.identifier != identifier)
            continue;
        // `find` gives the position p of the type name, not of the atom: the size is at p - 4, the
        // type code at p + 4, the locale at p + 8 and the value at p + 12. The size includes these
        // 16 bytes, so a value of "Jazz" has a data atom of 20 bytes and 20 - 16 gives its length
        // of 4.
        size_t data = item.atom.find("data");
        // Left untouched when no item matches, which is why callers start it at 0.
        if (dataType)
            *dataType = *bytes::be32(bytes::asBytes(item.atom), data + 4);
        size_t size = *bytes::be32(bytes::asBytes(item.atom), data - 4);
        return item.atom.substr(data + 12, size - 16);
    }
    return "<none>";
}

// Shortens a whole file to a hex string, so a failed comparison prints two digests instead of the
// file's bytes.
std::string md5(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

// Chunk offsets are positions in the file, so they must change whenever the media data moves. No
// fixed shift is expected: the 32 bytes at each new offset must equal those at the old one. An
// empty table fails, since the loop would then prove nothing. A failed ASSERT leaves only this
// function, and the calling test goes on.
void expectOffsetsFollowTheAudio(const std::string& before, const std::string& after)
{
    std::vector<uint64_t> old = test::chunkOffsets(before);
    std::vector<uint64_t> moved = test::chunkOffsets(after);
    ASSERT_EQ(old.size(), moved.size());
    ASSERT_FALSE(old.empty());
    for (size_t i = 0; i < old.size(); ++i)
        ASSERT_TRUE(after.substr(size_t(moved[i]), 32) == before.substr(size_t(old[i]), 32)) << "chunk " << i;
}

class MP4WriterTest : public ::testing::Test {
protected:
    // Without `indexFirst` ffmpeg writes the index after the media data; `+faststart` puts it
    // ahead, so both layouts can be tested. Using a name again encodes a fresh song over the old
    // one, which the loops below rely on.
    fs::path m4a(const std::string& name, std::vector<std::string> args = {}, bool indexFirst = false)
    {
        std::vector<std::string> all = {"-c:a", "aac", "-b:a", "128k"};
        all.insert(all.end(), args.begin(), args.end());
        if (indexFirst)
            all.insert(all.end(), {"-movflags", "+faststart"});
        test::makeAudio(dir / name, 3.0, all);
        return dir / name;
    }

    // Later tests depend on these tags: the track has a total of 12 that a new number must keep,
    // there is no disc, and the comment is a field the tests don't change.
    fs::path tagged(const std::string& name, bool indexFirst = false)
    {
        return m4a(name,
                   {"-metadata", "title=Old", "-metadata", "artist=Artist", "-metadata", "album=Album", "-metadata",
                    "comment=Keep me", "-metadata", "track=3/12", "-metadata", "genre=Rock", "-metadata", "date=1999"},
                   indexFirst);
    }

    // googletest builds a new fixture for each test, so songs of the same name in different tests
    // don't meet.
    test::TempDir dir;
};

}

TEST_F(MP4WriterTest, ATitleChangeKeepsEveryOtherItemAndTheAudio)
{
    fs::path song = tagged("song.m4a");
    std::string before = test::readFile(song);
    std::vector<MP4Tags::Item> old = itemsOf(song);
    TagChanges changes;
    changes.title = "New \xE2\x99\xAB";
    TagWriter::write(changes, song);

    std::string after = test::readFile(song);
    std::vector<MP4Tags::Item> now = itemsOf(song);
    // The old title item is dropped and the new one appended, not edited in place. The other items
    // must therefore keep their order and every byte, with the title last.
    std::vector<MP4Tags::Item> expected;
    for (const auto& item : old)
        if (item.identifier != nam)
            expected.push_back(item);
    ASSERT_EQ(now.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(now[i].atom == expected[i].atom) << expected[i].identifier;
    EXPECT_EQ(now.back().identifier, nam);
    // Type 1 marks UTF-8 text. The note sign takes three bytes in it, so the value also shows that
    // text outside ASCII is stored whole.
    uint32_t type = 0;
    EXPECT_EQ(valueOf(now, nam, &type), "New \xE2\x99\xAB");
    EXPECT_EQ(type, 1u);

    // The source had its index at the end, and the writer puts it ahead of mdat. That moves the
    // audio within the file even for a small edit, so the offsets are checked as well as the media
    // data.
    EXPECT_EQ(test::topLevelTypes(after), (std::vector<std::string>{"ftyp", "free", "moov", "mdat"}));
    EXPECT_TRUE(test::mediaData(after) == test::mediaData(before));
    expectOffsetsFollowTheAudio(before, after);
    EXPECT_EQ(test::pcmDigest(song), test::pcmDigest(dir / "song.m4a"));
    auto tags = test::probedTags(song);
    EXPECT_EQ(tags["title"], "New \xE2\x99\xAB");
    EXPECT_EQ(tags["comment"], "Keep me");
    EXPECT_EQ(tags["artist"], "Artist");
    EXPECT_EQ(test::temporaryFilesIn(dir.path()), 0);
}

TEST_F(MP4WriterTest, NumbersKeepTheirTotals)
{
    struct Case {
        const char* name;
        std::optional<int> track, disc;
        std::string trackBytes, discBytes;
    };
    // An unset number leaves its item alone, and 0 removes the item with its total. In trkn the
    // number is in bytes 2 and 3 and the total in bytes 4 and 5, so 3/12 changed to 5 gives 0 0 0
    // 5 0 12 0 0. A disc without an earlier item gets 6 bytes and a total of 0. 65541 is 65536 +
    // 5, so its low 16 bits store 5. The strings need explicit lengths because they contain zeros.
    const Case cases[] = {
        {"track 5 of 12, disc 2 without item", 5, 2, std::string("\0\0\0\x05\0\x0c\0\0", 8), std::string("\0\0\0\x02\0\0", 6)},
        {"track 0 removes", 0, {}, "<none>", "<none>"},
        {"low 16 bits", 65541, {}, std::string("\0\0\0\x05\0\x0c\0\0", 8), "<none>"},
    };
    for (const Case& c : cases) {
        fs::path song = tagged("n.m4a");
        TagChanges changes;
        changes.trackNumber = c.track;
        changes.discNumber = c.disc;
        TagWriter::write(changes, song);
        auto items = itemsOf(song);
        EXPECT_EQ(valueOf(items, "itsk/trkn"), c.trackBytes) << c.name;
        EXPECT_EQ(valueOf(items, "itsk/disk"), c.discBytes) << c.name;
    }
    fs::path song = tagged("n.m4a");
    TagChanges changes;
    changes.trackNumber = 5;
    changes.discNumber = 2;
    TagWriter::write(changes, song);
    EXPECT_EQ(test::probedTags(song)["track"], "5/12");
    EXPECT_EQ(test::probedTags(song)["disc"], "2");
}

TEST_F(MP4WriterTest, GenreYearAndPictureItems)
{
    std::string gnre = test::atom("gnre", test::atom("data", std::string("\0\0\0\0\0\0\0\0\0\x11", 10)));
    std::string covr = test::atom("covr", test::atom("data", std::string("\0\0\0\x0d\0\0\0\0", 8) + "jpeg"));
    std::string tool = test::atom("\xA9too", test::atom("data", std::string("\0\0\0\x01\0\0\0\0", 8) + "enc"));
    std::string hdlr = test::atom("hdlr", std::string(8, '\0') + "mdirappl" + std::string(9, '\0'));
    // The four zeros ahead of hdlr are the version and flags of meta, which come before its child
    // atoms.
    std::string index = test::atom(
        "moov", test::atom("mvhd", std::string(100, '\0'))
                    + test::atom("udta", test::atom("meta", std::string(4, '\0') + hdlr + test::atom("ilst", gnre + covr + tool))));

    TagChanges genre;
    genre.genre = "Jazz";
    auto items = MP4Tags::items(MP4Tags::editedIndex(index, genre));
    // A genre can be a number in gnre or text in \xA9gen. Setting the text removes the number, so
    // that the two can't disagree, and the new item goes to the end.
    EXPECT_EQ(identifiers(items), (std::vector<std::string>{"itsk/covr", "itsk/\xA9too", "itsk/\xA9gen"}));
    EXPECT_EQ(valueOf(items, "itsk/\xA9gen"), "Jazz");

    TagChanges noArt;
    // An artwork that is set but empty removes the picture. An unset one keeps it, as covr
    // surviving the genre edit shows.
    noArt.artwork = std::string();
    EXPECT_EQ(identifiers(MP4Tags::items(MP4Tags::editedIndex(index, noArt))),
              (std::vector<std::string>{"itsk/gnre", "itsk/\xA9too"}));

    // The data type follows from the picture's first bytes: the PNG signature gives 14 and FF D8
    // FF gives 13. The index already has a covr, so a count of 1 shows that the picture is
    // replaced, not added.
    for (const auto& [picture, type] : {std::pair<std::string, uint32_t>{std::string("\x89PNG", 4) + "rest", 14},
                                        {"\xFF\xD8\xFF", 13}}) {
        TagChanges art;
        art.artwork = picture;
        auto withArt = MP4Tags::items(MP4Tags::editedIndex(index, art));
        uint32_t dataType = 0;
        EXPECT_EQ(valueOf(withArt, "itsk/covr", &dataType), picture);
        EXPECT_EQ(dataType, type);
        std::vector<std::string> ids = identifiers(withArt);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "itsk/covr"), 1);
    }

    TagChanges noYear;
    // Year 0 asks to remove an item this index doesn't have; the other items must stay as they
    // are.
    noYear.year = 0;
    noYear.albumArtist = "AA";
    auto edited = MP4Tags::items(MP4Tags::editedIndex(index, noYear));
    EXPECT_EQ(identifiers(edited), (std::vector<std::string>{"itsk/gnre", "itsk/covr", "itsk/\xA9too", "itsk/aART"}));

    // An index without any metadata gets user data with iTunes metadata.
    std::string bare = test::atom("moov", test::atom("mvhd", std::string(100, '\0')));
    TagChanges title;
    title.title = "T";
    EXPECT_EQ(valueOf(MP4Tags::items(MP4Tags::editedIndex(bare, title)), nam), "T");
}

TEST_F(MP4WriterTest, QuickTimeItemsOfAChangedFieldGo)
{
    // `use_metadata_tags` makes ffmpeg store the tags under named keys, which are listed with the
    // prefix `mdta/`. A new title is written as an `itsk/` item, and the keyed title must go or
    // readers could still find the old one.
    fs::path song = m4a("qt.m4a", {"-metadata", "com.apple.quicktime.title=QT title", "-metadata",
                                   "com.apple.quicktime.artist=QT artist", "-movflags", "use_metadata_tags"});
    auto before = itemsOf(song);
    ASSERT_EQ(valueOf(before, "mdta/com.apple.quicktime.title"), "QT title");
    TagChanges changes;
    changes.title = "iTunes title";
    TagWriter::write(changes, song);
    auto after = itemsOf(song);
    EXPECT_EQ(valueOf(after, "mdta/com.apple.quicktime.title"), "<none>");
    EXPECT_EQ(valueOf(after, "mdta/com.apple.quicktime.artist"), "QT artist");
    EXPECT_EQ(valueOf(after, nam), "iTunes title");
    auto tags = test::probedTags(song);
    EXPECT_EQ(tags["title"], "iTunes title");
    EXPECT_EQ(tags["com.apple.quicktime.artist"], "QT artist");
}

TEST_F(MP4WriterTest, GrowingMetadataMovesTheChunkOffsets)
{
    for (bool indexFirst : {true, false}) {
        fs::path song = tagged("grow.m4a", indexFirst);
        std::string before = test::readFile(song);
        std::string pcm = test::pcmDigest(song);
        TagChanges changes;
        // The picture makes the index more than 200000 bytes longer, so the audio moves far in
        // both layouts and stale offsets would point into the metadata.
        changes.artwork = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(200000, 'x');
        TagWriter::write(changes, song);
        std::string after = test::readFile(song);
        EXPECT_GT(after.size(), before.size() + 200000);
        EXPECT_TRUE(test::mediaData(after) == test::mediaData(before)) << indexFirst;
        expectOffsetsFollowTheAudio(before, after);
        EXPECT_EQ(test::pcmDigest(song), pcm) << indexFirst;
        EXPECT_EQ(FastStart::moovIsLast(song), false);
    }
}

TEST_F(MP4WriterTest, RoundTripAndFFprobe)
{
    fs::path song = m4a("rt.m4a", {"-metadata", "title=Old", "-metadata", "comment=Keep me"});
    std::string audio = test::mediaData(test::readFile(song));
    std::string pcm = test::pcmDigest(song);
    TagChanges a{"Title A", "Artist A", "Album Artist A", "Album A", "Pop", 2001, 4, 1, std::string("\xFF\xD8\xFF", 3) + "a"};
    // Empty strings and zeros remove their fields. Between them, b replaces or removes each of the
    // nine fields that a sets.
    TagChanges b{"B", "", "", "Album B", "", 0, 0, 0, std::string()};
    TagWriter::write(a, song);
    std::string afterA = md5(test::readFile(song));
    auto tags = test::probedTags(song);
    EXPECT_EQ(tags["title"], "Title A");
    EXPECT_EQ(tags["artist"], "Artist A");
    EXPECT_EQ(tags["album_artist"], "Album Artist A");
    EXPECT_EQ(tags["album"], "Album A");
    EXPECT_EQ(tags["genre"], "Pop");
    EXPECT_EQ(tags["date"], "2001");
    EXPECT_EQ(tags["track"], "4");
    EXPECT_EQ(tags["disc"], "1");
    TagWriter::write(b, song);
    tags = test::probedTags(song);
    EXPECT_EQ(tags["title"], "B");
    EXPECT_EQ(tags.count("artist"), 0u);
    EXPECT_EQ(tags.count("track"), 0u);
    EXPECT_EQ(tags["comment"], "Keep me");
    EXPECT_TRUE(test::mediaData(test::readFile(song)) == audio);
    TagWriter::write(a, song);
    // The digest covers the entire file: if b left an item or extra space behind, or the order of
    // items depended on earlier edits, the second write of a would give different bytes.
    EXPECT_EQ(md5(test::readFile(song)), afterA);
    EXPECT_TRUE(test::mediaData(test::readFile(song)) == audio);
    EXPECT_EQ(test::pcmDigest(song), pcm);
    EXPECT_EQ(test::probe(song)["streams"].toArray().at(0).toObject()["codec_name"].toString(), "aac");
}

TEST_F(MP4WriterTest, FailuresLeaveTheSongAndNoTemporary)
{
    std::string ftyp = test::atom("ftyp", "M4A ");
    std::string mdat = test::atom("mdat", std::string(64, 'a'));
    std::string moov = test::atom("moov", test::atom("mvhd", std::string(100, '\0')));
    // The ilst header claims 0x50, or 80 bytes, while meta ends right after its 8 bytes.
    std::string brokenMeta = test::atom("moov", test::atom("udta", test::atom("meta", std::string(4, '\0') + std::string("\0\0\0\x50ilst", 8))));
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"fragmented", ftyp + mdat + moov + test::atom("moof", ""), "Can't write tags into this file: this file can't be exported."},
        {"no media data", ftyp + moov, "The file's tags couldn't be read: atoms that can't be read."},
        {"damaged metadata", ftyp + mdat + brokenMeta, "The file's tags couldn't be read: metadata atoms that run past their parent."},
    };
    for (const Case& c : cases) {
        fs::path song = dir / "bad.m4a";
        test::writeFile(song, c.bytes);
        TagChanges changes;
        changes.title = "x";
        try {
            TagWriter::write(changes, song);
            // Reached only when the write doesn't throw. It records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << c.name;
        } catch (const TagWriterError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
        EXPECT_TRUE(test::readFile(song) == c.bytes) << c.name;
        EXPECT_EQ(test::temporaryFilesIn(dir.path()), 0) << c.name;
    }

    fs::path song = tagged("full.m4a");
    std::string before = test::readFile(song);
    {
        // With half the song's size as the limit, a complete new copy can't be written, so the
        // failure comes from the file system and not as a `TagWriterError`. The block ends the
        // limit before the song is checked.
        test::FileSizeLimit full(before.size() / 2);
        TagChanges changes;
        changes.title = "x";
        EXPECT_THROW(TagWriter::write(changes, song), fs::filesystem_error);
    }
    EXPECT_TRUE(test::readFile(song) == before);
    EXPECT_EQ(test::temporaryFilesIn(dir.path()), 0);
}

TEST_F(MP4WriterTest, AWideMediaDataHeaderIsNarrowed)
{
    fs::path song = tagged("wide.m4a", true);
    std::string bytes = test::readFile(song);
    // The literal is split because the f of "free" would otherwise be read as part of the hex
    // escape.
    size_t free = bytes.find(std::string("\0\0\0\x08"
                                         "free",
                                         8));
    ASSERT_NE(free, std::string::npos);
    // The 8-byte free atom and the 8-byte mdat header after it give way to one 16-byte header:
    // size 1, the type, then a 64-bit size. The audio keeps its position, so the chunk offsets
    // stay valid. The header is 8 bytes longer, so an mdat of 1000 bytes becomes one of 1008.
    uint64_t size = *bytes::be32(bytes::asBytes(bytes), free + 8) + 8;
    std::string header = std::string("\0\0\0\x01", 4) + "mdat";
    bytes::appendBE32(header, uint32_t(size >> 32));
    bytes::appendBE32(header, uint32_t(size));
    test::writeFile(song, bytes.substr(0, free) + header + bytes.substr(free + 16));
    ASSERT_EQ(FastStart::hasWideMdat(song), true);
    TagChanges changes;
    changes.album = "New";
    TagWriter::write(changes, song);
    EXPECT_EQ(FastStart::hasWideMdat(song), false);
    EXPECT_EQ(test::probedTags(song)["album"], "New");
    EXPECT_TRUE(test::mediaData(test::readFile(song)) == test::mediaData(bytes));
}

TEST_F(MP4WriterTest, AReadOnlyFolderLeavesTheSong)
{
    fs::create_directory(dir / "ro");
    fs::path song = dir / "ro" / "s.m4a";
    // The song has to be in place before the folder is made read-only, or the copy itself would
    // fail.
    fs::copy_file(tagged("src.m4a"), song);
    std::string before = test::readFile(song);
    test::ReadOnlyFolder readOnly(dir / "ro");
    if (!readOnly.ok())
        GTEST_SKIP() << readOnly.why();
    TagChanges changes;
    changes.title = "x";
    EXPECT_THROW(TagWriter::write(changes, song), fs::filesystem_error);
    readOnly.release();
    EXPECT_TRUE(test::readFile(song) == before);
    EXPECT_EQ(test::temporaryFilesIn(dir / "ro"), 0);
}

// An index whose last child's size field is 0 ("to the end of its parent"), found by fuzzing:
// the metadata the edit placed after it was swallowed by it, and the new title was lost.
TEST_F(MP4WriterTest, AnAtomSizedToTheEndOfTheIndexKeepsTheNewMetadataOutsideIt)
{
    std::string mvhd = test::atom("mvhd", std::string(100, '\0'));
    // Four zero bytes of size, the type and 20 bytes of content make 28, or 0x1C. The edit must
    // write that number in place of the zero before it appends metadata.
    std::string open = std::string(4, '\0') + "free" + std::string(20, 'x');
    std::string index = test::atom("moov", mvhd + open);
    TagChanges changes;
    changes.title = "New";
    std::string edited = MP4Tags::editedIndex(index, changes);
    auto items = MP4Tags::items(edited);
    EXPECT_EQ(identifiers(items), (std::vector<std::string>{nam}));
    EXPECT_EQ(valueOf(items, nam), "New");
    EXPECT_NE(edited.find(std::string("\0\0\0\x1C"
                                      "free",
                                      8)),
              std::string::npos)
        << "the open atom got its size";
}
