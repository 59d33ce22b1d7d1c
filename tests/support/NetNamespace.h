#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Tests that send multicast or listen beyond loopback run inside network namespaces made for
// them (folvia_add_netns_test): their process lives in one namespace, and the clients they start
// live in a peer namespace on the other end of a virtual cable.
namespace folvia::test {

struct NetNamespace {
    QString name;         // the namespace this process runs in
    QString peer;         // the namespace for clients
    QString address;      // this side's address on "eth0"
    QString peerAddress;  // the peer's address on "eth0"

    // The namespaces this process was started in, or none.
    static std::optional<NetNamespace> current();
    // Why there are none: the reason the wrapper gave, or that the binary was not started by it.
    static QString unavailableReason();

    // `command` run in the peer namespace, for QProcess (program first).
    QStringList inPeer(const QStringList& command) const;
};

}

// Skips the test when it does not run inside its namespaces, so that it never touches the
// machine's real network.
#define FOLVIA_REQUIRE_NETNS() \
    do { \
        if (!::folvia::test::NetNamespace::current()) \
            GTEST_SKIP() << ::folvia::test::NetNamespace::unavailableReason().toStdString(); \
    } while (false)
