/*
 * Tests FastStart, which copies an M4A so that its index, the moov atom, stands ahead of the media
 * data, and which narrows 64-bit mdat headers. Moving the index pushes media data back, so the
 * chunk offsets stored inside it must be raised to match; most checks come down to whether an
 * offset still finds the same audio bytes. Real encodes cover the normal path, and small
 * hand-built atom chains cover damage, limits and unusual layouts. The source file must stay as it
 * was.
 */
#include "audiofiles/FastStart.h"
#include "audiofiles/SongFile.h"
#include "audiofiles/WriterChecks.h"
#include "bytes/Bytes.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace folvia;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

std::string be32(uint32_t v)
{
    std::string out;
    bytes::appendBE32(out, v);
    return out;
}

// Builds a table of 32-bit chunk offsets: version and flags, entry count, entries. A nonzero
// claimed replaces the true count, which makes a table that promises more entries than it has.
std::string stco(const std::vector<uint32_t>& offsets, uint32_t claimed = 0)
{
    std::string body = be32(0) + be32(claimed ? claimed : uint32_t(offsets.size()));
    for (uint32_t o : offsets)
        body += be32(o);
    return test::atom("stco", body);
}

// The 64-bit counterpart of stco: an entry is written as two big-endian halves, high half first.
std::string co64(const std::vector<uint64_t>& offsets)
{
    std::string body = be32(0) + be32(uint32_t(offsets.size()));
    for (uint64_t o : offsets) {
        body += be32(uint32_t(o >> 32));
        body += be32(uint32_t(o));
    }
    return test::atom("co64", body);
}

// Wraps a table in the shortest nesting that leads to it: moov, trak, mdia, minf, stbl. With one
// stco entry the whole atom is 168 bytes.
std::string moovWith(const std::string& table)
{
    return test::atom("moov", test::atom("mvhd", std::string(100, '\0'))
                                  + test::atom("trak", test::atom("mdia", test::atom("minf", test::atom("stbl", table)))));
}

// Compares 24 bytes at each chunk's old and new position. The check for an empty list matters,
// since the loop would otherwise pass without comparing anything. A failed ASSERT leaves only this
// function, so the calling test goes on.
void expectOffsetsFollowTheAudio(const std::string& before, const std::string& after)
{
    std::vector<uint64_t> old = test::chunkOffsets(before);
    std::vector<uint64_t> moved = test::chunkOffsets(after);
    ASSERT_EQ(old.size(), moved.size());
    ASSERT_FALSE(old.empty());
    for (size_t i = 0; i < old.size(); ++i)
        ASSERT_EQ(after.substr(size_t(moved[i]), 24), before.substr(size_t(old[i]), 24)) << "chunk " << i;
}

std::string failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const FastStart::Failure& e) {
        return e.what();
    }
    return "<none>";
}

class FastStartTest : public ::testing::Test {
protected:
    // The encoder puts the index last unless +faststart is given, so the flag selects between a
    // file that needs moving and one that doesn't.
    fs::path m4a(const std::string& name, bool indexFirst)
    {
        std::vector<std::string> args = {"-c:a", "aac", "-b:a", "128k"};
        if (indexFirst)
            args.insert(args.end(), {"-movflags", "+faststart"});
        test::makeAudio(dir / name, 3.0, args);
        return dir / name;
    }

    fs::path file(const std::string& name, const std::string& bytes)
    {
        test::writeFile(dir / name, bytes);
        return dir / name;
    }

    test::TempDir dir;
};

}

