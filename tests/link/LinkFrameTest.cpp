/*
 * Checks the framing under the link's messages: a one-byte kind, a four-byte big-endian length,
 * then the body. The tests build streams with encode or header and push them through a Reader,
 * which holds unfinished bytes between feeds and appends each completed frame to the caller's
 * vector. Where a stream is cut matters as much as its bytes, since a socket keeps no frame
 * boundaries.
 */
#include "link/LinkFrame.h"

#include <gtest/gtest.h>

namespace folvia {
namespace {

// Feeds one Reader the listed sizes in turn, then whatever is left, so an empty list means a
// single feed. The sizes must not add up to more than the stream, or the last size_t cast would
// wrap.
std::vector<LinkFrame::Frame> feedInPieces(const QByteArray& stream, std::vector<int> pieces, bool* ok = nullptr)
{
    LinkFrame::Reader reader;
    std::vector<LinkFrame::Frame> frames;
    qsizetype at = 0;
    bool good = true;
    for (int size : pieces) {
        // feed stands left of && so that it still runs after an earlier failure.
        good = reader.feed(stream.constData() + at, size_t(size), frames) && good;
        at += size;
    }
    good = reader.feed(stream.constData() + at, size_t(stream.size() - at), frames) && good;
    if (ok)
        *ok = good;
    return frames;
}

TEST(LinkFrame, HeaderIsTheKindThenTheLengthBigEndian)
{
    EXPECT_EQ(LinkFrame::header(1, 0x01020304), QByteArray::fromHex("0101020304"));
    EXPECT_EQ(LinkFrame::header(0, 0xffffffff), QByteArray::fromHex("00ffffffff"));
    EXPECT_EQ(LinkFrame::encode(0, "{}"), QByteArray::fromHex("00000000027b7d"));
}

TEST(LinkFrame, FramesArriveWholeWhateverPiecesTheStreamComesIn)
{
    const QByteArray stream = LinkFrame::encode(0, "{\"a\":1}") + LinkFrame::encode(1, QByteArray(1000, 'x'))
                              + LinkFrame::encode(2, "") + LinkFrame::encode(0, "z");
    struct Case {
        const char* name;
        std::vector<int> pieces;
    };
    // The stream is 12 + 1005 + 5 + 6 = 1028 bytes. Thirteen single bytes cover the first frame
    // and one byte of the next header; the last case stops 607 bytes into the second frame and
    // leaves 409 for the final feed.
    const Case cases[] = {
        {"all at once", {}},
        {"header in two pieces, 3 then 2", {3, 2}},
        {"byte by byte for a while", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"body across many reads", {12, 100, 100, 100, 300, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        auto frames = feedInPieces(stream, c.pieces, &ok);
        EXPECT_TRUE(ok);
        ASSERT_EQ(frames.size(), 4u);
        EXPECT_EQ(frames[0].kind, 0);
        EXPECT_EQ(frames[0].body, "{\"a\":1}");
        EXPECT_TRUE(frames[1].isChunk());
        EXPECT_EQ(frames[1].body, QByteArray(1000, 'x'));
        EXPECT_EQ(frames[2].kind, 2);
        EXPECT_FALSE(frames[2].isChunk());
        EXPECT_TRUE(frames[2].body.isEmpty());
        EXPECT_EQ(frames[3].body, "z");
    }
}

TEST(LinkFrame, AHeaderWithoutItsBodyDeliversNothingYet)
{
    LinkFrame::Reader reader;
    std::vector<LinkFrame::Frame> frames;
    const QByteArray frame = LinkFrame::encode(0, "hello");
    EXPECT_TRUE(reader.feed(frame.constData(), 4, frames));
    // The header's last byte and four of the body's five.
    EXPECT_TRUE(reader.feed(frame.constData() + 4, 5, frames));
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(reader.feed(frame.constData() + 9, 1, frames));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].body, "hello");
}

TEST(LinkFrame, TheCapIsExactlySixtyFourMebibytes)
{
    {
        LinkFrame::Reader reader;
        std::vector<LinkFrame::Frame> frames;
        const QByteArray header = LinkFrame::header(1, LinkFrame::maxBody);
        ASSERT_TRUE(reader.feed(header.constData(), header.size(), frames));
        // 64 blocks of 1 MiB make exactly maxBody, so the frame completes on the last one.
        const QByteArray block(1 << 20, 'b');
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(reader.feed(block.constData(), size_t(block.size()), frames));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].body.size(), 67108864);
    }
    {
        LinkFrame::Reader reader;
        std::vector<LinkFrame::Frame> frames;
        // One byte over the cap fails on the header alone, before any body is fed.
        const QByteArray header = LinkFrame::header(1, LinkFrame::maxBody + 1);
        EXPECT_FALSE(reader.feed(header.constData(), header.size(), frames));
        EXPECT_TRUE(reader.failed());
        // A failed stream stays failed, whatever follows.
        const QByteArray next = LinkFrame::encode(0, "{}");
        EXPECT_FALSE(reader.feed(next.constData(), next.size(), frames));
        EXPECT_TRUE(frames.empty());
    }
}

TEST(LinkFrame, ATruncatedStreamLeavesItsLastFramePending)
{
    LinkFrame::Reader reader;
    std::vector<LinkFrame::Frame> frames;
    const QByteArray stream = LinkFrame::encode(0, "{}") + LinkFrame::encode(1, "abcdef").left(8);
    EXPECT_TRUE(reader.feed(stream.constData(), stream.size(), frames));
    EXPECT_EQ(frames.size(), 1u);
    // pending counts the header too: its 5 bytes plus "abc".
    EXPECT_EQ(reader.pending(), 8u);
}

}
}
