/*
 * Feeds bytes written out in the tests straight into a SonosHttpReader, with no socket or event
 * loop, and checks what it makes of them. A reader is built with a size limit, fed, told if the
 * peer closed, and only then asked for its state, status, body or headers. The main test drives a
 * table of answers through that sequence twice, in one piece and byte by byte, using a new reader
 * for each pass. Two smaller tests cover header lookup and the replay of a fuzz corpus.
 */
#include "sharing/SonosHttpReader.h"

#include "SharingFuzzTargets.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

namespace folvia {
namespace {

using State = SonosHttpReader::State;

// Turns a state into a word, so that a failed comparison prints "tooLarge" instead of a bare enum
// number.
const char* name(State state)
{
    switch (state) {
    case State::reading: return "reading";
    case State::done: return "done";
    case State::tooLarge: return "tooLarge";
    case State::unreadable: return "unreadable";
    }
    // Reached only by a value outside the four enumerators. With no default label, a compiler that
    // warns about switches can point out a state added later.
    return "?";
}

// One answer and what must come of it. The rows are filled by position, so reordering these fields
// would change what the rows mean. The limit goes to the reader's constructor, and peerCloses adds
// a call to closed() after the last byte.
struct Case {
    const char* what;
    QByteArray bytes;
    qint64 limit = 100;
    bool peerCloses = false;
    State state = State::done;
    int status = 200;
    QByteArray body;
};

// Every answer is read the same whether its bytes come at once or one at a time.
TEST(SonosHttpReader, readsEachFramingAndRefusesWhatPassesItsCaps)
{
    // Holds the status line alone: each row adds its own headers and the empty line that ends the
    // head.
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunkedHead = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // The limit of 100 is passed by the smallest step where possible: a declared length of 101, or
    // a chunk size of 65, which is hexadecimal for 101. The small chunks are 6 bytes each, so 17
    // make 102 bytes though they carry only 17 of body. The 700 interim answers are 25 bytes each,
    // 17,500 together, so the head's cap must count across them and not start afresh with each.
    const std::vector<Case> cases = {
        {"length", ok + "Content-Length: 5\r\n\r\nhello", 100, false, State::done, 200, "hello"},
        {"bytes past the length are left", ok + "Content-Length: 2\r\n\r\nhello", 100, false, State::done, 200, "he"},
        {"empty body", ok + "Content-Length: 0\r\n\r\n", 100, false, State::done, 200, ""},
        {"no length, until the peer closes", ok + "\r\nhello", 100, true, State::done, 200, "hello"},
        {"no length, still open", ok + "\r\nhello", 100, false, State::reading, 200, "hello"},
        {"chunks, extensions and trailers", chunkedHead + "3;x=y\r\nhel\r\n2 \r\nlo\r\n0\r\nA: b\r\n\r\n", 100, false,
         State::done, 200, "hello"},
        {"chunked in any letter case", ok + "transfer-encoding: Chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", 100, false,
         State::done, 200, "x"},
        {"a redirect is an answer like any other", "HTTP/1.1 307 X\r\nLocation: http://10.0.0.9/\r\nContent-Length: 0\r\n\r\n",
         100, false, State::done, 307, ""},
        {"an interim answer first", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 1\r\n\r\nx", 100, false,
         State::done, 200, "x"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 100, false, State::done, 204, ""},

        // Past the cap: the framing bytes count, and a declared size is refused before its bytes.
        {"length past the cap", ok + "Content-Length: 101\r\n\r\n", 100, false, State::tooLarge, 200, ""},
        {"no length past the cap", ok + "\r\n" + QByteArray(101, 'x'), 100, false, State::tooLarge, 200, ""},
        {"a chunk past the cap", chunkedHead + "65\r\n", 100, false, State::tooLarge, 200, ""},
        {"a chunk size too long to be one", chunkedHead + "1000000000000000\r\n", 100, false, State::unreadable, 200, ""},
        {"small chunks past the cap with their framing", chunkedHead + QByteArray("1\r\nx\r\n").repeated(17), 100, false,
         State::tooLarge, 200, ""},
        {"a head past its cap", ok + "X: " + QByteArray(SonosHttpReader::maxHead, 'x'), 100, false, State::tooLarge, 200, ""},
        {"interim answers past the head's cap", QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(700), 100, false,
         State::tooLarge, 200, ""},
        {"a chunk line past its cap", chunkedHead + "1;" + QByteArray(SonosHttpReader::maxChunkLine + 1, 'x'), 1'000'000,
         false, State::unreadable, 200, ""},

        // Framing that can't be read, or that would let one answer hide another.
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", 100, false, State::unreadable, 0, ""},
        {"a folded header", ok + "A: b\r\n c\r\nContent-Length: 0\r\n\r\n", 100, false, State::unreadable, 200, ""},
        {"a space before the colon", ok + "Content-Length : 0\r\n\r\n", 100, false, State::unreadable, 200, ""},
        {"two lengths", ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nxx", 100, false, State::unreadable, 200, ""},
        {"a length that isn't a number", ok + "Content-Length: -1\r\n\r\n", 100, false, State::unreadable, 200, ""},
        {"another transfer coding", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n", 100, false, State::unreadable, 200,
         ""},
        {"a chunk not ended by CR LF", chunkedHead + "1\r\nxy\r\n", 100, false, State::unreadable, 200, ""},
        {"a chunk size that isn't hexadecimal", chunkedHead + "g\r\n", 100, false, State::unreadable, 200, ""},
        {"cut short", ok + "Content-Length: 5\r\n\r\nhel", 100, true, State::unreadable, 200, ""},
        {"chunks cut short", chunkedHead + "5\r\nhel", 100, true, State::unreadable, 200, ""},
        {"switching protocols", "HTTP/1.1 101 Switching\r\n\r\n", 100, false, State::unreadable, 0, ""},
    };
    for (const Case& c : cases)
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byteByByte ? ", a byte at a time" : ", at once"));
            SonosHttpReader reader(c.limit);
            // Feeding single bytes puts a break at every possible place, such as between CR and LF
            // or inside a chunk size. The loop stops once the state is settled: with a length of
            // 2, "llo" is never fed here, while the single call below hands it over with the rest.
            if (byteByByte)
                for (qsizetype i = 0; i < c.bytes.size() && reader.state() == State::reading; ++i)
                    reader.feed(QByteArrayView(c.bytes).sliced(i, 1));
            else
                reader.feed(c.bytes);
            // Closing comes after the bytes because it decides what they amount to: "hello"
            // without a length becomes done, but "hel" of a promised 5 becomes unreadable.
            if (c.peerCloses)
                reader.closed();
            EXPECT_STREQ(name(reader.state()), name(c.state));
            // Status and body are compared only for an answer that is finished or still arriving.
            // In the rows that expect a refusal, the status column is not checked.
            if (c.state == State::done || c.state == State::reading) {
                EXPECT_EQ(reader.status(), c.status);
                EXPECT_EQ(reader.body(), c.body);
            }
            // Sixteen of the small chunks fit in 96 bytes before the seventeenth passes the limit,
            // so this also requires that body already read isn't handed out.
            if (c.state == State::tooLarge) {
                EXPECT_TRUE(reader.body().isEmpty());
            }
        }
}

// The name is sent in capitals and found in lower case, and the spaces around the value are gone.
// A header that wasn't sent gives a result that tests false, and an HTTP/1.0 answer is read too.
TEST(SonosHttpReader, readsHeadersByTheirLowerCaseName)
{
    SonosHttpReader reader(100);
    reader.feed("HTTP/1.0 302 Found\r\nLOCATION:  http://10.0.0.5/x \r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(reader.state(), State::done);
    EXPECT_EQ(reader.status(), 302);
    EXPECT_EQ(reader.header("location"), QByteArray("http://10.0.0.5/x"));
    EXPECT_FALSE(reader.header("server"));
}

// Runs the fuzz target as an ordinary test. Nothing is expected here directly, so what counts as a
// failure is up to the target and the replay.
TEST(SonosHttpReader, TheFuzzCorpusReplays)
{
    test::replayFuzzCorpus(FOLVIA_FUZZ_CORPUS, "sonos_answer", fuzz::sonosAnswers);
}

}
}
