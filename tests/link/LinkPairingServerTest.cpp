#include "LinkTestSupport.h"
#include "link/LinkFrame.h"
#include "link/LinkTls.h"

#include <QProcess>

#include <map>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace folvia {
namespace {

using test::waitUntil;

// A plain TCP connection to a loopback port from the given loopback address, held by the test.
struct Socket {
    int fd = -1;
    bool ended = false;
    Socket(uint16_t port, const char* from)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
    }
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    void write(const QByteArray& bytes) const { ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL); }
    // Whether the other side has closed: what it sent is read and let go.
    bool closed()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                ended = true;
            return ended;
        }
    }
};

struct LinkPairingServer : test::LinkFixture {
    // What a test may tighten before it makes its server again.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    int strikes = 3;
    std::chrono::milliseconds helloWait{std::chrono::seconds(10)};
    std::chrono::milliseconds promptWait{std::chrono::seconds(60)};
    std::chrono::milliseconds beforePrompt{400};
    std::chrono::milliseconds handshakeWait{std::chrono::seconds(3)};
    int maxConnections = 32;
    int maxPerAddress = 16;
    int maxWaiting = 256;
    int maxWaitingPerAddress = 32;
    size_t strikeAddresses = 4096;
    bool advertise = false;

    LinkServer::Options options() override
    {
        auto o = LinkFixture::options();
        o.beforePrompt = beforePrompt;
        o.strikes = strikes;
        o.helloWait = helloWait;
        o.handshakeWait = handshakeWait;
        o.promptWait = promptWait;
        o.maxConnections = maxConnections;
        o.maxPerAddress = maxPerAddress;
        o.maxWaiting = maxWaiting;
        o.maxWaitingPerAddress = maxWaitingPerAddress;
        o.strikeAddresses = strikeAddresses;
        o.now = [this] { return now; };
        o.advertise = advertise;
        return o;
    }

    // A raw pairing connection to the server, as a hostile or broken phone would hold it.
    struct RawPeer {
        std::unique_ptr<LinkConnection> link;
        std::vector<LinkMessage> received;
        bool ready = false;
        bool closed = false;
    };
    // From `from`, a loopback address, when given.
    std::unique_ptr<RawPeer> raw(const char* from = nullptr)
    {
        auto peer = std::make_unique<RawPeer>();
        int socket = -1;
        if (from) {
            Socket s(server->pairingPort(), from);
            socket = std::exchange(s.fd, -1);
        } else {
            socket = LinkConnection::connectTo("127.0.0.1", server->pairingPort());
        }
        peer->link = std::make_unique<LinkConnection>(socket, nullptr);
        RawPeer* p = peer.get();
        p->link->onReady = [p] { p->ready = true; };
        p->link->onMessage = [p](const LinkMessage& m) { p->received.push_back(m); };
        p->link->onClose = [p](std::optional<QString>) { p->closed = true; };
        p->link->start();
        EXPECT_TRUE(waitUntil([p] { return p->ready; }));
        return peer;
    }
    template <typename M>
    static int count(const RawPeer& p)
    {
        return int(std::count_if(p.received.begin(), p.received.end(),
                                 [](const LinkMessage& m) { return std::holds_alternative<M>(m); }));
    }
};

TEST_F(LinkPairingServer, APhonePairsWhenTheUserSaysYesAndBothShowTheSameCode)
{
    auto p = phone("Kitchen", "iPhone16,1");
    server->setOpenToPair(true);
    ASSERT_NE(server->pairingPort(), 0);
    EXPECT_EQ(server->pairedPort(), 0) << "no paired phone yet, so no paired listener";
    std::string phoneCode;
    std::optional<bool> accepted;
    p->pair(
        "127.0.0.1", server->pairingPort(), [&](std::string c) { phoneCode = c; },
        [&](bool a, QString) { accepted = a; });
    ASSERT_TRUE(waitUntil([&] { return server->prompt() && !phoneCode.empty(); }));
    EXPECT_EQ(server->prompt()->code, phoneCode);
    EXPECT_EQ(server->prompt()->model, "iPhone16,1");
    server->answer(true);
    EXPECT_FALSE(server->prompt());
    ASSERT_TRUE(waitUntil([&] { return accepted.has_value() && server->phones().size() == 1; }));
    EXPECT_TRUE(*accepted);
    EXPECT_EQ(server->phones()[0].id, "Kitchen-ID");
    EXPECT_EQ(server->phones()[0].model, "iPhone16,1");
    EXPECT_TRUE(p->hasKey(server->computerID()));
    EXPECT_TRUE(LinkSecrets::inFile(dir / "Support" / "Phone Keys.json")->key("Kitchen-ID"));
    ASSERT_TRUE(waitUntil([&] { return server->pairedPort() != 0; }));
    EXPECT_TRUE(server->openToPair()) << "pairing leaves the switch as it was";
    EXPECT_TRUE(connect(*p)) << "the derived keys match: TLS with the stored key works";
}

