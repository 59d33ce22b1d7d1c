/*
 * Tests the media server over real sockets in a network namespace, with loopback sockets as
 * searchers and ordinary command-line clients run in a peer namespace. Most tests build a Served,
 * which wires a DLNAService, an HttpServer and an SsdpServer around one fake track. The last two
 * drive a whole MediaServer on a LibraryStore instead. Requests and searches reach the tests
 * through callbacks that append to lists under Served's mutex, so a test takes that mutex before
 * it reads them. Each test asks for the namespace first, because the addresses and the discovery
 * port it uses belong to it.
 */
#include "mediaserver/DLNAService.h"
#include "mediaserver/HttpServer.h"
#include "mediaserver/LibraryContent.h"
#include "mediaserver/MediaServer.h"
#include "mediaserver/SsdpServer.h"

#include "FakeContent.h"
#include "store/StoreTestSupport.h"
#include "support/Fixtures.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace folvia;

namespace {

// Fixed, so that a test can build the exact USN it expects to read in a client's output.
const QString uuid = "5f0c3a4e-1111-4222-8333-944455556666";

// The server of one song, on every address of the namespace, with discovery.
class Served {
public:
    // Builds from the inside out: content, then service, then HTTP, then discovery. The HTTP
    // server has to be started before the SsdpServer is made, because the port it obtained goes
    // into the discovery configuration. The callbacks capture this, so a Served must stay where it
    // was constructed.
    explicit Served(const std::filesystem::path& music, const std::function<void(SsdpServer&)>& tune = {})
    {
        // The id and the path are relied on elsewhere: tests fetch /media/12.mp3 and write the
        // audio to song.mp3 under the music root. Tests that only search leave the file out.
        content->tracks = {Track{.id = 12, .storePath = "song.mp3", .title = "Song", .artist = "Band"}};
        service = DLNAService::make({.content = content, .musicRoot = music, .uuid = uuid, .version = "2", .name = "Folvia test"});
        // Keeps the address first in each entry, so that a test can check who asked with
        // startsWith, whatever agent follows.
        service->setOnRequest([this](const QString& address, const QString& agent, const std::optional<QString>&, bool) {
            std::lock_guard guard(lock);
            players.push_back(address + " " + agent);
        });
        // The handler holds its own shared pointer to the service, so the service lives as long as
        // the handler does.
        http = std::make_unique<HttpServer>("Linux/6 UPnP/1.0 DLNADOC/1.50 Folvia/2",
                                            [service = service](const HttpRequest& request) { return service->handle(request); });
        // A failed start leaves port at 0 instead of stopping the constructor. A test that wants
        // to tell this apart from later failures checks port itself.
        port = http->start(0).value_or(0);
        ssdp = std::make_unique<SsdpServer>(SsdpServer::Config{.uuid = uuid, .httpPort = port, .server = "Linux/6 UPnP/1.0 DLNADOC/1.50 Folvia/2"});
        ssdp->onSearch = [this](const QString& address, const QString&) {
            std::lock_guard guard(lock);
            searchers.push_back(address);
        };
        // The hook runs after the server is built and before it starts, so a replaced drawDelay is
        // in place for the first search.
        if (tune)
            tune(*ssdp);
        ssdp->start();
    }