TEST_F(FastStartTest, MovesTheIndexInFrontAndRaisesEveryChunkOffset)
{
    fs::path source = m4a("last.m4a", false);
    std::string before = test::readFile(source);
    ASSERT_EQ(test::topLevelTypes(before), (std::vector<std::string>{"ftyp", "free", "mdat", "moov"}));
    EXPECT_EQ(FastStart::moovIsLast(source), true);
    EXPECT_EQ(FastStart::hasWideMdat(source), false);

    FastStart::rewrite(source, dir / "copy.m4a");
    std::string after = test::readFile(dir / "copy.m4a");
    EXPECT_TRUE(test::readFile(source) == before);
    EXPECT_EQ(test::topLevelTypes(after), (std::vector<std::string>{"ftyp", "free", "moov", "mdat"}));
    EXPECT_EQ(after.size(), before.size());
    // rfind lands on the type, 4 bytes into the atom, hence the + 4. Being last, the atom reaches
    // to the end of the file. Searching backwards avoids a chance "moov" in the audio.
    uint64_t moovSize = before.size() - before.rfind("moov") + 4;
    std::vector<uint64_t> old = test::chunkOffsets(before), moved = test::chunkOffsets(after);
    // The index now lies ahead of the media data, so each chunk has moved by exactly the index's
    // size.
    for (size_t i = 0; i < old.size(); ++i)
        EXPECT_EQ(moved[i], old[i] + moovSize);
    expectOffsetsFollowTheAudio(before, after);
    EXPECT_TRUE(test::mediaData(after) == test::mediaData(before));
    EXPECT_EQ(test::pcmDigest(dir / "copy.m4a"), test::pcmDigest(source));
    EXPECT_EQ(FastStart::moovIsLast(dir / "copy.m4a"), false);
}

// rewrite refuses outright, while fixForSonos copies first and then reports that nothing needed
// fixing, which leaves b.m4a behind. The second call fails on that leftover copy with a
// filesystem_error, not a Failure.
TEST_F(FastStartTest, AFileWithItsIndexFirstNeedsNothing)
{
    fs::path source = m4a("first.m4a", true);
    EXPECT_EQ(FastStart::moovIsLast(source), false);
    EXPECT_EQ(failureOf([&] { FastStart::rewrite(source, dir / "a.m4a"); }), "Its index is already at the front.");
    EXPECT_EQ(failureOf([&] { FastStart::fixForSonos(source, dir / "b.m4a"); }), "It doesn't need fixing.");
    EXPECT_TRUE(test::readFile(dir / "b.m4a") == test::readFile(source)) << "the plain copy is left for the caller";
    EXPECT_THROW(FastStart::fixForSonos(source, dir / "b.m4a"), fs::filesystem_error) << "the destination must not exist";
}