TEST_F(LinkPairingServer, ARefusedPairingStoresNothing)
{
    auto p = phone("Hall");
    server->setOpenToPair(true);
    std::optional<bool> accepted;
    p->pair(
        "127.0.0.1", server->pairingPort(), [](std::string) {}, [&](bool a, QString) { accepted = a; });
    ASSERT_TRUE(waitUntil([&] { return server->prompt().has_value(); }));
    server->answer(false);
    ASSERT_TRUE(waitUntil([&] { return accepted.has_value(); }));
    EXPECT_FALSE(*accepted);
    EXPECT_FALSE(p->hasKey());
    EXPECT_FALSE(LinkSecrets::inFile(dir / "Support" / "Phone Keys.json")->key("Hall-ID"));
    EXPECT_TRUE(store->devices().empty());
}

TEST_F(LinkPairingServer, ClosedToPairingThereIsNoListenerAndTurningItOffEndsThePrompt)
{
    EXPECT_EQ(server->pairingPort(), 0);
    server->setOpenToPair(true);
    auto p = phone("Den");
    std::optional<bool> accepted;
    p->pair(
        "127.0.0.1", server->pairingPort(), [](std::string) {}, [&](bool a, QString) { accepted = a; });
    ASSERT_TRUE(waitUntil([&] { return server->prompt().has_value(); }));
    server->setOpenToPair(false);
    EXPECT_FALSE(server->prompt());
    EXPECT_EQ(server->pairingPort(), 0);
    ASSERT_TRUE(waitUntil([&] { return accepted.has_value(); }));
    EXPECT_FALSE(*accepted);
    server->answer(true);  // nothing pending: only clears the prompt
    EXPECT_TRUE(store->devices().empty());
}

TEST_F(LinkPairingServer, ASecondPhoneIsRefusedWhileOnePairs)
{
    server->setOpenToPair(true);
    auto first = raw();
    first->link->send(Link::PairRequest{"A", "iPhone17,1", LinkPairing::KeyPair().publicKey()});
    ASSERT_TRUE(waitUntil([&] { return count<Link::PairOffer>(*first) == 1; }));
    auto second = raw();
    ASSERT_TRUE(waitUntil([&] { return second->closed; }));
    ASSERT_EQ(count<Link::PairDecision>(*second), 1);
    EXPECT_FALSE(std::get<Link::PairDecision>(second->received[0]).accepted);
    first->link->send(Link::PairNonce{QByteArray(16, 'n')});
    EXPECT_TRUE(waitUntil([&] { return server->prompt().has_value(); })) << "the first pairing goes on";
}

TEST_F(LinkPairingServer, AMalformedPhoneKeyStillShowsACodeButAcceptingStoresNothing)
{
    server->setOpenToPair(true);
    auto peer = raw();
    peer->link->send(Link::PairRequest{"Bad", "iPhone17,1", QByteArray(31, '\x09')});
    peer->link->send(Link::PairNonce{QByteArray(16, 'n')});
    ASSERT_TRUE(waitUntil([&] { return server->prompt().has_value(); }));
    server->answer(true);
    ASSERT_TRUE(waitUntil([&] { return count<Link::PairDecision>(*peer) == 1; }));
    EXPECT_FALSE(std::get<Link::PairDecision>(peer->received.back()).accepted);
    EXPECT_FALSE(LinkSecrets::inFile(dir / "Support" / "Phone Keys.json")->key("Bad"));
    EXPECT_TRUE(store->devices().empty());
}

TEST_F(LinkPairingServer, APairNonceBeforeAnyRequestIsIgnored)
{
    server->setOpenToPair(true);
    auto peer = raw();
    peer->link->send(Link::PairNonce{QByteArray(16, 'n')});
    peer->link->send(Link::PairRequest{"P", "iPhone17,1", LinkPairing::KeyPair().publicKey()});
    ASSERT_TRUE(waitUntil([&] { return count<Link::PairOffer>(*peer) == 1; }));
    EXPECT_EQ(count<Link::PairReveal>(*peer), 0);
    EXPECT_FALSE(server->prompt());
}

