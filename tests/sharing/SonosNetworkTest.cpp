/*
 * Runs the whole path from multicast search to library check between two network namespaces. A
 * fake player answers in the test's own namespace, while a Python process in the peer namespace
 * answers the same search with the fake's address as its location. The sharing object must keep
 * only the fake, then read its state and compare its track list with a small store. The steps
 * build on each other: both responders listen before the search, and the search supplies the
 * player that the later calls ask.
 */
#include "sharing/FakeRunner.h"
#include "sharing/FakeSonos.h"
#include "sharing/NetworkSharing.h"
#include "sharing/Waiting.h"
#include "store/StoreTestSupport.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <QNetworkInterface>
#include <QProcess>

#include <gtest/gtest.h>

namespace folvia {
namespace {

namespace fs = std::filesystem;
using test::FakeSonos;
using test::NetNamespace;
using test::waitFor;

// A responder in the peer namespace that answers every search as a Sonos player would, but
// names another host (the fake player's) in its LOCATION.
QProcess* startMisdirectingResponder(const NetNamespace& ns, const QString& location)
{
    // The doubled backslashes leave \r\n for Python to interpret. Both places are filled by one
    // arg call, so a percent sign in the first value can't be taken for the second place. The
    // script joins the group on the peer's own address and prints "ready" only after that.
    const QString script = QStringLiteral(
                               "import socket, struct\n"
                               "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                               "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                               "s.bind(('', 1900))\n"
                               "s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,\n"
                               "             struct.pack('4s4s', socket.inet_aton('239.255.255.250'),\n"
                               "                         socket.inet_aton('%1')))\n"
                               "print('ready', flush=True)\n"
                               "while True:\n"
                               "    data, sender = s.recvfrom(4096)\n"
                               "    if b'ZonePlayer' in data:\n"
                               "        s.sendto(b'HTTP/1.1 200 OK\\r\\nLOCATION: %2\\r\\nSERVER: Linux UPnP/1.0 Sonos/70\\r\\n"
                               "X-RINCON-HOUSEHOLD: Sonos_evil\\r\\n\\r\\n', sender)\n")
                               .arg(ns.peerAddress, location);
    // Has no parent, so the caller owns it.
    auto* process = new QProcess;
    const QStringList command = ns.inPeer({"/usr/bin/python3", "-c", script});
    process->start(command.front(), command.mid(1));
    // Waits for "ready": a search sent before the script joined the group would go unanswered, and
    // the test would pass without trying the misdirection.
    process->waitForReadyRead(10000);
    return process;
}

// The store holds two songs and the player lists one, so the check has one to find and one to
// miss.
TEST(SonosOnANetwork, findsThePlayerByMulticastAndChecksTheLibraryAgainstIt)
{
    FOLVIA_REQUIRE_NETNS();
    const NetNamespace ns = *NetNamespace::current();
    test::TempDir dir;
    FakeSonos fake{QHostAddress(ns.address)};
    ASSERT_TRUE(fake.answerSearches(1900, QHostAddress("239.255.255.250")));
    std::unique_ptr<QProcess> responder(startMisdirectingResponder(ns, fake.location));
    ASSERT_EQ(responder->state(), QProcess::Running) << responder->readAllStandardError().toStdString();

    auto store = std::make_shared<LibraryStore>(dir / "Support");
    for (const std::string path : {"A/B/01 One.mp3", "A/B/02 Two.mp3"}) {
        test::SongSpec spec;
        spec.storePath = path;
        spec.title = path;
        store->insert(test::newTrack(spec), test::sourceFor("/src/" + path));
    }
    // What follows the share's name in this address, "A/B/01 One.mp3", is the first song's store
    // path.
    fake.tracks = {{"One", QString("B"), "x-file-cifs://" + ns.address + "/Folvia/A/B/01 One.mp3"}};

    SharingSetup setup;  // the real SSDP group and port
    setup.system.runner = std::make_shared<test::FakeRunner>();
    setup.ssdpSeconds = 1.5;
    NetworkSharing sharing(setup);
    ASSERT_TRUE(waitFor(sharing.searchSSDP()));
    ASSERT_EQ(sharing.players().size(), 1u);
    EXPECT_EQ(sharing.players()[0].host, ns.address);
    // The responder claims the household "Sonos_evil", so this value shows that the player was
    // built from the fake's own answer.
    EXPECT_EQ(sharing.players()[0].household, "Sonos_abc123");
    // The peer's answer named the fake's address: nothing was fetched for it.
    EXPECT_EQ(fake.descriptionRequests, 1);

    ASSERT_TRUE(waitFor(sharing.refreshSonos()));
    ASSERT_TRUE(sharing.sonos());
    EXPECT_EQ(sharing.sonos()->tracks, 1);

    // Of the two store paths, "01 One" is in the player's list and "02 Two" isn't, hence one found
    // and one missing.
    ASSERT_TRUE(waitFor(sharing.checkSonosLibrary(store, dir / "Music")));
    ASSERT_TRUE(sharing.check());
    EXPECT_EQ(sharing.check()->found, 1);
    ASSERT_EQ(sharing.check()->missing.size(), 1u);
    EXPECT_EQ(sharing.check()->missing[0].storePath, "A/B/02 Two.mp3");
    // The script loops forever, so it has to be killed before waiting for it to end.
    responder->kill();
    responder->waitForFinished();
}

}
}
