/*
 * Checks the byte readers, the cursor, the MP4 atom walk and the file reader at the edges of their
 * input. The buffers are small and made by hand, so that sizes and offsets can be worked out on
 * paper. The walk runs over memory and over a file, and both must find the same atoms. The common
 * rule is that a claimed size or offset is held against what is really there, and that a failed
 * read gives no value.
 */
#include "bytes/Bytes.h"
#include "bytes/Mp4Atoms.h"
#include "bytes/ReadFile.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <system_error>

#include <sys/stat.h>

using namespace folvia::bytes;

namespace {

// The size field counts its own eight header bytes, so a body of 4 bytes gives 12. The type has to
// be four characters long for that sum to be right.
Bytes atom(std::string_view type, const Bytes& body)
{
    Bytes out;
    appendBE32(out, std::uint32_t(8 + body.size()));
    appendText(out, type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Records each atom as "type:size" with the size it claims, not the part that is present. The
// visitor returns true to go on to the next atom.
std::vector<std::string> types(ByteSpan bytes, Mp4WalkEnd* end = nullptr, Mp4Rules rules = {})
{
    std::vector<std::string> seen;
    auto e = walkMp4Atoms(
        bytes, 0, bytes.size(), [&](const Mp4Atom& a) {
            seen.push_back(a.type + ":" + std::to_string(a.size));
            return true;
        },
        rules);
    if (end)
        *end = e;
    return seen;
}

}

TEST(Bytes, ReadsAreBoundedByTheBuffer)
{
    Bytes b = {0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_EQ(be32(b, 0), 0x12345678u);
    // Reads 34 56 78 9A from offset 1, lowest byte first.
    EXPECT_EQ(le32(b, 1), 0x9A785634u);
    EXPECT_EQ(be24(b, 2), 0x56789Au);
    // Offset 2 leaves three of the four bytes needed, so there is no value rather than a partial
    // one.
    EXPECT_FALSE(be32(b, 2));
    EXPECT_FALSE(be16(b, SIZE_MAX));  // no overflow of at + count
    EXPECT_FALSE(be64(b, 0));
}

TEST(Bytes, SyncsafeRejectsTopBitsUnlessMasked)
{
    // Each byte carries seven bits, so 02 01 is 2 * 128 + 1 = 257.
    Bytes ok = {0x00, 0x00, 0x02, 0x01};
    Bytes bad = {0x80, 0x00, 0x02, 0x01};
    EXPECT_EQ(syncsafe32(ok, 0), 257u);
    EXPECT_FALSE(syncsafe32(bad, 0));
    // The masked form drops the top bit that made the strict form refuse, and arrives at the same
    // 257.
    EXPECT_EQ(syncsafe32Masked(bad, 0), 257u);
    Bytes round;
    // The largest value that four bytes of seven bits can hold.
    appendSyncsafe32(round, 0x0FFFFFFF);
    EXPECT_EQ(syncsafe32(round, 0), 0x0FFFFFFFu);
}

TEST(Bytes, CursorNeverPassesTheEnd)
{
    Bytes b = {1, 2, 3, 4, 5};
    ByteCursor c(b);
    EXPECT_EQ(c.be32(), 0x01020304u);
    // One byte is left, so the read fails and leaves the position at 4. The refused skip(2)
    // doesn't move it either, or skip(1) could not succeed afterwards.
    EXPECT_FALSE(c.be32());
    EXPECT_EQ(c.position(), 4u);
    EXPECT_FALSE(c.skip(2));
    EXPECT_TRUE(c.skip(1));
    EXPECT_TRUE(c.atEnd());
}

TEST(Mp4Atoms, WalksSizesOfEveryForm)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::string> expected;
        Mp4WalkEnd end;
    };
    // A size field of 1 means that the real size follows the type in eight bytes. The header is
    // then 16 bytes, and with 4 of body the atom is 20.
    Bytes wide = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 20, 1, 2, 3, 4};
    Bytes toEnd = {0, 0, 0, 0, 'm', 'd', 'a', 't', 9, 9, 9};
    Bytes tiny = {0, 0, 0, 4, 'f', 'r', 'e', 'e'};
    // Claims 0x1000 = 4096 bytes in a buffer of nine. The header is sound, so the atom is still
    // visited before the walk reports that it overran.
    Bytes longAtom = {0, 0, 0x10, 0, 'm', 'o', 'o', 'v', 0};
    // A size of 8 can't even cover the 16-byte header, so it is malformed and not visited.
    Bytes wideTooSmall = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 8};
    Bytes headerCut = {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0};
    Bytes two = atom("ftyp", {1, 2, 3, 4});
    Bytes second = atom("free", {});
    two.insert(two.end(), second.begin(), second.end());
    std::vector<Case> cases = {
        {"two plain atoms", two, {"ftyp:12", "free:8"}, Mp4WalkEnd::complete},
        {"64-bit size", wide, {"mdat:20"}, Mp4WalkEnd::complete},
        {"size 0 runs to the end", toEnd, {"mdat:11"}, Mp4WalkEnd::complete},
        {"size below the header", tiny, {}, Mp4WalkEnd::malformed},
        {"size past the end", longAtom, {"moov:4096"}, Mp4WalkEnd::overran},
        {"64-bit size below 16", wideTooSmall, {}, Mp4WalkEnd::malformed},
        {"64-bit header cut short", headerCut, {}, Mp4WalkEnd::malformed},
        {"empty", {}, {}, Mp4WalkEnd::complete},
    };
    for (const auto& c : cases) {
        Mp4WalkEnd end;
        EXPECT_EQ(types(c.bytes, &end), c.expected) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
}