// A repeated request would get a second offer, a repeated nonce a second code, both around the
// computer's nonce that the first reveal made public: a peer in the middle could try keys or
// nonces offline until a code matched. One exchange per connection.
TEST_F(LinkPairingServer, ARepeatedRequestOrNonceEndsThePairingWithoutANewCode)
{
    server->setOpenToPair(true);
    {
        auto peer = raw();
        peer->link->send(Link::PairRequest{"P", "iPhone17,1", LinkPairing::KeyPair().publicKey()});
        peer->link->send(Link::PairNonce{QByteArray(16, 'n')});
        ASSERT_TRUE(waitUntil([&] { return server->prompt().has_value(); }));
        peer->link->send(Link::PairRequest{"P", "iPhone17,1", LinkPairing::KeyPair().publicKey()});
        ASSERT_TRUE(waitUntil([&] { return peer->closed; }));
        EXPECT_EQ(count<Link::PairOffer>(*peer), 1);
        EXPECT_FALSE(server->prompt());
    }
    {
        auto peer = raw();
        peer->link->send(Link::PairRequest{"P", "iPhone17,1", LinkPairing::KeyPair().publicKey()});
        peer->link->send(Link::PairNonce{QByteArray(16, 'n')});
        ASSERT_TRUE(waitUntil([&] { return server->prompt().has_value(); }));
        peer->link->send(Link::PairNonce{QByteArray(16, 'm')});
        ASSERT_TRUE(waitUntil([&] { return peer->closed; }));
        EXPECT_EQ(count<Link::PairReveal>(*peer), 1);
        EXPECT_FALSE(server->prompt());
        server->answer(true);
        EXPECT_TRUE(store->devices().empty());
    }
}

TEST_F(LinkPairingServer, EveryPairingConnectionGetsAFreshNonce)
{
    server->setOpenToPair(true);
    const QByteArray phoneKey = LinkPairing::KeyPair().publicKey();
    std::vector<QByteArray> commitments;
    for (int i = 0; i < 2; ++i) {
        auto peer = raw();
        peer->link->send(Link::PairRequest{"P", "iPhone17,1", phoneKey});
        ASSERT_TRUE(waitUntil([&] { return count<Link::PairOffer>(*peer) == 1; }));
        commitments.push_back(std::get<Link::PairOffer>(peer->received[0]).commitment);
        peer->link->send(Link::PairNonce{QByteArray(16, 'n')});
        ASSERT_TRUE(waitUntil([&] { return server->prompt().has_value(); }));
        // The phone goes away; the server ends the session with its prompt.
        peer->link.reset();
        ASSERT_TRUE(waitUntil([&] { return !server->prompt(); }));
    }
    EXPECT_NE(commitments[0], commitments[1]);
}

TEST_F(LinkPairingServer, ASilentPeerIsDroppedSoAnotherPhoneCanPair)
{
    server->setOpenToPair(true);
    auto silent = raw();
    ASSERT_TRUE(waitUntil([&] { return silent->closed; }, 5000)) << "dropped after its idle time";
    auto p = phone("Garage");
    EXPECT_TRUE(pair(*p));
}

// Pairing messages are a few hundred bytes: a larger frame or value ends the connection before
// anything is held or shown, and the next phone pairs.
TEST_F(LinkPairingServer, OversizedPairingFramesAndValuesCloseTheConnection)
{
    strikes = 1000;
    server = makeServer();
    server->setOpenToPair(true);
    const QByteArray key = LinkPairing::KeyPair().publicKey();
    auto request = [&](std::string phoneID, std::string model, QByteArray publicKey) {
        return LinkFrame::encode(0, *encodeMessage(Link::PairRequest{std::move(phoneID), std::move(model), std::move(publicKey)}));
    };
    const QByteArray nonce = LinkFrame::encode(0, *encodeMessage(Link::PairNonce{QByteArray(257, 'n')}));
    const std::pair<const char*, QByteArray> cases[] = {
        {"a 64 MiB frame announced", LinkFrame::header(0, 64 << 20) + QByteArray(4096, '{')},
        {"a frame just over 4 KiB", LinkFrame::header(0, 4097) + QByteArray(4097, ' ')},
        {"a long phone ID", request(std::string(257, 'p'), "iPhone17,1", key)},
        {"a long model", request("P", std::string(257, 'm'), key)},
        {"a long key", request("P", "iPhone17,1", QByteArray(257, 'k'))},
        {"a long nonce", request("P", "iPhone17,1", key) + nonce},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Socket peer(server->pairingPort(), "127.0.0.1");
        peer.write(bytes);
        EXPECT_TRUE(waitUntil([&] { return peer.closed(); }, 5000));
        EXPECT_FALSE(server->prompt());
    }
    auto p = phone("After");
    EXPECT_TRUE(pair(*p));
}