TEST_F(FastStartTest, WideMediaDataHeadersAreNarrowed)
{
    fs::path first = m4a("first.m4a", true);
    std::string original = test::readFile(first);
    fs::path wide = file("wide.m4a", test::widened(original));
    EXPECT_EQ(FastStart::hasWideMdat(wide), true);
    EXPECT_EQ(FastStart::moovIsLast(wide), false);
    // A wide header takes 16 bytes and a normal one 8. The spare 8 become a free atom ahead of
    // mdat, so the audio doesn't move and the offsets stay right. That is why the result can equal
    // the original byte for byte.
    FastStart::fixForSonos(wide, dir / "fixed.m4a");
    EXPECT_TRUE(test::readFile(dir / "fixed.m4a") == original);
    EXPECT_EQ(FastStart::narrowMdatHeaders(dir / "fixed.m4a"), 0);

    // Index last and a wide header: one rewrite fixes both.
    fs::path last = m4a("last.m4a", false);
    std::string wideBytes = test::widened(test::readFile(last));
    fs::path wideLast = file("wide-last.m4a", wideBytes);
    FastStart::fixForSonos(wideLast, dir / "both.m4a");
    std::string both = test::readFile(dir / "both.m4a");
    // The free atom between moov and mdat is the space left by the narrowed header.
    EXPECT_EQ(test::topLevelTypes(both), (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
    EXPECT_EQ(FastStart::hasWideMdat(dir / "both.m4a"), false);
    EXPECT_TRUE(test::mediaData(both) == test::mediaData(wideBytes));
    expectOffsetsFollowTheAudio(wideBytes, both);
    EXPECT_EQ(test::pcmDigest(dir / "both.m4a"), test::pcmDigest(last));
}

TEST_F(FastStartTest, AMediaDataAtomTooLargeFor32BitsStaysWide)
{
    // A sparse file: only the headers are ever read.
    const uint64_t huge = 5000000000;
    // A size field of 1 means that a 64-bit size follows the type. 5,000,000,000 exceeds the
    // 32-bit maximum of 4,294,967,295, so this header can't be narrowed, and hasWideMdat doesn't
    // report it.
    std::string head = test::atom("ftyp", "M4A ") + moovWith(stco({100})) + be32(1) + "mdat" + be32(uint32_t(huge >> 32))
                       + be32(uint32_t(huge));
    fs::path path = file("huge.m4a", head);
    // The atom's size counts its own 16 header bytes, which head already contains, so they are
    // subtracted once.
    fs::resize_file(path, head.size() - 16 + huge);
    EXPECT_EQ(FastStart::hasWideMdat(path), false);
    EXPECT_EQ(FastStart::narrowMdatHeaders(path), 0);
}

TEST_F(FastStartTest, RefusalsAndDamage)
{
    std::string ftyp = test::atom("ftyp", "M4A ");
    std::string mdat = test::atom("mdat", std::string(64, 'a'));
    struct Case {
        const char* name;
        std::string bytes;
        std::string failure;
    };
    // The offset 0xFFFFFFF0 has only 15 left before 32 bits overflow, and the index to be added is
    // 168 bytes long. The stco with a claimed count of 3 holds one entry, and the trak that claims
    // 400 bytes has just its 8-byte header.
    const Case cases[] = {
        {"fragmented", ftyp + mdat + moovWith(stco({16})) + test::atom("moof", ""), "It's a fragmented movie."},
        {"compressed", ftyp + mdat + test::atom("moov", test::atom("cmov", std::string(20, 'c'))), "Its index is compressed."},
        {"offset past 32 bits", ftyp + mdat + moovWith(stco({0xFFFFFFF0})), "The file is too large."},
        {"no media data", ftyp + moovWith(stco({16})), "The file couldn't be read as an M4A."},
        {"no index", ftyp + mdat, "The file couldn't be read as an M4A."},
        {"stco claims more entries", ftyp + mdat + moovWith(stco({16}, 3)), "The file couldn't be read as an M4A."},
        {"child runs past its parent", ftyp + mdat + test::atom("moov", be32(400) + "trak"), "The file couldn't be read as an M4A."},
    };
    for (const Case& c : cases) {
        fs::path source = file("in.m4a", c.bytes);
        // The output of an earlier case would make the existence check below meaningless.
        fs::remove(dir / "out.m4a");
        EXPECT_EQ(failureOf([&] { FastStart::rewrite(source, dir / "out.m4a"); }), c.failure) << c.name;
        EXPECT_FALSE(fs::exists(dir / "out.m4a")) << c.name << ": nothing written before the index is patched";
        EXPECT_EQ(test::readFile(source), c.bytes) << c.name;
    }

    // Without an index the question whether it is last has no answer, so the result is nullopt,
    // not false. fixForSonos treats that as nothing to fix.
    fs::path noIndex = file("no-index.m4a", ftyp + mdat);
    EXPECT_EQ(FastStart::moovIsLast(noIndex), std::nullopt);
    EXPECT_EQ(failureOf([&] { FastStart::fixForSonos(noIndex, dir / "copy.m4a"); }), "It doesn't need fixing.");

    // The mdat claims 1000 bytes but only 18 are there. The two queries answer nullopt, while
    // narrowMdatHeaders, which would change the file, throws.
    fs::path pastEnd = file("past-end.m4a", ftyp + be32(1000) + "mdat" + std::string(10, 'a'));
    EXPECT_EQ(FastStart::moovIsLast(pastEnd), std::nullopt);
    EXPECT_EQ(FastStart::hasWideMdat(pastEnd), std::nullopt);
    EXPECT_EQ(failureOf([&] { FastStart::narrowMdatHeaders(pastEnd); }), "The file couldn't be read as an M4A.");

    // A size-0 atom runs to the end of the file and is the last one.
    std::string toEnd = ftyp + moovWith(stco({100})) + be32(0) + "mdat" + std::string(50, 'z');
    EXPECT_EQ(FastStart::moovIsLast(file("to-end.m4a", toEnd)), false);
}

TEST_F(FastStartTest, SixtyFourBitOffsetsAreRaisedWithoutLimit)
{
    std::string ftyp = test::atom("ftyp", "M4A ");
    std::string mdat = test::atom("mdat", std::string(64, 'a'));
    std::string moov = moovWith(co64({20, 0xFFFFFF00}));
    // The second offset points far beyond this small file. Offsets are shifted by the index's size
    // without being checked against the media data.
    fs::path source = file("co64.m4a", ftyp + mdat + moov);
    FastStart::rewrite(source, dir / "out.m4a");
    std::vector<uint64_t> offsets = test::chunkOffsets(test::readFile(dir / "out.m4a"));
    EXPECT_EQ(offsets, (std::vector<uint64_t>{20 + moov.size(), 0xFFFFFF00 + moov.size()}));
}

TEST_F(FastStartTest, IndexTooLargeIsRefused)
{
    // Only the atom's header is real; resize_file extends the file to the claimed 70,000,000
    // bytes, so the refusal is about size and not about a truncated atom.
    std::string head = test::atom("ftyp", "M4A ") + test::atom("mdat", "aaaa") + be32(70000000) + "moov";
    fs::path path = file("big-index.m4a", head);
    fs::resize_file(path, head.size() - 8 + 70000000);
    EXPECT_EQ(failureOf([&] { FastStart::rewrite(path, dir / "out.m4a"); }), "Its index is too large.");
}

// Media data on both sides of the index: only the chunks ahead of the old index move.
TEST_F(FastStartTest, MediaDataBehindTheIndexKeepsItsOffsets)
{
    std::string ftyp = test::atom("ftyp", "M4A ");
    std::string before = test::atom("mdat", std::string(40, 'A') + "first-chunk" + std::string(40, 'B'));
    uint32_t firstChunk = uint32_t(ftyp.size() + 8 + 40);
    // The second offset depends on the index's size, which depends only on the number of entries.
    // A table with a dummy 0 has the final size, so the real offset can be worked out from it.
    std::string placeholder = moovWith(stco({firstChunk, 0}));
    uint32_t secondChunk = uint32_t(ftyp.size() + before.size() + placeholder.size() + 8 + 10);
    std::string moov = moovWith(stco({firstChunk, secondChunk}));
    std::string after = test::atom("mdat", std::string(10, 'C') + "second-chunk" + std::string(10, 'D'));
    std::string original = ftyp + before + moov + after;
    ASSERT_EQ(original.substr(firstChunk, 11), "first-chunk");
    ASSERT_EQ(original.substr(secondChunk, 12), "second-chunk");

    fs::path source = file("split.m4a", original);
    FastStart::rewrite(source, dir / "out.m4a");
    std::string out = test::readFile(dir / "out.m4a");
    EXPECT_EQ(test::topLevelTypes(out), (std::vector<std::string>{"ftyp", "moov", "mdat", "mdat"}));
    std::vector<uint64_t> offsets = test::chunkOffsets(out);
    // The first chunk goes from 60 to 232, as the index is 172 bytes. The second stays at 301:
    // taking the index out and putting it in further ahead leaves what lies behind it in place.
    EXPECT_EQ(offsets, (std::vector<uint64_t>{firstChunk + moov.size(), secondChunk}));
    EXPECT_EQ(out.substr(size_t(offsets[0]), 11), "first-chunk");
    EXPECT_EQ(out.substr(size_t(offsets[1]), 12), "second-chunk");
}

// An index whose size field is 0 ("to the end of the file"), found by fuzzing: moved in front,
// it swallowed the media data after it. It gets its real size.
TEST_F(FastStartTest, AnIndexSizedToTheEndGetsItsRealSize)
{
    fs::path source = m4a("last.m4a", false);
    std::string before = test::readFile(source);
    size_t moov = before.rfind("moov") - 4;
    // Overwrites just the 4-byte size field with zeros. Nothing else moves, so before still serves
    // as the reference for offsets and audio.
    test::writeFile(dir / "open.m4a", before.substr(0, moov) + std::string(4, '\0') + before.substr(moov + 4));
    ASSERT_EQ(FastStart::moovIsLast(dir / "open.m4a"), true);

    FastStart::rewrite(dir / "open.m4a", dir / "copy.m4a");
    std::string after = test::readFile(dir / "copy.m4a");
    EXPECT_EQ(test::topLevelTypes(after), (std::vector<std::string>{"ftyp", "free", "moov", "mdat"}));
    EXPECT_EQ(FastStart::moovIsLast(dir / "copy.m4a"), false);
    expectOffsetsFollowTheAudio(before, after);
    EXPECT_EQ(test::pcmDigest(dir / "copy.m4a"), test::pcmDigest(source));
}