TEST(Mp4Atoms, RulesCanRefuseSizeZeroAndWideSizes)
{
    Bytes toEnd = {0, 0, 0, 0, 'm', 'd', 'a', 't', 9, 9, 9};
    Mp4WalkEnd end;
    // The same bytes make one atom of 11 under the default rules. Here the walk stops before the
    // visitor sees anything.
    EXPECT_TRUE(types(toEnd, &end, Mp4Rules{.sizeZeroRunsToEnd = false}).empty());
    EXPECT_EQ(end, Mp4WalkEnd::malformed);
}

// A size that offset plus size wraps around must still read as running past every limit.
TEST(Mp4Atoms, HugeSizesNeverWrap)
{
    Bytes huge = atom("free", {});
    // This atom starts at offset 8, and 8 + UINT64_MAX would wrap around to 7, which looks like a
    // harmless end inside the buffer.
    Bytes wide = {0, 0, 0, 1, 'k', 'e', 'y', 's', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    huge.insert(huge.end(), wide.begin(), wide.end());
    Mp4WalkEnd end;
    EXPECT_EQ(types(huge, &end), (std::vector<std::string>{"free:8", "keys:18446744073709551615"}));
    EXPECT_EQ(end, Mp4WalkEnd::overran);
    EXPECT_TRUE(findMp4Atoms(huge, 0, huge.size(), "keys").empty());

    Mp4Atom keys{.type = "keys", .offset = 8, .size = UINT64_MAX, .header = 16};
    EXPECT_EQ(keys.end(), UINT64_MAX);
    EXPECT_FALSE(keys.fitsIn(huge.size()));
    // end() stops at UINT64_MAX, which equals this limit, yet the atom must not count as fitting.
    EXPECT_FALSE(keys.fitsIn(UINT64_MAX));
    EXPECT_EQ(keys.endWithin(huge.size()), huge.size());
    // The body starts at 8 + 16 = 24 and is clipped to the buffer's 28 bytes, which leaves 4.
    EXPECT_EQ(mp4Body(huge, keys).size(), 4u);
    Mp4Atom pastTheEnd{.type = "mdat", .offset = 100, .size = 8, .header = 8};
    // An atom that starts beyond the limit ends at its own offset, so its end doesn't fall before
    // its start and its body is empty.
    EXPECT_EQ(pastTheEnd.endWithin(huge.size()), 100u);
    EXPECT_TRUE(mp4Body(huge, pastTheEnd).empty());
}

TEST(Mp4Atoms, FileWalkMatchesMemoryWalk)
{
    folvia::test::TempDir dir;
    Bytes bytes = atom("ftyp", {1, 2, 3, 4});
    Bytes m = atom("mdat", Bytes(100, 7));
    bytes.insert(bytes.end(), m.begin(), m.end());
    folvia::test::writeFile(dir / "a.m4a", std::string(asText(bytes)));
    auto file = ReadFile::open(dir / "a.m4a");
    std::vector<Mp4Atom> fromFile;
    // The limit lies far beyond the file; the walk takes the file's length as its end and still
    // reports complete.
    EXPECT_EQ(walkMp4Atoms(file, 0, UINT64_MAX, [&](const Mp4Atom& a) { fromFile.push_back(a); return true; }),
              Mp4WalkEnd::complete);
    ASSERT_EQ(fromFile.size(), 2u);
    // The first atom is 12 bytes and the header 8, so the body starts at 20; 100 bytes of body
    // bring the end to 120.
    EXPECT_EQ(fromFile[1].bodyStart(), 20u);
    EXPECT_EQ(fromFile[1].end(), 120u);
    EXPECT_EQ(findMp4Atoms(bytes, 0, bytes.size(), "mdat"), std::vector<Mp4Atom>{fromFile[1]});
}

TEST(ReadFile, ReadsAreClippedToTheFile)
{
    folvia::test::TempDir dir;
    folvia::test::writeFile(dir / "f", "abcdef");
    auto file = ReadFile::open(dir / "f");
    EXPECT_EQ(file.length(), 6u);
    EXPECT_EQ(asText(file.read(4, 1u << 30)), "ef");  // a huge claimed count allocates only what is there
    // Reading at or past the end is no error and gives an empty result.
    EXPECT_TRUE(file.read(6, 10).empty());
    EXPECT_TRUE(file.read(UINT64_MAX, 10).empty());
    EXPECT_THROW(ReadFile::open(dir / "missing"), std::system_error);
    EXPECT_FALSE(ReadFile::tryOpen(dir.path()));
}

// A named pipe, a device: no regular file, refused at once (opening a pipe the usual way would
// wait for a writer for ever).
TEST(ReadFile, OnlyRegularFilesAreOpened)
{
    folvia::test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "song.mp3").c_str(), 0644), 0);
    folvia::test::runDespitePipes(
        [&] {
            EXPECT_THROW(ReadFile::open(dir / "song.mp3"), std::system_error);
            EXPECT_FALSE(ReadFile::tryOpen(dir / "song.mp3"));
        },
        {dir / "song.mp3"});
    // Opening this device wouldn't block, so it is refused for its kind alone.
    EXPECT_FALSE(ReadFile::tryOpen("/dev/null"));
}