// One prompt at a time, each with a deadline; a peer whose prompts end unanswered or declined
// three times in a minute gets no more prompts for five minutes.
TEST_F(LinkPairingServer, APeerThatLeavesPromptsUnansweredIsRefusedForAWhile)
{
    promptWait = std::chrono::milliseconds(300);
    server = makeServer();
    server->setOpenToPair(true);
    auto prompted = [&] {
        auto peer = raw();
        peer->link->send(Link::PairRequest{"P", "iPhone17,1", LinkPairing::KeyPair().publicKey()});
        peer->link->send(Link::PairNonce{QByteArray(16, 'n')});
        EXPECT_TRUE(waitUntil([&] { return server->prompt().has_value(); }));
        return peer;
    };
    {
        auto left = prompted();
        left.reset();
        ASSERT_TRUE(waitUntil([&] { return !server->prompt(); })) << "the peer left";
    }
    {
        auto declined = prompted();
        server->answer(false);
        ASSERT_TRUE(waitUntil([&] { return declined->closed; }));
    }
    {
        auto silent = prompted();
        ASSERT_TRUE(waitUntil([&] { return !server->prompt() && silent->closed; }, 5000))
            << "a silent peer's prompt goes at its deadline";
    }
    now += std::chrono::seconds(59);
    {
        auto refused = raw();
        refused->link->send(Link::PairRequest{"P", "iPhone17,1", LinkPairing::KeyPair().publicKey()});
        ASSERT_TRUE(waitUntil([&] { return refused->closed; }));
        EXPECT_EQ(count<Link::PairOffer>(*refused), 0);
        ASSERT_EQ(count<Link::PairDecision>(*refused), 1);
        EXPECT_FALSE(std::get<Link::PairDecision>(refused->received[0]).accepted);
        EXPECT_FALSE(server->prompt());
    }
    now += std::chrono::minutes(5);
    auto p = phone("Later");
    EXPECT_TRUE(pair(*p)) << "the refusal ends";
}

// A stranger that asks to pair and then says nothing more holds the one pairing session for a
// few seconds only, however long it would keep quiet.
TEST_F(LinkPairingServer, AStrangerThatGoesQuietAfterItsRequestHoldsPairingForSecondsOnly)
{
    beforePrompt = LinkServer::Options{}.beforePrompt;
    server = makeServer();
    server->setOpenToPair(true);
    auto stranger = raw("127.0.0.2");
    stranger->link->send(Link::PairRequest{"S", "iPhone17,1", LinkPairing::KeyPair().publicKey()});
    ASSERT_TRUE(waitUntil([&] { return count<Link::PairOffer>(*stranger) == 1; }));
    {
        auto turnedAway = raw();
        ASSERT_TRUE(waitUntil([&] { return turnedAway->closed; }));
        ASSERT_EQ(count<Link::PairDecision>(*turnedAway), 1) << "the stranger holds the session";
    }
    EXPECT_TRUE(waitUntil([&] { return stranger->closed; }, 15000)) << "the stranger's session ends within seconds";
    auto p = phone("Porch");
    EXPECT_TRUE(pair(*p));
}

