/*
 * Checks how raw bytes become HTTP requests, with no sockets involved. Each call of next() looks
 * at the front of a buffer and gives a parsed request, a refusal with its status, or a wish for
 * more bytes; a parsed request is taken out of the buffer, so repeated calls walk through
 * pipelined ones. Targets are also decoded by themselves through readTarget(), and stored fuzz
 * inputs are run again at the end.
 */
#include "mediaserver/HttpFraming.h"

#include "MediaServerFuzzTargets.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::HttpFraming;

namespace {

// What the first step of a buffer gives: the refusal status, 0 for a request, -1 for more bytes.
int outcome(QByteArray buffer)
{
    // next() changes the buffer it is given, which is why outcome() works on its own copy.
    const Step step = next(buffer);
    if (std::holds_alternative<NeedMore>(step))
        return -1;
    if (const auto* refused = std::get_if<Refused>(&step))
        return refused->status;
    return 0;
}

}

TEST(HttpFraming, HostileFramingIsRefusedNeverReadAsAnotherRequest)
{
    struct Case {
        const char* text;
        int expected;
    };
    // Two lengths that agree are accepted, while two that differ are refused, since they leave
    // open where the body ends. 4194305 is one more than 4 MiB (4194304) and is refused from the
    // head alone, without waiting for the body. Blank lines before a request are skipped.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", 0},
        {"GET / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: +5\r\n\r\nhello", 400},
        {"GET / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\nabcd", 0},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd", -1},
        {"GARBAGE\r\n\r\n", 400},
        {"\r\n\r\n", -1},
        {"\r\n\r\nGET / HTTP/1.1\r\n\r\n", 0},
        {"GET / HTTP/1.1\r\nHost: a", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(HttpFraming, PipelinedRequestsComeOneByOneWithTheirBodies)
{
    // The body is 3 bytes long, so the second request starts right after "xyz" with no separator.
    QByteArray buffer = "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyzGET /b?x=1&x=2&y HTTP/1.0\r\n\r\n";
    // std::get throws if the step is anything but a parsed request, which fails the test.
    auto first = std::get<Parsed>(next(buffer)).request;
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.body, "xyz");
    auto second = std::get<Parsed>(next(buffer)).request;
    EXPECT_EQ(second.path, "/b");
    EXPECT_EQ(second.version, "HTTP/1.0");
    // The last of two equal names wins, and a name without "=" gets an empty value.
    EXPECT_EQ(second.query.at("x"), "2");
    EXPECT_EQ(second.query.at("y"), "");
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(HttpFraming, ARequestWaitingForItsBodyTellsItsWholeSize)
{
    // The connection takes a body's room from this as soon as the head is read.
    const QByteArray head = "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
    for (QByteArray buffer : {head, head + "abcd"})
        EXPECT_EQ(std::get<NeedMore>(next(buffer)).whole, head.size() + 10) << buffer.toStdString();
    QByteArray partial = "POST / HTTP/1.1\r\nContent-Le";
    // Until the head is complete the size is unknown and reads 0.
    EXPECT_EQ(std::get<NeedMore>(next(partial)).whole, 0);
}

TEST(HttpFraming, TargetsAreDecodedOrKeptWholeWhenTheyAreNotUtf8)
{
    struct Case {
        const char* target;
        const char* path;
    };
    // Decoding does not resolve dots: the second path still holds "..", so whoever maps it to a
    // file has to deal with that. %FF is not valid UTF-8 and stays as written, and a full URL
    // loses its scheme, host and query.
    const Case cases[] = {
        {"/media/a%20b.mp3", "/media/a b.mp3"},
        {"/media/%2e%2e%2fetc", "/media/../etc"},
        {"/x%FF", "/x%FF"},
        {"http://host:1/description.xml?a=b", "/description.xml"},
        {"get", "get"},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        HttpFraming::readTarget(c.target, request);
        EXPECT_EQ(request.path, QString::fromUtf8(c.path)) << c.target;
    }
    QByteArray buffer = "get /a HTTP/1.1\r\n\r\n";
    // The method is turned into upper case, so handlers can compare it directly.
    EXPECT_EQ(std::get<Parsed>(next(buffer)).request.method, "GET");
}

TEST(HttpFraming, TheFuzzCorpusReplays)
{
    test::replayFuzzCorpus(FOLVIA_FUZZ_CORPUS, "http_request", fuzz::httpRequests);
}
