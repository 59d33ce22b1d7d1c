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

// Sends `bytes` on a new loopback connection and reads until the server closes it (or 10 s
// pass with nothing arriving).
QByteArray exchange(quint16 port, const QByteArray& bytes, const QHostAddress& from = {})
{
    QTcpSocket socket;
    if (!from.isNull())
        socket.bind(from);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10'000))
        return "no connection";
    socket.write(bytes);
    socket.waitForBytesWritten(10'000);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10'000))
        answer += socket.readAll();
    answer += socket.readAll();
    return answer;
}

HttpResponse echo(const HttpRequest& request)
{
    HttpResponse response;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.data = (request.method + " " + request.path + " " + request.host).toUtf8();
    return response;
}

}

TEST(HttpServer, PipelinedRequestsAreAnsweredInOrder)
{
    HttpServer server("Test/1", echo);
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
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
        const QByteArray answer = exchange(*port, request + "GET /b HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(answer.contains("Connection: close")) << request.toStdString();
        EXPECT_FALSE(answer.contains("GET /b")) << request.toStdString();
    }
}

TEST(HttpServer, RefusedFramingIsAnsweredAndTheRestNeverRead)
{
    std::atomic<int> handled{0};
    HttpServer server("Test/1", [&](const HttpRequest& request) {
        ++handled;
        return echo(request);
    });
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    const QByteArray smuggled = "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "0\r\n\r\nGET /secret HTTP/1.1\r\n\r\n";
    const QByteArray answer = exchange(*port, smuggled);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 501 ")) << answer.toStdString();
    EXPECT_FALSE(answer.contains("/secret"));
    EXPECT_TRUE(exchange(*port, "POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n").startsWith("HTTP/1.1 400 "));
    EXPECT_TRUE(exchange(*port, "NONSENSE\r\n\r\n").startsWith("HTTP/1.1 400 "));
    EXPECT_EQ(handled, 0);
}