// Strikes are counted over an hour, so a peer that leaves one pairing a minute is refused too;
// each refusal is twice the one before until the address has been quiet for an hour.
TEST_F(LinkPairingServer, StrikesAreCountedOverAnHourAndEachRefusalIsLonger)
{
    using namespace std::chrono_literals;
    server->setOpenToPair(true);
    auto p = phone("Study");
    auto leaveAPrompt = [&] {
        auto peer = raw();
        peer->link->send(Link::PairRequest{"S", "iPhone17,1", LinkPairing::KeyPair().publicKey()});
        peer->link->send(Link::PairNonce{QByteArray(16, 'n')});
        ASSERT_TRUE(waitUntil([&] { return server->prompt().has_value(); }));
        peer.reset();
        ASSERT_TRUE(waitUntil([&] { return !server->prompt(); }));
    };
    auto refused = [&] {
        auto peer = raw();
        peer->link->send(Link::PairRequest{"S", "iPhone17,1", LinkPairing::KeyPair().publicKey()});
        EXPECT_TRUE(waitUntil([&] { return peer->closed || count<Link::PairOffer>(*peer) > 0; }));
        return count<Link::PairOffer>(*peer) == 0 && count<Link::PairDecision>(*peer) == 1;
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_FATAL_FAILURE(leaveAPrompt());
        now += 61s;
    }
    EXPECT_TRUE(refused()) << "three strikes a minute apart";
    now += 4min;
    ASSERT_TRUE(pair(*p)) << "the first refusal lasts five minutes";

    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_FATAL_FAILURE(leaveAPrompt());
        now += 1s;
    }
    now += 6min;
    EXPECT_TRUE(refused()) << "the second lasts ten";
    now += 5min;
    ASSERT_TRUE(pair(*p));

    now += 61min;
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(leaveAPrompt());
    now += 5min + 1s;
    EXPECT_TRUE(pair(*p)) << "after a quiet hour the refusals start again from five minutes";
}

// The strikes of a few thousand addresses are remembered, no more; when the table is full the
// address quiet the longest is forgotten, a refused one last.
TEST_F(LinkPairingServer, StrikesAreRememberedForABoundedNumberOfAddresses)
{
    strikeAddresses = 2;
    server = makeServer();
    server->setOpenToPair(true);
    auto leaveAPrompt = [&](const char* from) {
        auto peer = raw(from);
        peer->link->send(Link::PairRequest{"S", "iPhone17,1", LinkPairing::KeyPair().publicKey()});
        peer->link->send(Link::PairNonce{QByteArray(16, 'n')});
        ASSERT_TRUE(waitUntil([&] { return server->prompt().has_value(); }));
        peer.reset();
        ASSERT_TRUE(waitUntil([&] { return !server->prompt(); }));
        now += std::chrono::seconds(1);
    };
    auto refused = [&](const char* from) {
        auto peer = raw(from);
        peer->link->send(Link::PairRequest{"S", "iPhone17,1", LinkPairing::KeyPair().publicKey()});
        EXPECT_TRUE(waitUntil([&] { return peer->closed || count<Link::PairOffer>(*peer) > 0; }));
        return count<Link::PairOffer>(*peer) == 0;
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_NO_FATAL_FAILURE(leaveAPrompt("127.0.0.2"));
    ASSERT_TRUE(refused("127.0.0.2"));
    ASSERT_NO_FATAL_FAILURE(leaveAPrompt("127.0.0.3"));
    ASSERT_NO_FATAL_FAILURE(leaveAPrompt("127.0.0.4"));  // the table is full: 127.0.0.3 goes
    ASSERT_NO_FATAL_FAILURE(leaveAPrompt("127.0.0.3"));
    ASSERT_NO_FATAL_FAILURE(leaveAPrompt("127.0.0.3"));
    EXPECT_FALSE(refused("127.0.0.3")) << "its first strike was forgotten";
    EXPECT_TRUE(refused("127.0.0.2")) << "a refused address stays";
}

// Without Avahi's daemon (this system's form of the network being closed to the app) phones
// can't find the computer, and the phones page says so; with nothing to advertise, it doesn't.
TEST_F(LinkPairingServer, WithoutAvahiThePhonesPageSaysPhonesCantReachFolvia)
{
    const QByteArray bus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray::fromStdString("unix:path=" + (dir / "no-bus").string()));
    advertise = true;
    server = makeServer();
    server->setOpenToPair(true);
    EXPECT_TRUE(waitUntil([&] { return server->problem().has_value(); }, 5000));
    EXPECT_EQ(server->problem().value_or(QString()), "Phones can't reach Folvia right now: Avahi's daemon isn't running.");
    server->setOpenToPair(false);
    EXPECT_TRUE(waitUntil([&] { return !server->problem(); }, 5000));
    if (bus.isNull())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus);
}

// ---- The paired listener, checked with an independent TLS client --------------------------------

