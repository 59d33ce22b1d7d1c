/*
 * Reads the namespace settings from environment variables, afresh on each call. A NetNamespace
 * comes back only when all four values are non-empty, so a half-set environment counts as none and
 * the tests skip.
 */
#include "support/NetNamespace.h"

#include <QProcessEnvironment>

namespace folvia::test {

std::optional<NetNamespace> NetNamespace::current()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    NetNamespace ns{env.value(QStringLiteral("FOLVIA_NETNS")), env.value(QStringLiteral("FOLVIA_NETNS_PEER")),
                    env.value(QStringLiteral("FOLVIA_NETNS_ADDR")), env.value(QStringLiteral("FOLVIA_NETNS_PEER_ADDR"))};
    if (ns.name.isEmpty() || ns.peer.isEmpty() || ns.address.isEmpty() || ns.peerAddress.isEmpty())
        return std::nullopt;
    return ns;
}

QString NetNamespace::unavailableReason()
{
    const QString reason = QProcessEnvironment::systemEnvironment().value(QStringLiteral("FOLVIA_NETNS_SKIP"));
    if (!reason.isEmpty())
        return QStringLiteral("Skipped: %1.").arg(reason);
    return QStringLiteral("Skipped: this test runs only inside network namespaces of its own (scripts/netns-run.sh).");
}

QStringList NetNamespace::inPeer(const QStringList& command) const
{
    // The program to start is ip, not the command's own first word: with peer "p", {"ls", "-l"}
    // becomes ip netns exec p ls -l.
    return QStringList{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), peer} + command;
}

}
