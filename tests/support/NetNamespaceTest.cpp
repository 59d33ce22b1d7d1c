/*
 * Checks the network setup from inside: which interfaces exist, and whether multicast crosses from
 * the peer. The second test listens in this process and sends from a Python process started in the
 * peer namespace, so the datagram has to pass over the virtual cable. Outside the namespaces both
 * tests skip.
 */
#include "support/NetNamespace.h"

#include <QNetworkInterface>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QUdpSocket>

#include <gtest/gtest.h>

using folvia::test::NetNamespace;

// The namespace holds loopback and the virtual cable only: nothing run here can reach the
// machine's own network.
TEST(NetNamespace, HoldsOnlyLoopbackAndTheCableToThePeer)
{
    FOLVIA_REQUIRE_NETNS();
    QStringList names;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces())
        names << iface.name();
    // The order in which interfaces are listed isn't fixed, so the names are sorted before the
    // comparison.
    names.sort();
    EXPECT_EQ(names, (QStringList{"eth0", "lo"}));
    const QNetworkInterface eth0 = QNetworkInterface::interfaceFromName("eth0");
    ASSERT_TRUE(eth0.isValid());
    // front() on an empty list is undefined, so this check must stop the test first.
    ASSERT_FALSE(eth0.addressEntries().isEmpty());
    EXPECT_EQ(eth0.addressEntries().front().ip().toString(), NetNamespace::current()->address);
}

// What discovery needs: a datagram sent to a multicast group from the peer arrives here.
TEST(NetNamespace, MulticastFromThePeerArrives)
{
    FOLVIA_REQUIRE_NETNS();
    const NetNamespace ns = *NetNamespace::current();
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    // The group must be joined before the sender starts: a datagram that comes earlier isn't kept
    // for a later member.
    ASSERT_TRUE(socket.joinMulticastGroup(QHostAddress("239.255.255.250"), QNetworkInterface::interfaceFromName("eth0")));
    QSignalSpy arrived(&socket, &QUdpSocket::readyRead);

    QProcess sender;
    const QString send = QStringLiteral("import socket\n"
                                        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                        "s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)\n"
                                        "s.sendto(b'hello', ('239.255.255.250', 1900))\n");
    const QStringList command = ns.inPeer({"/usr/bin/python3", "-c", send});
    sender.start(command.front(), command.mid(1));
    ASSERT_TRUE(sender.waitForFinished(30000));
    ASSERT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();

    // The datagram may already be queued when the sender has ended, and then no further readyRead
    // need follow. So the queue is looked at first, and the wait starts only when it is empty.
    ASSERT_TRUE(socket.hasPendingDatagrams() || arrived.wait(10000));
    const QNetworkDatagram datagram = socket.receiveDatagram();
    EXPECT_EQ(datagram.data(), QByteArray("hello"));
    EXPECT_EQ(datagram.senderAddress().toString(), ns.peerAddress);
}
