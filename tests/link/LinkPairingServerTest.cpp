#include "LinkTestSupport.h"
#include "link/LinkFrame.h"
#include "link/LinkTls.h"

#include <QProcess>

namespace folvia {
namespace {

using test::waitUntil;

struct LinkPairingServer : test::LinkFixture {
    LinkServer::Options options() override
    {
        auto o = LinkFixture::options();
        o.pairingIdle = std::chrono::milliseconds(400);
        return o;
    }

    // A raw pairing connection to the server, as a hostile or broken phone would hold it.
    struct RawPeer {
        std::unique_ptr<LinkConnection> link;
        std::vector<LinkMessage> received;
        bool ready = false;
        bool closed = false;
    };
    std::unique_ptr<RawPeer> raw()
    {
        auto peer = std::make_unique<RawPeer>();
        peer->link = std::make_unique<LinkConnection>(LinkConnection::connectTo("127.0.0.1", server->pairingPort()),
                                                      nullptr);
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
    EXPECT_TRUE(p->hasKey(server->macID()));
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

}
}