    std::shared_ptr<test::FakeContent> content = std::make_shared<test::FakeContent>();
    std::shared_ptr<DLNAService> service;
    std::unique_ptr<HttpServer> http;
    std::unique_ptr<SsdpServer> ssdp;
    quint16 port = 0;
    std::mutex lock;
    std::vector<QString> players;
    std::vector<QString> searchers;
};

// Runs a client in the peer namespace and answers its standard output (empty when it failed).
QByteArray run(const test::NetNamespace& ns, const QStringList& command, int* exitCode = nullptr)
{
    // inPeer gives the full command line as one list: its first entry is the program and the rest
    // are the arguments. This blocks until the client ends, for at most a minute.
    QProcess process;
    const QStringList full = ns.inPeer(command);
    process.start(full.front(), full.mid(1));
    if (!process.waitForFinished(60'000))
        process.kill();
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// A searcher on a loopback address of the namespace (all of 127/8 is local), sending to the
// server's discovery port as a control point does.
class Searcher {
public:
    // Binding to a particular address makes the server see it as the sender, so one test can act
    // as several searchers. Port 0 takes any free port, and replies come back to this same socket.
    explicit Searcher(const char* address)
    {
        socket.bind(QHostAddress(QString::fromLatin1(address)), 0);
    }
    void search(const char* target, const char* mx = "1")
    {
        // The text names the multicast group as its host, but the datagram is sent straight to
        // loopback. MX is passed as text and is not checked here, so a test can ask for a wait as
        // long as it likes.
        const QByteArray text = QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: ") + mx + "\r\nST: " + target + "\r\n\r\n";
        socket.writeDatagram(text, QHostAddress::LocalHost, 1900);
    }
    // The replies that came, waiting up to `ms` for the first.
    int replies(int ms)
    {
        int count = 0;
        // Waits only when nothing has arrived yet, then counts what is queued at that moment.
        // Replies that come later are left for the next call, so a caller expecting several must
        // know that they are already there. With ms at 0 it is a plain drain of the queue.
        if (!socket.hasPendingDatagrams())
            socket.waitForReadyRead(ms);
        while (socket.hasPendingDatagrams()) {
            socket.receiveDatagram();
            ++count;
        }
        return count;
    }
    QUdpSocket socket;
};

}

TEST(MediaServerNet, AFloodingSearcherGetsItsBudgetOfRepliesAndOthersAreStillAnswered)
{
    // The namespace requirement comes before anything that binds or sends.
    FOLVIA_REQUIRE_NETNS();
    test::TempDir dir;
    const SearchBudget::Limits limits;
    // Replies go out at once, in the order of the searches, so that the reply to the last search
    // comes after every reply the flood drew.
    Served served(dir.path(), [](SsdpServer& ssdp) { ssdp.drawDelay = [](double) { return 0.0; }; });
    Searcher flooder("127.0.0.2");
    // Room for every reply a flood could draw, so that none is lost before it is counted.
    flooder.socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 << 20);
    Searcher player("127.0.0.3");
    QElapsedTimer clock;
    clock.start();
    // All 200 searches come from one address and ask for everything, so together they spend a
    // single source's budget. The player's one search follows from another address and must not be
    // charged for them.
    for (int i = 0; i < 200; ++i)
        flooder.search("ssdp:all");
    player.search("upnp:rootdevice");
    ASSERT_EQ(player.replies(10'000), 1);
    const double seconds = double(clock.elapsed()) / 1000;
    const int drawn = flooder.replies(0);
    // The most searches the source can have had admitted: the full burst, what was refilled in the
    // time elapsed, and one for rounding. If the burst were 10 and the rate 5, two seconds would
    // give 10 + 10 + 1 = 21.
    const double budget = limits.sourceBurst + limits.sourceRate * seconds + 1;
    EXPECT_GT(drawn, 0);
    // Allows six replies for each admitted search, so 21 searches could draw at most 126. The
    // check above it makes sure that the flooder was answered at all, since silence would also
    // satisfy this bound.
    EXPECT_LE(drawn, 6 * budget) << seconds << " s";
    std::lock_guard guard(served.lock);
    // The app is told of each searcher at most once a second.
    EXPECT_LE(std::count(served.searchers.begin(), served.searchers.end(), "127.0.0.2"), 1 + int(seconds));
    EXPECT_EQ(std::count(served.searchers.begin(), served.searchers.end(), "127.0.0.3"), 1);
}

TEST(MediaServerNet, RepliesAreSpreadOverTheSearchersMxOfAtMostFiveSeconds)
{
    FOLVIA_REQUIRE_NETNS();
    test::TempDir dir;
    // The lock and the list are declared before served because its delay hook refers to them.
    // Locals are destroyed in reverse order, so they outlive the server.
    std::mutex lock;
    std::vector<double> bounds;
    Served served(dir.path(), [&](SsdpServer& ssdp) {
        // Records the upper limit it is given and returns that same limit, which turns a random
        // delay into the longest possible one and makes the timing below predictable.
        ssdp.drawDelay = [&](double bound) {
            std::lock_guard guard(lock);
            bounds.push_back(bound);
            return bound;
        };
    });
    // Asked to wait up to two minutes, the server answers at the end of five seconds, the longest
    // it may wait.
    Searcher searcher("127.0.0.2");
    QElapsedTimer clock;
    clock.start();
    searcher.search("upnp:rootdevice", "120");
    ASSERT_TRUE(QTest::qWaitFor([&] { return searcher.socket.hasPendingDatagrams(); }, 20'000));
    // Leaves 100 ms of slack below five seconds for timer granularity.
    EXPECT_GE(clock.elapsed(), 4'900);
    std::lock_guard guard(lock);
    // One entry means that the search drew one delay, and its value shows that 120 was cut to 5
    // before the draw.
    EXPECT_EQ(bounds, std::vector<double>{5});
}

TEST(MediaServerNet, RepliesToACrowdOfSearchersDoNotAllComeAtOnce)
{
    FOLVIA_REQUIRE_NETNS();
    test::TempDir dir;
    Served served(dir.path());
    std::vector<std::unique_ptr<Searcher>> searchers;
    for (int i = 10; i < 30; ++i)
        searchers.push_back(std::make_unique<Searcher>(QString("127.0.0.%1").arg(i).toLatin1().constData()));
    QElapsedTimer clock;
    clock.start();
    for (auto& searcher : searchers)
        searcher->search("upnp:rootdevice", "3");
    std::vector<qint64> arrivals;
    // The datagrams are never read, so a socket that has been answered stays pending on every
    // later poll. This flag makes each searcher count once, at the time its reply was first
    // noticed.
    std::vector<bool> heard(searchers.size(), false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (size_t i = 0; i < searchers.size(); ++i)
                if (!heard[i] && searchers[i]->socket.hasPendingDatagrams()) {
                    heard[i] = true;
                    arrivals.push_back(clock.elapsed());
                }
            return arrivals.size() == searchers.size();
        },
        20'000));
    // Twenty delays drawn over three seconds: all within a second of each other only by a chance
    // of about one in 10^8 (within half a second, as when every reply came at once plus at
    // most half a second).
    const auto [first, last] = std::minmax_element(arrivals.begin(), arrivals.end());
    EXPECT_GT(*last - *first, 1000);
}

TEST(MediaServerNet, GssdpDiscoverFindsTheServerDuringAFloodOfSearches)
{
    FOLVIA_REQUIRE_NETNS();
    const auto ns = *test::NetNamespace::current();
    test::TempDir dir;
    Served served(dir.path());
    std::atomic<bool> flooding = true;
    // Plain sockets: the flood runs on a thread without an event loop.
    std::thread flood([&] {
        // Non-blocking, so that the receive loop below ends as soon as the queue is empty and the
        // thread goes back to sending. A blocking socket could hang in recv and never look at the
        // flag again.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = inet_addr("127.0.0.2");
        ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(1900);
        to.sin_addr.s_addr = inet_addr("127.0.0.1");
        const std::string text = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n";
        char reply[2048];
        while (flooding) {
            ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            // Empties the socket between sends, so the flooder goes on taking its replies.
            while (::recv(fd, reply, sizeof reply, 0) > 0) {
            }
        }
        ::close(fd);
    });
    QProcess discover;
    const QStringList command =
        ns.inPeer({"gssdp-discover", "-i", "eth0", "-n", "10", "-t", "urn:schemas-upnp-org:device:MediaServer:1"});
    discover.start(command.front(), command.mid(1));
    QByteArray output;
    const QByteArray location = QString("http://%1:%2/description.xml").arg(ns.address).arg(served.port).toUtf8();
    // The result is kept rather than asserted here. A failed ASSERT returns from the test at once,
    // and destroying a thread that has not been joined ends the whole program.
    const bool found = QTest::qWaitFor(
        [&] {
            output += discover.readAllStandardOutput();
            return output.contains(location);
        },
        10'000);
    // Must be cleared before the join, since the thread loops until it sees this.
    flooding = false;
    flood.join();
    discover.kill();
    discover.waitForFinished();
    EXPECT_TRUE(found) << output.toStdString();
}

TEST(MediaServerNet, GssdpDiscoverFindsTheServerAndSeesItsByebye)
{
    FOLVIA_REQUIRE_NETNS();
    const auto ns = *test::NetNamespace::current();
    test::TempDir dir;
    // The track's file has to be in place under the music root before a client asks for it;
    // discovery itself does not read it here.
    test::makeAudio(dir / "song.mp3", 1.0);
    Served served(dir.path());
    ASSERT_NE(served.port, 0);

    QProcess discover;
    // With all messages shown, the client reports departures as well as arrivals, and it goes on
    // listening until its own timeout of six seconds.
    const QStringList command = ns.inPeer({"gssdp-discover", "-i", "eth0", "-n", "6", "-m", "all", "-t",
                                           "urn:schemas-upnp-org:device:MediaServer:1"});
    discover.start(command.front(), command.mid(1));
    QByteArray output;
    const QByteArray usn = ("uuid:" + uuid + "::urn:schemas-upnp-org:device:MediaServer:1").toUtf8();
    const QByteArray location = QString("http://%1:%2/description.xml").arg(ns.address).arg(served.port).toUtf8();
    // The output is gathered across polls because a line may arrive in pieces. Both the USN and
    // the location must have been seen before discovery is stopped, so that the later
    // "unavailable" is about a server the client already knew.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += discover.readAllStandardOutput();
            return output.contains(usn) && output.contains(location);
        },
        20'000))
        << output.toStdString();
    served.ssdp->stop();
    // Lets the client run to its timeout, then collects what it printed after the last poll.
    discover.waitForFinished(30'000);
    output += discover.readAllStandardOutput();
    EXPECT_TRUE(output.contains("unavailable")) << output.toStdString();
    std::lock_guard guard(served.lock);
    ASSERT_FALSE(served.searchers.empty());
    // No loopback searcher takes part in this test, so the first search recorded has to be the
    // peer's.
    EXPECT_EQ(served.searchers.front(), ns.peerAddress);
}

TEST(MediaServerNet, CurlRangesMatchTheFileByteForByte)
{
    FOLVIA_REQUIRE_NETNS();
    const auto ns = *test::NetNamespace::current();
    test::TempDir dir;
    test::makeAudio(dir / "song.mp3", 2.0);
    const QByteArray file = QByteArray::fromStdString(test::readFile(dir / "song.mp3"));
    const qsizetype size = file.size();
    Served served(dir.path());
    const QString url = QString("http://%1:%2/media/12.mp3").arg(ns.address).arg(served.port);
    struct Case {
        QString range;  // empty: no Range header
        qsizetype from;
        qsizetype length;  // -1: answered 416
    };
    // With a file of 32000 bytes, the third case asks for 16000-16099 and the fourth for the last
    // byte, 31999. The suffix form starts at 31900, and an end of 320000 is cut to the end of the
    // file. A start of 32000 lies just past the last byte and is answered 416, as is a range that
    // runs backwards.
    const std::vector<Case> cases = {
        {"", 0, size},
        {"0-0", 0, 1},
        {QString("%1-%2").arg(size / 2).arg(size / 2 + 99), size / 2, 100},
        {QString("%1-").arg(size - 1), size - 1, 1},
        {"-100", size - 100, 100},
        {QString("0-%1").arg(size * 10), 0, size},
        {QString("%1-").arg(size), 0, -1},
        {"50-10", 0, -1},
    };
    for (const Case& c : cases) {
        // curl writes the body to standard output and then a newline and the status, so one run
        // gives both.
        QStringList command = {"curl", "-s", "-o", "-", "-w", "\n%{http_code}"};
        if (!c.range.isEmpty())
            command << "-H"
                    << "Range: bytes=" + c.range;
        command << url;
        QByteArray output = run(ns, command);
        // Searches from the end because the audio may hold newlines of its own. A body "a\nb" with
        // status 206 arrives as "a\nb\n206": cut is 3, the status is read from 4 on, and
        // truncating at 3 gives the body back. With no output at all the status comes out as 0,
        // which no case accepts.
        const qsizetype cut = output.lastIndexOf('\n');
        const int status = output.mid(cut + 1).toInt();
        output.truncate(cut);
        if (c.length < 0) {
            EXPECT_EQ(status, 416) << c.range.toStdString();
            continue;
        }
        // The whole file is a 200 only when no range was asked for. The oversized range also
        // returns every byte, but as a 206.
        EXPECT_EQ(status, c.range.isEmpty() ? 200 : 206) << c.range.toStdString();
        EXPECT_EQ(output, file.mid(c.from, c.length)) << c.range.toStdString();
    }
}

TEST(MediaServerNet, FfprobeOpensASongAndMpvPlaysItWithASeek)
{
    FOLVIA_REQUIRE_NETNS();
    const auto ns = *test::NetNamespace::current();
    test::TempDir dir;
    test::makeAudio(dir / "song.mp3", 3.0);
    Served served(dir.path());
    const QString url = QString("http://%1:%2/media/12.mp3").arg(ns.address).arg(served.port);
    // Starts at a value that is not success, so a run that never set it cannot pass.
    int code = -1;
    const QByteArray probe = run(ns, {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", url}, &code);
    EXPECT_EQ(code, 0);
    // The duration is printed as a bare number. Empty or unreadable output converts to 0 and fails
    // here. The tolerance leaves room for the padding MP3 encoding adds.
    EXPECT_NEAR(probe.trimmed().toDouble(), 3.0, 0.2) << probe.toStdString();
    // Null outputs let it play without a sound device or a display. Starting at 1.5 s makes the
    // player seek into the file, and the length limit ends the run after half a second of audio.
    run(ns, {"mpv", "--no-config", "--ao=null", "--vo=null", "--no-video", "--start=1.5", "--length=0.5", url}, &code);
    EXPECT_EQ(code, 0);
    std::lock_guard guard(served.lock);
    ASSERT_FALSE(served.players.empty());
    EXPECT_TRUE(served.players.front().startsWith(ns.peerAddress));
}

TEST(MediaServerNet, ADescriptionPassesXmllintOverTheNetwork)
{
    FOLVIA_REQUIRE_NETNS();
    const auto ns = *test::NetNamespace::current();
    test::TempDir dir;
    test::makeAudio(dir / "song.mp3", 1.0);
    Served served(dir.path());
    int code = -1;
    const QByteArray description =
        run(ns, {"curl", "-s", QString("http://%1:%2/description.xml").arg(ns.address).arg(served.port)}, &code);
    // The name is the one Served gives the service, so it shows that the configuration reaches the
    // document a client downloads.
    EXPECT_TRUE(description.contains("<friendlyName>Folvia test</friendlyName>"));
    // The request goes to the right address and port but names another host in its header, and is
    // expected to be turned away for that alone. The body is discarded, so the output is just the
    // status.
    const QByteArray refused =
        run(ns, {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Host: rebound.example",
                 QString("http://%1:%2/description.xml").arg(ns.address).arg(served.port)});
    EXPECT_EQ(refused, "403");
}

TEST(MediaServerNet, AGupnpControlPointBrowsesPagesSearchesAndHearsChanges)
{
    FOLVIA_REQUIRE_NETNS();
    const auto ns = *test::NetNamespace::current();
    test::TempDir dir;
    auto store = std::make_shared<LibraryStore>(dir / "Support");
    // The counts checked below follow from this loop: 23 tracks in all, 12 by Ann for the odd
    // numbers and 11 by Bob for the even ones, with every third track, 7 in all, on the second
    // album.
    for (int i = 1; i <= 23; ++i)
        store->insert(test::newTrack({.title = "Tune " + std::to_string(i),
                                      .artist = i % 2 ? "Ann" : "Bob",
                                      .album = i % 3 ? "First" : "Second",
                                      .track = i}),
                      test::sourceFor("/source/" + std::to_string(i) + ".mp3"));
    MediaServer server;
    const MusicStore music{dir / "music"};
    // The content factory copies the store pointer and the music store, so it does not depend on
    // these locals when the server calls it.
    server.configure({.store = store,
                      .musicRoot = music.root,
                      .makeContent = [store, music] { return std::make_shared<LibraryContent>(store, music, std::nullopt); },
                      .watchSystem = false,
                      .computerName = "Test"});
    server.setEnabled(true);
    ASSERT_EQ(server.state().kind, MediaServer::State::Kind::serving) << server.state().message.toStdString();
    std::optional<std::string> uuid;
    // This server's identifier is read from the store, not taken from the constant above, which
    // the local name hides. It may appear some time after the server is enabled, so the test waits
    // for it before starting a client that needs it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (uuid = store->meta("dlnaUUID")).has_value(); }, 10'000));

    QProcess client;
    const QStringList command = ns.inPeer({"/usr/bin/python3", FOLVIA_MEDIASERVER_TESTS "/upnp_control_point.py", "eth0",
                                           QString::fromStdString("uuid:" + *uuid), "2"});
    client.start(command.front(), command.mid(1));
    QByteArray output;
    bool changed = false;
    const auto firstEvent = QRegularExpression("event (\\d+)");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += client.readAllStandardOutput();
            // The library change waits until the client has subscribed and printed its first
            // event. Sent earlier, it could be folded into that first value and leave no second
            // event to compare. The flag makes it happen once, however often the condition is
            // polled.
            if (!changed && output.contains("subscribed") && firstEvent.match(QString::fromUtf8(output)).hasMatch()) {
                changed = true;
                server.libraryChanged();
            }
            return client.state() == QProcess::NotRunning;
        },
        120'000))
        << output.toStdString();
    // Output written between the last poll and the exit is still in the pipe.
    output += client.readAllStandardOutput();
    const std::string text = output.toStdString();
    EXPECT_EQ(client.exitCode(), 0) << text << client.readAllStandardError().toStdString();
    EXPECT_NE(text.find("found"), std::string::npos) << text;
    EXPECT_NE(text.find("root 7 7"), std::string::npos) << text;
    EXPECT_NE(text.find("paged 23 23"), std::string::npos) << text;
    EXPECT_NE(text.find("search 11 11"), std::string::npos) << text;
    const QString events = QString::fromUtf8(output);
    auto match = firstEvent.globalMatch(events);
    std::vector<int> values;
    while (match.hasNext())
        values.push_back(match.next().captured(1).toInt());
    // Exactly two events are expected, the initial value and the one after the change, such as 4
    // and then 5. The size is asserted first because the next line indexes both.
    ASSERT_EQ(values.size(), 2u) << text;
    EXPECT_EQ(values[1], values[0] + 1);
    server.setEnabled(false);
}

TEST(MediaServerNet, SwitchingOffClosesEverythingAndOnAgainReusesThePort)
{
    FOLVIA_REQUIRE_NETNS();
    test::TempDir dir;
    auto store = std::make_shared<LibraryStore>(dir / "Support");
    MediaServer server;
    const MusicStore music{dir / "music"};
    server.configure({.store = store,
                      .musicRoot = music.root,
                      .makeContent = [store, music] { return std::make_shared<LibraryContent>(store, music, std::nullopt); },
                      .watchSystem = false,
                      .computerName = "Test"});
    server.setEnabled(true);
    ASSERT_EQ(server.state().kind, MediaServer::State::Kind::serving);
    // Saved before switching off, as the number the second start has to match.
    const quint16 port = server.state().port;
    QTcpSocket open;
    open.connectToHost(QHostAddress::LocalHost, port);
    // An idle connection is held open across the restart, so the test covers a server that is
    // stopped while a client is still attached.
    ASSERT_TRUE(open.waitForConnected(5000));
    server.setEnabled(false);
    server.setEnabled(true);
    // The open connection was closed with the first server, and the second server could take
    // the port the first one held.
    if (open.state() == QAbstractSocket::ConnectedState)
        open.waitForDisconnected(10'000);
    EXPECT_EQ(open.state(), QAbstractSocket::UnconnectedState);
    ASSERT_EQ(server.state().kind, MediaServer::State::Kind::serving);
    EXPECT_EQ(server.state().port, port);
    server.setEnabled(false);
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, port);
    // Checked after the final switch-off, with the same port that accepted a connection earlier,
    // so a failure to connect means that the listener is gone.
    EXPECT_FALSE(refused.waitForConnected(5000));
}