struct OpensslClient {
    QString output;
    int exitCode = -1;
};

OpensslClient sClient(uint16_t port, const QStringList& extra, const QByteArray& input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(port), "-tls1_2", "-ign_eof"};
    process.start("openssl", args + extra);
    EXPECT_TRUE(process.waitForStarted());
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000));
    return {QString::fromLatin1(process.readAll()), process.exitCode()};
}

TEST_F(LinkPairingServer, OpensslConnectsWithAStoredKeyAndIsRefusedOtherwise)
{
    auto a = phone("A");
    auto b = phone("B");
    ASSERT_TRUE(pair(*a));
    ASSERT_TRUE(pair(*b));
    ASSERT_TRUE(waitUntil([&] { return server->phones().size() == 2; }));
    const QByteArray key = *LinkSecrets::inFile(dir / "Support" / "Phone Keys.json")->key("A-ID");
    const QString hex = QString::fromLatin1(key.toHex());
    const QByteArray helloAsB = LinkFrame::encode(0, *encodeMessage(Link::Hello{"B-ID", 1}));
    const QByteArray helloAsA = LinkFrame::encode(0, *encodeMessage(Link::Hello{"A-ID", 1}));

    // A's key under A's identity: TLS works; a hello naming B is told goodbye and dropped.
    auto good = sClient(server->pairedPort(),
                        {"-cipher", "PSK-AES128-GCM-SHA256", "-psk_identity", "A-ID", "-psk", hex}, helloAsB);
    EXPECT_TRUE(good.output.contains("Cipher is PSK-AES128-GCM-SHA256")) << good.output.toStdString();
    EXPECT_TRUE(good.output.contains(R"({"goodbye":{"reason":"mismatch"}})")) << good.output.toStdString();
    EXPECT_FALSE(server->peer("B-ID"));

    struct Refused {
        const char* name;
        QStringList args;
    };
    QString wrongKey = hex;
    wrongKey[0] = wrongKey[0] == '0' ? '1' : '0';
    const Refused refused[] = {
        {"wrong key", {"-cipher", "PSK-AES128-GCM-SHA256", "-psk_identity", "A-ID", "-psk", wrongKey}},
        {"unknown identity", {"-cipher", "PSK-AES128-GCM-SHA256", "-psk_identity", "C-ID", "-psk", hex}},
        {"B's identity with A's key", {"-cipher", "PSK-AES128-GCM-SHA256", "-psk_identity", "B-ID", "-psk", hex}},
        {"another suite", {"-cipher", "PSK-AES256-GCM-SHA384", "-psk_identity", "A-ID", "-psk", hex}},
        {"a suite with certificates", {"-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        auto result = sClient(server->pairedPort(), r.args, helloAsA);
        EXPECT_TRUE(result.output.contains("alert")) << result.output.toStdString();
        EXPECT_FALSE(result.output.contains("welcome")) << result.output.toStdString();
    }
    EXPECT_FALSE(server->peer("A-ID"));
}

// Strangers on the paired port, from ten addresses, more of them than the port opens: ones that
// only connect, and ones that begin a TLS handshake and stall. Silent ones cost no thread; when
// the open connections are full the oldest that hasn't said hello makes way. A paired phone
// gets in past both.
TEST_F(LinkPairingServer, StrangersCantKeepAPairedPhoneOut)
{
    maxPerAddress = 4;
    helloWait = std::chrono::seconds(30);
    handshakeWait = std::chrono::seconds(30);
    server = makeServer();
    auto a = phone("A");
    ASSERT_TRUE(pair(*a));
    const int before = test::linkThreads();
    struct Case {
        const char* name;
        QByteArray firstBytes;
        int waiting, open;
    };
    const Case cases[] = {
        {"silent", {}, 40, 0},
        {"a stalled handshake", QByteArray("\x16\x03\x01", 3), 0, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Socket>> sockets;
        for (int from = 2; from < 12; ++from) {
            const std::string address = "127.0.0." + std::to_string(from);
            for (int i = 0; i < 4; ++i) {
                sockets.push_back(std::make_unique<Socket>(server->pairedPort(), address.c_str()));
                sockets.back()->write(c.firstBytes);
            }
        }
        auto closed = [&] { return int(std::count_if(sockets.begin(), sockets.end(), [](auto& s) { return s->closed(); })); };
        EXPECT_TRUE(waitUntil([&] {
            return server->pairedWaiting() == c.waiting && server->pairedConnections() == c.open
                   && closed() == 40 - c.waiting - c.open;
        })) << server->pairedWaiting()
            << " waiting, " << server->pairedConnections() << " open, " << closed() << " closed";
        // Those closed to make room end their threads as they go.
        EXPECT_TRUE(waitUntil([&] { return test::linkThreads() <= before + c.open; })) << test::linkThreads() << " threads";

        EXPECT_TRUE(connect(*a)) << "the phone gets in";
        EXPECT_LE(server->pairedConnections(), 32);
        a->disconnect();
        sockets.clear();
        ASSERT_TRUE(waitUntil([&] { return server->pairedWaiting() == 0 && server->pairedConnections() == 0; }));
    }
    EXPECT_TRUE(waitUntil([&] { return test::linkThreads() == before; })) << test::linkThreads() << " threads";
}

// Silent connections are bounded in all and per address, the oldest closed first and never the
// newcomer; each has a deadline for its handshake to begin, and the handshake a deadline from the
// accept for the phone's hello. A connection that opens with anything but a TLS handshake record
// is closed unopened.
TEST_F(LinkPairingServer, SilentConnectionsAreBoundedAndHaveDeadlines)
{
    maxWaiting = 12;
    maxWaitingPerAddress = 5;
    handshakeWait = std::chrono::seconds(30);
    helloWait = std::chrono::seconds(30);
    server = makeServer();
    auto a = phone("A");
    ASSERT_TRUE(pair(*a));
    auto restart = [&] {
        server = makeServer();
        bool reloaded = false;
        server->reloadPhones([&] { reloaded = true; });
        ASSERT_TRUE(waitUntil([&] { return reloaded; }));
        server->updateListeners();
        ASSERT_NE(server->pairedPort(), 0);
    };
    const int before = test::linkThreads();
    std::map<std::string, std::unique_ptr<Socket>> sockets;
    for (const char* from : {"A", "B", "C"})
        for (int i = 1; i <= 6; ++i)
            sockets[from + std::to_string(i)] =
                std::make_unique<Socket>(server->pairedPort(), ("127.0.0." + std::to_string(*from - 'A' + 2)).c_str());
    auto closed = [&] {
        std::set<std::string> names;
        for (auto& [name, socket] : sockets)
            if (socket->closed())
                names.insert(name);
        return names;
    };
    // A's sixth pushes out A's first, B's sixth B's first; then C fills the gate to twelve and
    // each of its next pushes out the oldest of all, until its own sixth pushes out its first.
    const std::set<std::string> oldest{"A1", "A2", "A3", "A4", "B1", "C1"};
    EXPECT_TRUE(waitUntil([&] { return closed() == oldest && server->pairedWaiting() == 12; }))
        << closed().size() << " closed, " << server->pairedWaiting() << " waiting";
    EXPECT_EQ(test::linkThreads(), before);

    handshakeWait = std::chrono::seconds(1);
    ASSERT_NO_FATAL_FAILURE(restart());
    std::vector<std::unique_ptr<Socket>> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(std::make_unique<Socket>(server->pairedPort(), "127.0.0.2"));
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(silent.begin(), silent.end(), [](auto& s) { return s->closed(); }) && server->pairedWaiting() == 0;
    })) << "closed at their deadline";

    // Not TLS: closed at once, long before any deadline.
    handshakeWait = std::chrono::seconds(30);
    ASSERT_NO_FATAL_FAILURE(restart());
    Socket notTls(server->pairedPort(), "127.0.0.2");
    notTls.write(QByteArray("\x17\x03", 2));
    EXPECT_TRUE(waitUntil([&] { return notTls.closed(); }, 10000));

    // Through TLS with the right key but no hello: closed at the hello's deadline.
    helloWait = std::chrono::seconds(2);
    ASSERT_NO_FATAL_FAILURE(restart());
    const QString hex = QString::fromLatin1(LinkSecrets::inFile(dir / "Support" / "Phone Keys.json")->key("A-ID")->toHex());
    auto quiet = sClient(server->pairedPort(), {"-cipher", "PSK-AES128-GCM-SHA256", "-psk_identity", "A-ID", "-psk", hex}, {});
    EXPECT_TRUE(quiet.output.contains("Cipher is PSK-AES128-GCM-SHA256")) << quiet.output.toStdString();
    EXPECT_TRUE(connect(*a));
}

}
}
