#include "sharing/FakeRunner.h"
#include "sharing/FakeSonos.h"
#include "sharing/NetworkSharing.h"
#include "sharing/SonosClient.h"
#include "sharing/Waiting.h"
#include "store/StoreTestSupport.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <QProcess>

#include <gtest/gtest.h>

// Texts read as texts in a failure's message.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace folvia {

void PrintTo(const NetworkSharing::LeftOut& player, std::ostream* out)
{
    *out << player.host.toStdString() << ": " << player.reason.toStdString();
}

namespace {

namespace fs = std::filesystem;
using test::await;
using test::FakeSonos;
using test::NetNamespace;
using test::waitFor;

// What may be on the way between the fake and the client besides what the client keeps: the
// system's socket buffers at both ends.
constexpr qint64 inFlight = 16 * 1024 * 1024;

const QString tooLarge = "The Sonos player's answer was too large.";

// Players on the namespace's own address, found by a search sent to them directly.
struct HostileFixture : testing::Test {
    test::TempDir dir;
    fs::path music = dir / "Music";
    std::shared_ptr<LibraryStore> store;
    SharingSetup setup;

    void SetUp() override
    {
        FOLVIA_REQUIRE_NETNS();
        store = std::make_shared<LibraryStore>(dir / "Support");
        setup.system.runner = std::make_shared<test::FakeRunner>();
        setup.ssdpSeconds = 0.6;
        setup.sonosDeadlines.descriptionMs = 1500;
    }
    QHostAddress here() const { return QHostAddress(NetNamespace::current()->address); }
    std::unique_ptr<NetworkSharing> sharingFor(FakeSonos& fake)
    {
        EXPECT_TRUE(fake.answerSearches(0));
        setup.ssdpAddress = fake.address().toString();
        setup.ssdpPort = fake.ssdpPort();
        return std::make_unique<NetworkSharing>(setup);
    }
};

// A speaker in the peer namespace, its own process, so it sends as fast as the system takes
// the bytes: it answers every request with 1 GB, framed as `framing` says ("chunks" of 64 KiB,
// one "giant" chunk, or "close": no length, until it closes), and prints for each connection,
// once the client has gone, what was asked ("page" for a page of 1000 tracks, "state" for the
// rest) and how many bytes it sent.
struct EndlessSpeaker {
    QProcess process;
    uint16_t port = 0;

    EndlessSpeaker(const NetNamespace& ns, const QString& framing)
    {
        const QString script = QStringLiteral(R"(
import socket, sys, threading
framing = sys.argv[2]
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
lock = threading.Lock()
def serve(c):
    data = b''
    while b'\r\n\r\n' not in data or b'</s:Envelope>' not in data:
        more = c.recv(65536)
        if not more:
            return
        data += more
    what = 'page' if b'<RequestedCount>1000</RequestedCount>' in data else 'state'
    sent = 0
    block = b' ' * 65536
    frame = b'%x\r\n' % len(block) + block + b'\r\n' if framing == 'chunks' else block
    try:
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n'
                  + (b'' if framing == 'close' else b'Transfer-Encoding: chunked\r\n') + b'\r\n'
                  + (b'%x\r\n' % (1 << 30) if framing == 'giant' else b''))
        while sent < 1 << 30:
            c.sendall(frame)
            sent += len(frame)
    except OSError:
        pass
    with lock:
        sys.stdout.write('%s %d\n' % (what, sent))
        sys.stdout.flush()
    c.close()
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)");
        const QStringList command = ns.inPeer({"/usr/bin/python3", "-c", script, ns.peerAddress, framing});
        process.start(command.front(), command.mid(1));
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        port = uint16_t(process.readLine().trimmed().toUInt());
    }
    ~EndlessSpeaker()
    {
        process.kill();
        process.waitForFinished();
    }
    // The most bytes a connection of each kind took, once `connections` have ended.
    std::map<QByteArray, qint64> mostSent(size_t connections)
    {
        std::map<QByteArray, qint64> most;
        size_t ended = 0;
        while (ended < connections && (process.canReadLine() || process.waitForReadyRead(30000)))
            while (process.canReadLine()) {
                const QList<QByteArray> words = process.readLine().trimmed().split(' ');
                most[words.value(0)] = std::max(most[words.value(0)], words.value(1).toLongLong());
                ++ended;
            }
        EXPECT_EQ(ended, connections);
        return most;
    }
};

TEST_F(HostileFixture, anAnswerCostsAtMostItsCapWhateverItsFraming)
{
    const NetNamespace ns = *NetNamespace::current();
    for (const QString framing : {"chunks", "giant", "close"}) {
        SCOPED_TRACE(framing.toStdString());
        EndlessSpeaker speaker(ns, framing);
        ASSERT_NE(speaker.port, 0) << speaker.process.readAllStandardError().toStdString();
        const SonosPlayer player{"RINCON_1", "Den", ns.peerAddress, speaker.port, {}};
        SonosClient client;
        const auto page = await<SonosClient::Error>([&](auto done) {
            client.browse(player, "A:TRACKS", 0, 1000, [done](SonosClient::Page, SonosClient::Error e) { done(e); });
        });
        EXPECT_EQ(page, tooLarge);

        // The index state's six answers at once, each with its own smaller cap.
        const auto state = await<SonosClient::Error>(
            [&](auto done) { client.status(player, [done](SonosStatus, SonosClient::Error e) { done(e); }); });
        EXPECT_EQ(state, tooLarge);

        const auto most = speaker.mostSent(7);
        EXPECT_LE(most.at("page"), SonosClient::maxAnswer + inFlight);
        EXPECT_LE(most.at("state"), SonosClient::maxStateAnswer + inFlight);
    }

    // Chunks within the cap are read as any other answer.
    FakeSonos fake{here()};
    fake.chunked = true;
    fake.chunkSize = 100;
    SonosClient client;
    const auto state = await<std::pair<SonosStatus, SonosClient::Error>>([&](auto done) {
        client.status(fake.player(), [done](SonosStatus s, SonosClient::Error e) { done({std::move(s), e}); });
    });
    EXPECT_FALSE(state.second);
    EXPECT_EQ(state.first.shares, fake.shares);
}