TEST(HttpServer, FileRangesStreamInPiecesAndHeadSendsNoBody)
{
    // Larger than a loopback socket takes at once, so the body is sent in several rounds.
    test::TempDir dir;
    std::string content(6 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 % 251);
    test::writeFile(dir / "song.bin", content);
    const QString path = QString::fromStdString((dir / "song.bin").string());
    HttpServer server("Test/1", [&](const HttpRequest& request) {
        if (request.path != QLatin1String("/x"))
            return echo(request);
        HttpResponse response;
        response.status = 206;
        response.file = HttpResponse::FileRange{path, 5, content.size() - 10};
        return response;
    });
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    // A request pipelined behind the file is answered after the file's last byte.
    const QByteArray answer = exchange(*port, "GET /x HTTP/1.1\r\n\r\nGET /after HTTP/1.1\r\nConnection: close\r\n\r\n");
    const qsizetype bodyAt = answer.indexOf("\r\n\r\n") + 4;
    const qsizetype length = qsizetype(content.size() - 10);
    EXPECT_TRUE(answer.contains("Content-Length: " + QByteArray::number(length)));
    EXPECT_EQ(answer.mid(bodyAt, length), QByteArray::fromStdString(content.substr(5, content.size() - 10)));
    EXPECT_TRUE(answer.mid(bodyAt + length).startsWith("HTTP/1.1 200 ")) << answer.mid(bodyAt + length, 100).toStdString();
    EXPECT_TRUE(answer.right(100).contains("\r\n\r\nGET /after ")) << answer.right(100).toStdString();
    const QByteArray head = exchange(*port, "HEAD /x HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(head.endsWith("\r\n\r\n"));
}

TEST(HttpServer, ConnectionsAreCappedAndIdleOnesClosed)
{
    HttpServer::Limits limits;
    limits.maxConnections = 2;
    limits.idleTimeout = std::chrono::milliseconds(300);
    HttpServer server("Test/1", echo, limits);
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    QTcpSocket first, second, third;
    for (QTcpSocket* socket : {&first, &second}) {
        socket->connectToHost(QHostAddress::LocalHost, *port);
        ASSERT_TRUE(socket->waitForConnected(5000));
        socket->write("GET /partial HTTP/1.1\r\nHo");
        socket->waitForBytesWritten(5000);
    }
    // Both partial requests are given up on: the server closes them.
    for (QTcpSocket* socket : {&first, &second}) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForDisconnected(10'000);
        EXPECT_EQ(socket->state(), QAbstractSocket::UnconnectedState);
    }
    EXPECT_TRUE(exchange(*port, "GET /after HTTP/1.1\r\nConnection: close\r\n\r\n").contains("GET /after"));
}

TEST(HttpServer, ConnectionsBeyondTheCapAreClosedAndStopClosesTheOpenOnes)
{
    HttpServer::Limits limits;
    limits.maxConnections = 1;
    HttpServer server("Test/1", echo, limits);
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    QTcpSocket kept;
    kept.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(kept.waitForConnected(5000));
    kept.write("GET /kept HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(kept.waitForReadyRead(5000));
    kept.readAll();
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(refused.waitForConnected(5000));
    refused.write("GET /refused HTTP/1.1\r\n\r\n");
    refused.waitForDisconnected(10'000);
    EXPECT_FALSE(refused.readAll().contains("/refused"));
    server.stop();
    if (kept.state() == QAbstractSocket::ConnectedState)
        kept.waitForDisconnected(10'000);
    EXPECT_EQ(kept.state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(server.openConnections(), 0);
}

TEST(HttpServer, ARequestTricklingInIsClosedAtItsDeadlineFromTheFirstByte)
{
    HttpServer::Limits limits;
    limits.requestDeadline = std::chrono::milliseconds(400);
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
        slow.waitForDisconnected(100);
    }
    EXPECT_LT(sent, head.size());
    EXPECT_FALSE(slow.readAll().contains("GET /slow"));
    EXPECT_TRUE(exchange(*port, "GET /after HTTP/1.1\r\nConnection: close\r\n\r\n").contains("GET /after"));
}

TEST(HttpServer, ConnectionsAreCappedPerPeerAndItsRefusalsLoggedOnce)
{
    test::LogCapture logs;
    HttpServer::Limits limits;
    limits.maxConnections = 8;
    limits.maxPerPeer = 2;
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 2; }, 10'000));
    // The peer holding its share is refused, again and again; another peer is served.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exchange(*port, "GET /more HTTP/1.1\r\nConnection: close\r\n\r\n"), QByteArray()) << i;
    EXPECT_TRUE(exchange(*port, "GET /other HTTP/1.1\r\nConnection: close\r\n\r\n", QHostAddress("127.0.0.2")).contains("GET /other"));
    int refusals = 0;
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
    server.setOnRest([&] { ++rests; });
    const auto port = server.start(0, QHostAddress::LocalHost);
    ASSERT_TRUE(port);
    for (int visit = 1; visit <= 2; ++visit) {
        EXPECT_TRUE(exchange(*port, "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n").contains("GET /a"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return rests == visit; }, 10'000)) << visit;
    }
}

TEST(HttpServer, StoppingStopsEveryTimerOnItsOwnThread)
{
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
    qInstallMessageHandler(previous);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(warnings.filter("thread").isEmpty()) << warnings.join('\n').toStdString();
}

TEST(HttpServer, AnswersLargerThanTheSocketTakesArriveWholeAndInOrder)
{
    // Answers are written from the handler's thread as far as the socket takes them, and the rest
    // through the server's thread: a pipelined answer must neither overtake nor cut into the one
    // before it, however little of either the socket took at once.
    QByteArray big(12 * 1024 * 1024, '\0');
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
    const QByteArray answer = exchange(*port, "GET /big HTTP/1.1\r\n\r\nGET /one HTTP/1.1\r\n\r\nGET /big HTTP/1.1\r\n\r\n"
                                              "GET /two HTTP/1.1\r\nConnection: close\r\n\r\n");
    qsizetype at = 0;
    for (const QByteArray& expected : {big, QByteArray("GET /one "), big, QByteArray("GET /two ")}) {
        ASSERT_TRUE(answer.mid(at).startsWith("HTTP/1.1 200 ")) << answer.mid(at, 100).toStdString();
        const qsizetype body = answer.indexOf("\r\n\r\n", at) + 4;
        const qsizetype lengthAt = answer.indexOf("Content-Length: ", at) + 16;
        const qsizetype length = answer.mid(lengthAt, answer.indexOf("\r\n", lengthAt) - lengthAt).toLongLong();
        EXPECT_TRUE(answer.mid(body, length).startsWith(expected)) << answer.mid(body, 40).toStdString();
        if (expected.size() == big.size()) {
            EXPECT_TRUE(answer.mid(body, length) == big);
        }
        at = body + length;
    }
    EXPECT_EQ(at, answer.size());
}

TEST(HttpServer, QuickAnswersGoOutInOrderWithThePoolsAndNeverReachTheHandler)
{
    // The quick handler answers on the server's thread, the handler on the pool: pipelined, the
    // two kinds must keep their order and arrive whole, also when larger than the socket takes.
    QByteArray big(12 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 23);
    std::mutex lock;
    std::vector<QString> handled;
    HttpServer server("Test/1", [&](const HttpRequest& request) {
        std::lock_guard guard(lock);
        handled.push_back(request.path);
        return echo(request);
    });
    server.setQuickHandler([&](const HttpRequest& request) -> std::optional<HttpResponse> {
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
        const qsizetype sent = expected.isEmpty() ? 0 : declared;
        EXPECT_TRUE(answer.mid(body, sent).startsWith(expected)) << answer.mid(body, 40).toStdString();
        if (expected.size() == big.size()) {
            EXPECT_TRUE(answer.mid(body, sent) == big);
        }
        at = body + sent;
    }
    EXPECT_EQ(at, answer.size());
    std::lock_guard guard(lock);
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
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
        lock.unlock();
        gone.abort();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 10'000));
    // The next connections take the descriptors just freed.
    QTcpSocket next[4];
    for (QTcpSocket& socket : next) {
        socket.connectToHost(QHostAddress::LocalHost, *port);
        ASSERT_TRUE(socket.waitForConnected(5000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 4; }, 10'000));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    for (QTcpSocket& socket : next) {
        socket.write("GET /after HTTP/1.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10'000))
            answer += socket.readAll();
        answer += socket.readAll();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 ")) << answer.toStdString();
        EXPECT_EQ(answer.count("HTTP/1.1 "), 1) << answer.toStdString();
        EXPECT_TRUE(answer.contains("GET /after")) << answer.toStdString();
        EXPECT_FALSE(answer.contains("LATE ANSWER")) << answer.toStdString();
    }
    EXPECT_EQ(strays, 0);
}
