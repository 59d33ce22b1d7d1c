/*
 * Runs a real HttpServer on a loopback port and talks to it through plain blocking sockets. Most
 * tests send raw bytes with exchange(), which returns everything received until the server closes,
 * so the last request normally asks for the close. Limits are set per test so that one cap or
 * timeout acts while the others stay out of reach. Handlers run on other threads than the test, so
 * what they share with it is atomic or guarded by a mutex, and a blocked handler is used to hold a
 * request under way.
 */
#include "mediaserver/HttpServer.h"

#include "support/Fixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace folvia;

namespace {

// Reads until the server closes the connection (or 10 s pass with nothing arriving).
QByteArray readToEnd(QTcpSocket& socket)
{
    // What the socket holds already comes first: a socket with a bounded buffer that is full
    // waits for nothing more until it is read.
    QByteArray answer = socket.readAll();
    // The wait ends with false on a close as well as after 10 s of silence, so a server that fails
    // to close shows up as a slow test.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10'000))
        answer += socket.readAll();
    // Bytes can arrive together with the close and are still in the socket then.
    answer += socket.readAll();
    return answer;
}

// Sends `bytes` on a new loopback connection and reads until the server closes it.
QByteArray exchange(quint16 port, const QByteArray& bytes, const QHostAddress& from = {})
{
    QTcpSocket socket;
    // Binding to another loopback address makes the server see a different peer.
    if (!from.isNull())
        socket.bind(from);
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The text differs from an empty answer, so a test that expects nothing back can tell a closed
    // connection from one that was never made.
    if (!socket.waitForConnected(10'000))
        return "no connection";
    socket.write(bytes);
    socket.waitForBytesWritten(10'000);
    return readToEnd(socket);
}

// `count` requests for `path` in one piece, the last asking to close the connection.
QByteArray pipelined(int count, const QByteArray& path)
{
    QByteArray requests;
    // Starts at 1 because the last request is added separately: a count of 3 gives two plain
    // requests and one with the close.
    for (int i = 1; i < count; ++i)
        requests += "GET " + path + " HTTP/1.1\r\n\r\n";
    return requests + "GET " + path + " HTTP/1.1\r\nConnection: close\r\n\r\n";
}

HttpResponse echo(const HttpRequest& request)
{
    HttpResponse response;
    response.headers.emplace_back("Content-Type", "text/plain");
    // The body shows what was parsed: "GET /one" with "Host: h" gives "GET /one h". Without a Host
    // header it ends in a space, which later tests rely on when they look for "GET /one ".
    response.data = (request.method + " " + request.path + " " + request.host).toUtf8();
    return response;
}

}

TEST(HttpServer, PipelinedRequestsAreAnsweredInOrder)
{
    HttpServer server("Test/1", echo);
    // Port 0 asks the system for a free port, and start() returns the one it got.
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    // Both requests go out in one write, so the second is already there while the first is being
    // answered.
    const QByteArray answer =
        exchange(*port, "GET /one HTTP/1.1\r\nHost: h\r\n\r\nGET /two HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    const qsizetype one = answer.indexOf("GET /one h");
    const qsizetype two = answer.indexOf("GET /two h");
    ASSERT_GE(one, 0) << answer.toStdString();
    EXPECT_GT(two, one);
    EXPECT_TRUE(answer.contains("Server: Test/1\r\n"));
    EXPECT_TRUE(answer.contains("Connection: close\r\n"));
}

TEST(HttpServer, KeepAliveFollowsTheVersionAndTheConnectionHeader)
{
    HttpServer server("Test/1", echo);
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    // Each of these is answered with close, so the exchange ends with the first answer.
    for (const QByteArray& request : {QByteArray("GET /a\r\n\r\n"), QByteArray("GET /a HTTP/1.1\r\nConnection: Close\r\n\r\n"),
                                      QByteArray("GET /a HTTP/1.0\r\nConnection: keep-alive, x\r\n\r\n"),
                                      QByteArray("GET /a http/1.1\r\n\r\n")}) {
        // The first answer has to end the connection, so /b is never served. That covers a request
        // without a version, "Close" in any case, HTTP/1.0 even when it asks for keep-alive, and a
        // version in lower case.
        const QByteArray answer = exchange(*port, request + "GET /b HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(answer.contains("Connection: close")) << request.toStdString();
        EXPECT_FALSE(answer.contains("GET /b")) << request.toStdString();
    }
}

TEST(HttpServer, RefusedFramingIsAnsweredAndTheRestNeverRead)
{
    // Counts the calls from the handler's thread; a refused request must never get that far.
    std::atomic<int> handled{0};
    HttpServer server("Test/1", [&](const HttpRequest& request) {
        ++handled;
        return echo(request);
    });
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    // What follows the refused head looks like a request of its own. Once the framing is not
    // understood, the server cannot know where the body ends, so it must not read on.
    const QByteArray smuggled = "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "0\r\n\r\nGET /secret HTTP/1.1\r\n\r\n";
    const QByteArray answer = exchange(*port, smuggled);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 501 ")) << answer.toStdString();
    EXPECT_FALSE(answer.contains("/secret"));
    // A refusal ends its connection, so each case needs a new one.
    EXPECT_TRUE(exchange(*port, "POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n").startsWith("HTTP/1.1 400 "));
    EXPECT_TRUE(exchange(*port, "NONSENSE\r\n\r\n").startsWith("HTTP/1.1 400 "));
    EXPECT_EQ(handled, 0);
}

TEST(HttpServer, FileRangesStreamInPiecesAndHeadSendsNoBody)
{
    // Larger than a loopback socket takes at once, so the body is sent in several rounds.
    test::TempDir dir;
    // The odd 17 bytes keep the size from being a whole number of blocks.
    std::string content(6 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes, which divides no power of two, so a block that is
    // skipped, repeated or swapped changes the content.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 % 251);
    test::writeFile(dir / "song.bin", content);
    const QString path = QString::fromStdString((dir / "song.bin").string());
    HttpServer server("Test/1", [&](const HttpRequest& request) {
        if (request.path != QLatin1String("/x"))
            return echo(request);
        HttpResponse response;
        response.status = 206;
        // Offset 5 and a length 10 short of the file leave out 5 bytes at each end: 6291463 of
        // 6291473 bytes. An offset or length that is ignored would therefore show.
        response.file = HttpResponse::FileRange{path, 5, content.size() - 10};
        return response;
    });
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    // A request pipelined behind the file is answered after the file's last byte.
    const QByteArray answer = exchange(*port, "GET /x HTTP/1.1\r\n\r\nGET /after HTTP/1.1\r\nConnection: close\r\n\r\n");
    // The first blank line ends the head of the first answer; the body is then measured by length,
    // since its bytes may contain anything.
    const qsizetype bodyAt = answer.indexOf("\r\n\r\n") + 4;
    const qsizetype length = qsizetype(content.size() - 10);
    EXPECT_TRUE(answer.contains("Content-Length: " + QByteArray::number(length)));
    EXPECT_EQ(answer.mid(bodyAt, length), QByteArray::fromStdString(content.substr(5, content.size() - 10)));
    EXPECT_TRUE(answer.mid(bodyAt + length).startsWith("HTTP/1.1 200 ")) << answer.mid(bodyAt + length, 100).toStdString();
    EXPECT_TRUE(answer.right(100).contains("\r\n\r\nGET /after ")) << answer.right(100).toStdString();
    const QByteArray head = exchange(*port, "HEAD /x HTTP/1.1\r\nConnection: close\r\n\r\n");
    // The answer to HEAD ends with the blank line, so not one byte of the file was sent.
    EXPECT_TRUE(head.endsWith("\r\n\r\n"));
}

TEST(HttpServer, ConnectionsAreCappedAndIdleOnesClosed)
{
    HttpServer::Limits limits;
    limits.maxConnections = 2;
    // Short enough to close both unfinished requests soon, since nothing more is ever sent on
    // them.
    limits.idleTimeout = std::chrono::milliseconds(300);
    HttpServer server("Test/1", echo, limits);
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    QTcpSocket first, second, third;
    for (QTcpSocket* socket : {&first, &second}) {
        socket->connectToHost(QHostAddress::LocalHost, *port);
        ASSERT_TRUE(socket->waitForConnected(5000));
        // The head stops in the middle of a header name, so the request never becomes complete.
        socket->write("GET /partial HTTP/1.1\r\nHo");
        socket->waitForBytesWritten(5000);
    }
    // Both partial requests are given up on: the server closes them.
    for (QTcpSocket* socket : {&first, &second}) {
        // Waiting on a socket that is already closed only draws a warning from Qt, so the state is
        // checked first.
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForDisconnected(10'000);
        EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState);
    }
    // Both slots must have been given back, or this connection would find the cap of 2 reached.
    EXPECT_TRUE(exchange(*port, "GET /after HTTP/1.1\r\nConnection: close\r\n\r\n").contains("GET /after"));
}

TEST(HttpServer, ConnectionsBeyondTheCapAreClosedWhileEveryOneIsAnsweredAndStopClosesTheOpenOnes)
{
    HttpServer::Limits limits;
    limits.maxConnections = 1;
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are guarded by the mutex: the handler sets the first to say it has the request,
    // and the test sets the second to let it answer.
    bool entered = false, released = false;
    HttpServer server(
        "Test/1",
        [&](const HttpRequest& request) {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            // The wait gives up the mutex, so the test can take it while the handler stays parked
            // here.
            changed.wait(lock, [&] { return released; });
            return echo(request);
        },
        limits);
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    QTcpSocket kept;
    kept.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(kept.waitForConnected(5000));
    kept.write("GET /kept HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(kept.waitForBytesWritten(5000));
    {
        // The second connection may come only once the handler has the request. Before that the
        // first one would count as idle and could be closed to make room.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    // The one slot has a request under way, so there is no room to make.
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, *port);
    // The system completes the connection before the server looks at it, so connecting succeeds
    // even for one that is then closed.
    ASSERT_TRUE(refused.waitForConnected(5000));
    refused.write("GET /refused HTTP/1.1\r\n\r\n");
    refused.waitForDisconnected(10'000);
    EXPECT_FALSE(refused.readAll().contains("/refused"));
    {
        // Set under the mutex, so the handler cannot check the flag and go to sleep between the
        // change and the notification.
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(kept.waitForReadyRead(5000));
    EXPECT_TRUE(kept.readAll().contains("GET /kept"));
    server.stop();
    // The connection is kept alive after its answer, so it is stop() that has to close it.
    if (kept.state() == QAbstractSocket::ConnectedState)
        kept.waitForDisconnected(10'000);
    EXPECT_EQ(kept.state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(server.openConnections(), 0);
}

TEST(HttpServer, ARequestTricklingInIsClosedAtItsDeadlineFromTheFirstByte)
{
    HttpServer::Limits limits;
    limits.requestDeadline = std::chrono::milliseconds(400);
    // Far longer than the test, so that the request deadline is what closes the connection.
    limits.idleTimeout = std::chrono::milliseconds(60'000);
    HttpServer server("Test/1", echo, limits);
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    // One byte every tenth of a second: never idle, but the head would take twenty seconds.
    const QByteArray head = "GET /slow HTTP/1.1\r\nHost: h\r\nX-Pad: " + QByteArray(160, 'x') + "\r\n\r\n";
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(slow.waitForConnected(5000));
    qsizetype sent = 0;
    while (sent < head.size() && slow.state() == QAbstractSocket::ConnectedState) {
        slow.write(head.mid(sent++, 1));
        slow.flush();
        // This is both the pause between two bytes and the moment a close by the server is
        // noticed.
        slow.waitForDisconnected(100);
    }
    // The loop ended because the server closed, not because the head ran out: with a deadline of
    // 400 ms only a few bytes get through.
    EXPECT_LT(sent, head.size());
    EXPECT_FALSE(slow.readAll().contains("GET /slow"));
    EXPECT_TRUE(exchange(*port, "GET /after HTTP/1.1\r\nConnection: close\r\n\r\n").contains("GET /after"));
}

TEST(HttpServer, ConnectionsAreCappedPerPeerAndItsRefusalsLoggedOnce)
{
    test::LogCapture logs;
    HttpServer::Limits limits;
    // Eight slots with two per peer: the server still has room when the third connection comes, so
    // it is the peer's share that refuses it.
    limits.maxConnections = 8;
    limits.maxPerPeer = 2;
    // The held requests never finish, and a long deadline keeps them open for the whole test.
    limits.requestDeadline = std::chrono::milliseconds(60'000);
    HttpServer server("Test/1", echo, limits);
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    QTcpSocket held[2];
    for (QTcpSocket& socket : held) {
        socket.connectToHost(QHostAddress::LocalHost, *port);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write("GET /held HTTP/1.1\r\nHo");
        socket.waitForBytesWritten(5000);
    }
    // A client can be connected before the server has counted it, so wait until both are on its
    // books.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 2; }, 10'000));
    // The peer holding its share is refused, again and again; another peer is served.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exchange(*port, "GET /more HTTP/1.1\r\nConnection: close\r\n\r\n"), QByteArray()) << i;
    EXPECT_TRUE(exchange(*port, "GET /other HTTP/1.1\r\nConnection: close\r\n\r\n", QHostAddress("127.0.0.2")).contains("GET /other"));
    int refusals = 0;
    // Each matching line adds one. Three refusals of the same peer must leave a single warning, so
    // a peer that keeps trying cannot fill the log.
    for (const auto& line : logs.lines())
        refusals += line.type == QtWarningMsg && line.text.contains("Refused") && line.text.contains("127.0.0.1");
    EXPECT_EQ(refusals, 1);
    for (QTcpSocket& socket : held)
        EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
}

TEST(HttpServer, TheServerComesToRestAfterTheLastConnectionClosesAndAgainAfterTheNextVisit)
{
    HttpServer::Limits limits;
    limits.restAfter = std::chrono::milliseconds(200);
    limits.requestDeadline = std::chrono::milliseconds(400);  // a sweep every tenth of a second
    HttpServer server("Test/1", echo, limits);
    std::atomic<int> rests{0};
    // Set before start(), so that no rest can pass unnoticed.
    server.setOnRest([&] { ++rests; });
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    // The count has to equal the number of visits: the second visit must bring the server out of
    // its rest, and its end must bring exactly one more call.
    for (int visit = 1; visit <= 2; ++visit) {
        EXPECT_TRUE(exchange(*port, "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n").contains("GET /a"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return rests == visit; }, 10'000)) << visit;
    }
}

TEST(HttpServer, StoppingStopsEveryTimerOnItsOwnThread)
{
    // Static because a Qt message handler is a plain function pointer, and a lambda with captures
    // cannot be turned into one.
    static std::mutex mutex;
    static QStringList warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        std::lock_guard lock(mutex);
        if (type != QtDebugMsg)
            warnings << text;
    });
    {
        HttpServer server("Test/1", echo);
        const auto port = server.start(0, QHostAddress::LocalHost);
        ASSERT_TRUE(port);
        EXPECT_TRUE(exchange(*port, "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n").contains("GET /a"));
        server.stop();
    }
    // Put back after the block above, so that warnings from the server's destructor are caught
    // too.
    qInstallMessageHandler(previous);
    std::lock_guard lock(mutex);
    // Qt warns with a text naming the thread when a timer is stopped from a thread other than its
    // own.
    EXPECT_TRUE(warnings.filter("thread").isEmpty()) << warnings.join('\n').toStdString();
}

TEST(HttpServer, AnswersLargerThanTheSocketTakesArriveWholeAndInOrder)
{
    // Answers are written from the handler's thread as far as the socket takes them, and the rest
    // through the server's thread: a pipelined answer must neither overtake nor cut into the one
    // before it, however little of either the socket took at once.
    QByteArray big(12 * 1024 * 1024, '\0');
    // A pattern of 23 letters, "a" to "w", makes lost or displaced pieces visible in the
    // comparison.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 23);
    HttpServer server("Test/1", [&](const HttpRequest& request) {
        if (request.path != QLatin1String("/big"))
            return echo(request);
        HttpResponse response;
        response.data = big;
        return response;
    });
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    // Large and small answers alternate, so a small one that overtakes, or cuts into the large one
    // before it, breaks the walk below.
    const QByteArray answer = exchange(*port, "GET /big HTTP/1.1\r\n\r\nGET /one HTTP/1.1\r\n\r\nGET /big HTTP/1.1\r\n\r\n"
                                              "GET /two HTTP/1.1\r\nConnection: close\r\n\r\n");
    // The start of the next answer. It moves on by the declared length, so each answer must begin
    // exactly where the one before it ended.
    qsizetype at = 0;
    for (const QByteArray& expected : {big, QByteArray("GET /one "), big, QByteArray("GET /two ")}) {
        ASSERT_TRUE(answer.mid(at).startsWith("HTTP/1.1 200 ")) << answer.mid(at, 100).toStdString();
        const qsizetype body = answer.indexOf("\r\n\r\n", at) + 4;
        // 16 is the length of "Content-Length: "; the search starts at this answer, so it cannot
        // find the header of an earlier one.
        const qsizetype lengthAt = answer.indexOf("Content-Length: ", at) + 16;
        const qsizetype length = answer.mid(lengthAt, answer.indexOf("\r\n", lengthAt) - lengthAt).toLongLong();
        EXPECT_TRUE(answer.mid(body, length).startsWith(expected)) << answer.mid(body, 40).toStdString();
        // The prefix check would let extra bytes through, so large bodies are compared whole, and
        // as a bool, so that a failure does not print 12 MiB.
        if (expected.size() == big.size()) {
            EXPECT_TRUE(answer.mid(body, length) == big);
        }
        at = body + length;
    }
    // Nothing may follow the last answer.
    EXPECT_EQ(at, answer.size());
}

TEST(HttpServer, QuickAnswersGoOutInOrderWithThePoolsAndNeverReachTheHandler)
{
    // The quick handler answers on the server's thread, the handler on the pool: pipelined, the
    // two kinds must keep their order and arrive whole, also when larger than the socket takes.
    QByteArray big(12 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 23);
    // Guards the list below, which is filled on the pool's threads and read by the test at the
    // end.
    std::mutex lock;
    std::vector<QString> handled;
    HttpServer server("Test/1", [&](const HttpRequest& request) {
        std::lock_guard guard(lock);
        handled.push_back(request.path);
        return echo(request);
    });
    server.setQuickHandler([&](const HttpRequest& request) -> std::optional<HttpResponse> {
        // Returning nullopt passes the request on to the ordinary handler.
        if (!request.path.startsWith(QLatin1String("/quick")))
            return std::nullopt;
        HttpResponse response = echo(request);
        if (request.path == QLatin1String("/quick/big"))
            response.data = big;
        return response;
    });
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    const QByteArray answer = exchange(*port, "GET /quick/big HTTP/1.1\r\n\r\nGET /one HTTP/1.1\r\n\r\n"
                                              "HEAD /quick/small HTTP/1.1\r\n\r\nGET /quick/small HTTP/1.1\r\n\r\n"
                                              "GET /quick/big HTTP/1.1\r\n\r\nGET /two HTTP/1.1\r\nConnection: close\r\n\r\n");
    struct Expected {
        QByteArray body;
        // The exact body length, or -1 where it is enough that some length is declared.
        qsizetype length;
    };
    const QByteArray small("GET /quick/small ");
    qsizetype at = 0;
    for (const auto& [expected, length] : std::vector<Expected>{{big, big.size()},
                                                                {"GET /one ", -1},
                                                                {"", -1},  // HEAD: the length, no body
                                                                {small, -1},
                                                                {big, big.size()},
                                                                {"GET /two ", -1}}) {
        ASSERT_TRUE(answer.mid(at).startsWith("HTTP/1.1 200 ")) << answer.mid(at, 100).toStdString();
        const qsizetype body = answer.indexOf("\r\n\r\n", at) + 4;
        EXPECT_TRUE(answer.mid(at, body - at).contains("Server: Test/1\r\n"));
        const qsizetype lengthAt = answer.indexOf("Content-Length: ", at) + 16;
        const qsizetype declared = answer.mid(lengthAt, answer.indexOf("\r\n", lengthAt) - lengthAt).toLongLong();
        if (length >= 0)
            EXPECT_EQ(declared, length);
        EXPECT_GT(declared, 0);
        // The answer to HEAD declares the length a body would have but sends none, so the next
        // answer starts right after its head.
        const qsizetype sent = expected.isEmpty() ? 0 : declared;
        EXPECT_TRUE(answer.mid(body, sent).startsWith(expected)) << answer.mid(body, 40).toStdString();
        if (expected.size() == big.size()) {
            EXPECT_TRUE(answer.mid(body, sent) == big);
        }
        at = body + sent;
    }
    EXPECT_EQ(at, answer.size());
    std::lock_guard guard(lock);
    // Just the two requests the quick handler declined got here, in the order they were sent.
    EXPECT_EQ(handled, (std::vector<QString>{"/one", "/two"}));
}

TEST(HttpServer, AnAnswerForAConnectionClosedMeanwhileNeverReachesAnother)
{
    // The descriptor of a connection the peer closed while its answer was being made goes back
    // to the system and is soon another connection's: the late answer must go nowhere.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false;
    std::atomic<int> strays{0};  // requests the test never sent (a late answer written the wrong way)
    HttpServer server("Test/1", [&](const HttpRequest& request) {
        if (request.path != QLatin1String("/slow")) {
            // Adds one for any path other than the two this test sends.
            strays += request.path != QLatin1String("/after");
            return echo(request);
        }
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        HttpResponse response;
        response.data = "LATE ANSWER";
        return response;
    });
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    {
        QTcpSocket gone;
        gone.connectToHost(QHostAddress::LocalHost, *port);
        ASSERT_TRUE(gone.waitForConnected(5000));
        gone.write("GET /slow HTTP/1.1\r\n\r\n");
        gone.waitForBytesWritten(5000);
        std::unique_lock lock(mutex);
        // The request has to be in the handler's hands before the connection goes away, or there
        // would be no late answer to misplace.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
        lock.unlock();
        // Closes at once, without the orderly shutdown a normal close would go through.
        gone.abort();
    }
    // The server drops the connection while the handler is still blocked, so the answer will come
    // for something that no longer exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 10'000));
    // The next connections take the descriptors just freed.
    QTcpSocket next[4];
    for (QTcpSocket& socket : next) {
        socket.connectToHost(QHostAddress::LocalHost, *port);
        ASSERT_TRUE(socket.waitForConnected(5000));
    }
    // All four must be accepted before the handler is released, so the old descriptor is in use
    // again when the late answer comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 4; }, 10'000));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    for (QTcpSocket& socket : next) {
        socket.write("GET /after HTTP/1.1\r\nConnection: close\r\n\r\n");
        const QByteArray answer = readToEnd(socket);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.toStdString();
        // A late answer sent to this connection would add a second status line.
        EXPECT_EQ(answer.count("HTTP/1.1 "), 1) << answer.toStdString();
        EXPECT_TRUE(answer.contains("GET /after")) << answer.toStdString();
        EXPECT_FALSE(answer.contains("LATE ANSWER")) << answer.toStdString();
    }
    EXPECT_EQ(strays, 0);
}

TEST(HttpServer, AFloodOfPipelinedRequestsIsAnsweredOneAfterAnother)
{
    // Answered on the server's thread, each answer is finished at once: the next must not be
    // answered from inside the one before, or ten thousand of them overflow the stack.
    HttpServer server("Test/1", echo);
    // Answers every request, so none of them goes through the pool.
    server.setQuickHandler([](const HttpRequest& request) -> std::optional<HttpResponse> { return echo(request); });
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    constexpr int count = 10'000;
    // Ten thousand requests in one piece: the server finds the next one already buffered each time
    // it finishes an answer.
    const QByteArray answer = exchange(*port, pipelined(count, "/tiny"));
    EXPECT_EQ(answer.count("HTTP/1.1 200 OK\r\n"), count);
    EXPECT_TRUE(answer.right(100).contains("Connection: close\r\n\r\nGET /tiny ")) << answer.right(200).toStdString();
}

TEST(HttpServer, AnswersWaitWhileTheirPeersDoNotTakeThemAndGoOnWhenTheyDo)
{
    // Each peer pipelines many requests for large answers and reads nothing until the server
    // holds its bound unsent; the handler notes what was unsent whenever it is asked, which
    // must stay within the bound (plus the answers that were on their way when it was reached).
    // A peer that reads its answers is served meanwhile, and every answer arrives in the end.
    constexpr qint64 answerSize = 64 * 1024;
    struct Case {
        const char* name;
        int peers;
        int requests;
        qint64 maxUnsent;
        qint64 maxUnsentInAll;
        // In the first case 512 KiB plus one answer of 64 KiB, or 576 KiB; in the second 512 KiB
        // plus one answer for each of three peers, or 704 KiB.
        qint64 bound;  // of what the handler sees unsent
    };
    // Each case leaves the other limit at 64 MiB, more than its requests ask for: 1000 answers
    // make 62.5 MiB, and three times 300 make 56.25 MiB. So only the limit under test can hold the
    // answers back.
    for (const Case& c : {Case{"one connection", 1, 1'000, 512 * 1024, 64 * 1024 * 1024, 512 * 1024 + answerSize},
                          Case{"all connections", 3, 300, 64 * 1024 * 1024, 512 * 1024, 512 * 1024 + 3 * answerSize}}) {
        SCOPED_TRACE(c.name);
        HttpServer::Limits limits;
        limits.maxUnsent = c.maxUnsent;
        limits.maxUnsentInAll = c.maxUnsentInAll;
        // The handler needs the server it is passed to, which does not exist yet at that point.
        // The pointer is filled in after construction and before start(), so no request can find
        // it null.
        std::atomic<HttpServer*> self{nullptr};
        std::atomic<qint64> mostSeen{0};
        HttpServer server(
            "Test/1",
            [&](const HttpRequest& request) {
                if (request.path != QLatin1String("/big"))
                    return echo(request);
                const qint64 seen = self.load()->unsentBytes();
                // Raises the maximum without a lock. When another thread gets in between, the
                // failed exchange loads its value into `most` and the comparison is made again.
                for (qint64 most = mostSeen; seen > most && !mostSeen.compare_exchange_weak(most, seen);) {
                }
                HttpResponse response;
                response.data = QByteArray(answerSize, 'x');
                return response;
            },
            limits);
        self = &server;
        const auto port = server.start(0, QHostAddress::LocalHost);
        ASSERT_TRUE(port);
        std::vector<std::unique_ptr<QTcpSocket>> peers;
        for (int i = 0; i < c.peers; ++i) {
            auto& socket = peers.emplace_back(std::make_unique<QTcpSocket>());
            socket->setReadBufferSize(64 * 1024);  // or the socket reads everything while the test waits
            socket->connectToHost(QHostAddress::LocalHost, *port);
            ASSERT_TRUE(socket->waitForConnected(5000));
            socket->write(pipelined(c.requests, "/big"));
            ASSERT_TRUE(socket->waitForBytesWritten(5000));
        }
        // The smaller of the two limits is the one in force, 512 KiB in both cases. Reaching it
        // shows that the server really was held back.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.unsentBytes() >= std::min(c.maxUnsent, c.maxUnsentInAll); }, 30'000))
            << server.unsentBytes();
        EXPECT_TRUE(exchange(*port, "GET /reader HTTP/1.1\r\nConnection: close\r\n\r\n").contains("GET /reader"));
        // The bodies consist of "x" alone, so counting status lines counts answers. The peers are
        // read one after another, and the server must pick up each one again as room appears.
        for (auto& socket : peers)
            EXPECT_EQ(readToEnd(*socket).count("HTTP/1.1 200 OK\r\n"), c.requests);
        EXPECT_LE(mostSeen.load(), c.bound);
        // All that was added to the count must be taken off again, or the server would slowly lose
        // room for further answers.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.unsentBytes() == 0; }, 10'000));
    }
}

TEST(HttpServer, ConnectionsThatAskNothingMakeRoomForANewcomer)
{
    // Every slot is taken by connections with no request under way, some silent and some
    // trickling a head: a newcomer is served, and the connection that waited longest makes room.
    for (const QByteArray& held : {QByteArray(), QByteArray("GET /partial HTTP/1.1\r\nHo")}) {
        SCOPED_TRACE(held.toStdString());
        HttpServer::Limits limits;
        limits.maxConnections = 4;
        // As high as the cap, so that one address can take every slot.
        limits.maxPerPeer = 4;
        limits.requestDeadline = std::chrono::milliseconds(60'000);
        HttpServer server("Test/1", echo, limits);
        const auto port = server.start(0, QHostAddress::LocalHost);
        ASSERT_TRUE(port);
        QTcpSocket holders[4];
        for (QTcpSocket& socket : holders) {
            socket.connectToHost(QHostAddress::LocalHost, *port);
            ASSERT_TRUE(socket.waitForConnected(5000));
            // The pointer difference is the index, so this waits for 1, 2, 3 and then 4
            // connections. Accepting them one by one makes holders[0] the one that has waited
            // longest.
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 1 + (&socket - holders); }, 10'000));
            if (!held.isEmpty()) {
                socket.write(held);
                socket.waitForBytesWritten(5000);
            }
        }
        // Comes from another address, since the holders' peer has used up its whole share.
        EXPECT_TRUE(exchange(*port, "GET /new HTTP/1.1\r\nConnection: close\r\n\r\n", QHostAddress("127.0.0.2")).contains("GET /new"));
        if (holders[0].state() == QAbstractSocket::ConnectedState)
            holders[0].waitForDisconnected(10'000);
        EXPECT_EQ(holders[0].state(), QAbstractSocket::UnconnectedState);
        // One newcomer costs one connection: the other three must stay open.
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(holders[i].state(), QAbstractSocket::ConnectedState) << i;
    }
}

TEST(HttpServer, AConnectionThatAsksNothingIsClosedAtTheDeadlineOfItsFirstRequest)
{
    HttpServer::Limits limits;
    limits.requestDeadline = std::chrono::milliseconds(300);
    // The idle timeout is out of reach, so the close must come from the deadline, which therefore
    // has to run from the connection itself and not from a first byte.
    limits.idleTimeout = std::chrono::milliseconds(60'000);
    HttpServer server("Test/1", echo, limits);
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(silent.waitForConnected(5000));
    silent.waitForDisconnected(10'000);
    EXPECT_EQ(silent.state(), QAbstractSocket::UnconnectedState);
    // The server's own count has to drop as well, or closed connections would go on using up
    // slots.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 10'000));
}

TEST(HttpServer, BodiesUnderWayTogetherStayUnderTheCapAndTheExcessIsRefused)
{
    // Each connection sends the head of a large body and all of it but its last byte. The body's
    // room is taken when its head arrives: three fit under the cap, the others are refused, a
    // small request is still answered, and a finished body gives its room back.
    constexpr qint64 cap = 1024 * 1024;
    // With its head of 49 bytes each request takes 300049 bytes. Three make 900147, under the cap
    // of 1048576; a fourth would make 1200196.
    constexpr int bodySize = 300'000;
    HttpServer::Limits limits;
    limits.maxBufferedInAll = cap;
    // All connections come from one address, so its share is raised to keep the peer cap out of
    // the test.
    limits.maxPerPeer = 16;
    HttpServer server(
        "Test/1",
        [](const HttpRequest& request) {
            HttpResponse response;
            response.data = request.method.toUtf8() + " " + QByteArray::number(request.body.size());
            return response;
        },
        limits);
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    const QByteArray head = "POST /upload HTTP/1.1\r\nContent-Length: " + QByteArray::number(bodySize) + "\r\n\r\n";
    const QByteArray body(bodySize, 'b');
    std::vector<std::unique_ptr<QTcpSocket>> taken;
    int refused = 0;
    for (int i = 0; i < 6; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, *port);
        ASSERT_TRUE(socket->waitForConnected(5000));
        // Without the last byte the request never completes, so its room stays taken.
        socket->write(head + body.chopped(1));
        // The total the server must report if this request is taken as well: 300049 for the first,
        // 600098 for the second.
        const qint64 expected = qint64(taken.size() + 1) * (head.size() + bodySize);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Either the count rises to the expected total, or the request was refused, seen
                // as an answer or as a close.
                return server.bufferedBytes() >= expected || socket->bytesAvailable() > 0 || socket->state() != QAbstractSocket::ConnectedState;
            },
            10'000))
            << i;
        EXPECT_LE(server.bufferedBytes(), cap);
        if (server.bufferedBytes() >= expected) {
            // Kept in the list, because destroying the socket would close the connection and give
            // its room back.
            taken.push_back(std::move(socket));
            continue;
        }
        ++refused;
        // The refusal may be cut off by the close, as the rest of the body was never read.
        const QByteArray answer = readToEnd(*socket);
        EXPECT_TRUE(answer.isEmpty() || answer.startsWith("HTTP/1.1 503 ")) << answer.toStdString();
    }
    EXPECT_EQ(taken.size(), 3u);
    EXPECT_EQ(refused, 3);
    EXPECT_TRUE(exchange(*port, "GET /small HTTP/1.1\r\nConnection: close\r\n\r\n").contains("GET 0"));
    // The missing byte completes the first body, which is then handled and gives its room back.
    taken.front()->write("b");
    ASSERT_TRUE(QTest::qWaitFor([&] { return taken.front()->bytesAvailable() > 0; }, 10'000));
    EXPECT_TRUE(taken.front()->readAll().contains("POST " + QByteArray::number(bodySize)));
    const QByteArray last = "POST /upload HTTP/1.1\r\nConnection: close\r\nContent-Length: " + QByteArray::number(bodySize) + "\r\n\r\n";
    // Two unfinished requests still hold 600098 bytes. This one needs 300068 with its longer head,
    // so it fits only because the first request's room was released.
    EXPECT_TRUE(exchange(*port, last + body).contains("POST " + QByteArray::number(bodySize)));
}