// A player that sends the app elsewhere, here to the computer's own loopback, has nothing asked
// of that address: not its description, not one of its actions.
TEST_F(HostileFixture, aRedirectToAnotherHostIsNotFollowed)
{
    FakeSonos fake{here()};
    FakeSonos third{QHostAddress::LocalHost};
    fake.descriptionRedirect = FakeSonos::Redirect{302, third.location};
    auto sharing = sharingFor(fake);
    ASSERT_TRUE(waitFor(sharing->searchSSDP()));
    EXPECT_TRUE(sharing->players().empty());
    EXPECT_EQ(sharing->leftOut(),
              (std::vector<NetworkSharing::LeftOut>{
                  {here().toString(), "it sent Folvia to another address for its description (an HTTP 302 answer), "
                                      "which Folvia doesn't follow."}}));

    fake.descriptionRedirect.reset();
    fake.controlRedirect =
        FakeSonos::Redirect{307, "http://127.0.0.1:" + QString::number(third.port()) + "/MediaServer/ContentDirectory/Control"};
    ASSERT_TRUE(waitFor(sharing->searchSSDP()));
    ASSERT_EQ(sharing->players().size(), 1u);
    EXPECT_EQ(sharing->players()[0].host, here().toString());
    EXPECT_EQ(sharing->players()[0].room, "Kitchen");
    EXPECT_TRUE(sharing->leftOut().empty());

    // Each action reaches the player, which answers 307, and goes no further.
    const QString answered307 = "The Sonos player answered 307.";
    ASSERT_TRUE(waitFor(sharing->refreshSonos()));
    EXPECT_EQ(fake.actions.size(), 6u);
    EXPECT_EQ(sharing->sonosProblem(), answered307);
    EXPECT_FALSE(sharing->sonos());
    ASSERT_TRUE(waitFor(sharing->updateSonosLibrary()));
    EXPECT_EQ(fake.actions.back(), "RefreshShareIndex");
    EXPECT_EQ(sharing->sonosProblem(), answered307);
    EXPECT_FALSE(sharing->refreshAsked());
    ASSERT_TRUE(waitFor(sharing->checkSonosLibrary(store, music)));
    EXPECT_EQ(fake.actions.back(), "Browse");
    EXPECT_EQ(sharing->sonosProblem(), answered307);
    EXPECT_FALSE(sharing->check());

    EXPECT_EQ(fake.actions.size(), 8u);
    EXPECT_EQ(third.descriptionRequests, 0);
    EXPECT_TRUE(third.actions.empty());
}

TEST_F(HostileFixture, saysWhyAPlayerWasLeftOut)
{
    struct Case {
        const char* what;
        std::function<void(FakeSonos&)> set;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"redirects to itself", [](FakeSonos& f) { f.descriptionRedirect = FakeSonos::Redirect{301, f.location}; },
         "it sent Folvia to another address for its description (an HTTP 301 answer), which Folvia doesn't follow."},
        {"drips", [](FakeSonos& f) {
             f.dripMs = 20;
             f.padding = 1000;
         },
         "it didn't send its description in time."},
        {"is too large", [](FakeSonos& f) { f.padding = SonosClient::maxDescription; }, "its description was too large."},
        {"comes in chunks without end", [](FakeSonos& f) {
             f.chunked = true;
             f.endless = true;
         },
         "its description was too large."},
        {"isn't XML", [](FakeSonos& f) { f.udn = "<"; }, "its description couldn't be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSonos fake{here()};
        c.set(fake);
        auto sharing = sharingFor(fake);
        ASSERT_TRUE(waitFor(sharing->searchSSDP()));
        EXPECT_TRUE(sharing->players().empty());
        EXPECT_EQ(sharing->leftOut(), (std::vector<NetworkSharing::LeftOut>{{here().toString(), c.reason}}));
        EXPECT_EQ(fake.descriptionRequests, 1);
    }
}

// Each page comes within its own request's deadline, but the whole reading has one too: past
// it, the page under way is cut off and the check ends, saying why.
TEST_F(HostileFixture, aSlowIndexEndsAtTheChecksDeadline)
{
    struct Case {
        const char* what;
        int64_t pageSize;
        int answerDelayMs;
    };
    const std::vector<Case> cases = {
        {"many pages of one song", 1, 50},
        {"one page that takes longer than the check may", 0, 5000},
    };
    setup.sonosCheckMs = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSonos fake{here()};
        for (int i = 0; i < 100; ++i)
            fake.tracks.push_back({"t", QString("A"), "x-file-cifs://h/Folvia/" + QString::number(i) + ".mp3"});
        auto sharing = sharingFor(fake);
        ASSERT_TRUE(waitFor(sharing->searchSSDP()));
        ASSERT_EQ(sharing->players().size(), 1u);
        fake.pageSize = c.pageSize;
        fake.answerDelayMs = c.answerDelayMs;
        ASSERT_TRUE(waitFor(sharing->checkSonosLibrary(store, music)));
        EXPECT_EQ(sharing->sonosProblem(), QString("The Sonos player took too long to list its songs, so the check stopped."));
        EXPECT_FALSE(sharing->check());
        EXPECT_FALSE(sharing->checking());
        EXPECT_LT(std::count(fake.actions.begin(), fake.actions.end(), "Browse"), 100);
    }
}

}
}
