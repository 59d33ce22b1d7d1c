#include "link/LinkServer.h"
#include "link/tools/PhoneStandIn.h"
#include "store/LibraryStore.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include "../LinkWaiting.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fstream>

namespace folvia {
namespace {

using test::waitUntil;

void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// Avahi's daemon of the test's own, inside the test's network namespace, so nothing reaches the
// machine's network or its system bus: it and the link's client meet on a private system bus,
// and it runs in a mount namespace of its own (unshare -m, mounts private) where /run is empty
// and an "avahi" user exists, as the daemon wants. The daemon is unpacked from its Debian
// package, never installed: installing it would start it on the machine's network.
class PrivateAvahi {
public:
    PrivateAvahi(std::filesystem::path dir, QString root) : dir_(std::move(dir)), root_(std::move(root)) {}

    ~PrivateAvahi()
    {
        for (QProcess* process : {&daemon_, &bus_}) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    // Starts the bus and the daemon and points this process's Avahi client at them; why not
    // when it can't.
    std::optional<QString> start()
    {
        const std::string bus = (dir_ / "bus").string();
        write(dir_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>system</type><listen>unix:path="
                  + bus
                  + "</listen><auth>EXTERNAL</auth>"
                    "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                    "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n");
        bus_.start(QStringLiteral("dbus-daemon"), {"--nofork", "--print-address",
                                                   "--config-file=" + QString::fromStdString((dir_ / "bus.conf").string())});
        if (!bus_.waitForReadyRead(10000))
            return "The private bus didn't start: " + bus_.readAllStandardError();
        const QByteArray address = "unix:path=" + QByteArray::fromStdString(bus);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);

        write(dir_ / "avahi-daemon.conf", "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=eth0\nenable-dbus=yes\n"
                                          "[wide-area]\nenable-wide-area=no\n"
                                          "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        std::ifstream passwd("/etc/passwd"), group("/etc/group");
        write(dir_ / "passwd", std::string(std::istreambuf_iterator<char>(passwd), {}) + "avahi:x:0:0::/nonexistent:/bin/false\n");
        write(dir_ / "group", std::string(std::istreambuf_iterator<char>(group), {}) + "avahi:x:0:\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromLatin1(address));
        env.insert("LD_LIBRARY_PATH", root_ + "/usr/lib/x86_64-linux-gnu");
        daemon_.setProcessEnvironment(env);
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        const QString d = QString::fromStdString(dir_.string());
        daemon_.start(QStringLiteral("unshare"),
                      {"-m", "sh", "-c",
                       "mount -t tmpfs none /run && mount --bind \"$1/passwd\" /etc/passwd && mount --bind \"$1/group\" /etc/group"
                       " && exec \"$2\" --no-chroot --no-drop-root --no-rlimits --no-proc-title -f \"$1/avahi-daemon.conf\"",
                       "sh", d, root_ + "/usr/sbin/avahi-daemon"});
        if (!waitUntil([&] { return log().contains("Server startup complete") || daemon_.state() == QProcess::NotRunning; }, 20000)
            || daemon_.state() == QProcess::NotRunning)
            return "Avahi's daemon didn't start: " + log();
        return std::nullopt;
    }

    QString log()
    {
        log_ += QString::fromLocal8Bit(daemon_.readAll());
        return log_;
    }

private:
    std::filesystem::path dir_;
    QString root_;
    QProcess bus_;
    QProcess daemon_;
    QString log_;
};

std::vector<std::string> strings(const QJsonArray& array)
{
    std::vector<std::string> out;
    for (const auto& value : array)
        out.push_back(value.toString().toStdString());
    return out;
}

// What a phone on the network finds: the services of both types, asked from the peer namespace.
QJsonObject browse(const test::NetNamespace& ns)
{
    QProcess query;
    const QStringList command =
        ns.inPeer({"python3", QStringLiteral(FOLVIA_LINK_NET_TESTS) + "/mdns-browse.py", "_folvia._tcp", "_folvia-pair._tcp"});
    query.start(command.first(), command.mid(1));
    query.waitForFinished(30000);
    return QJsonDocument::fromJson(query.readAllStandardOutput()).object();
}

// The link advertises both listeners, named after the computer with its ID in the TXT record,
// where a phone on the network finds them; closing pairing withdraws the pairing service.
TEST(LinkDiscoveryNet, APhoneOnTheNetworkFindsBothServicesWithTheComputersID)
{
    FOLVIA_REQUIRE_NETNS();
    const auto ns = *test::NetNamespace::current();
    const QString root = qEnvironmentVariable("FOLVIA_TEST_AVAHI_ROOT");
    if (root.isEmpty() || !QFile::exists(root + "/usr/sbin/avahi-daemon"))
        GTEST_SKIP() << "Skipped: no unpacked avahi-daemon (scripts/test.sh unpacks one and names it in FOLVIA_TEST_AVAHI_ROOT).";
    for (const char* tool : {"dbus-daemon", "unshare", "python3"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << "Skipped: " << tool << " is missing.";

    test::TempDir dir;
    PrivateAvahi avahi(dir.path(), root);
    const auto failure = avahi.start();
    ASSERT_FALSE(failure) << failure->toStdString();

    auto store = std::make_shared<LibraryStore>(dir / "Support");
    LinkServer::Options options;
    options.address = QHostAddress(ns.address);
    LinkServer server(store, MusicStore{dir / "Music"}, LinkSecrets::inFile(dir / "Support" / "keys.json"),
                      "6BA7B810-9DAD-11D1-80B4-00C04FD430C8", options);
    // The paired listener runs once a phone is paired.
    server.setOpenToPair(true);
    ASSERT_NE(server.pairingPort(), 0);
    PhoneStandIn phone(dir / "phone");
    std::optional<bool> accepted;
    phone.pair(
        ns.address.toStdString(), server.pairingPort(), [](std::string) {}, [&](bool a, QString) { accepted = a; });
    ASSERT_TRUE(waitUntil([&] { return server.prompt().has_value(); }));
    server.answer(true);
    ASSERT_TRUE(waitUntil([&] { return accepted == true && server.pairedPort() != 0; }));
    ASSERT_TRUE(waitUntil([&] { return server.discoveryOn(); })) << avahi.log().toStdString();

    auto offered = [](const QJsonObject& found, const char* type) { return found[type].toArray().first().toObject(); };
    // A service is read once its records have all answered: on a loaded machine the browse can
    // find a service before its port or TXT record comes back.
    auto resolved = [&](const QJsonObject& found) {
        for (const char* type : {"_folvia-pair._tcp", "_folvia._tcp"}) {
            const QJsonObject service = offered(found, type);
            if (!service["port"].isDouble() || service["txt"].toArray().isEmpty())
                return false;
        }
        return true;
    };
    QJsonObject found;
    ASSERT_TRUE(waitUntil([&] { return (found = browse(ns)).size() == 2 && resolved(found); }, 60000))
        << QJsonDocument(found).toJson().toStdString() << avahi.log().toStdString();
    const std::vector<std::string> txt{"id=6BA7B810-9DAD-11D1-80B4-00C04FD430C8"};
    for (const auto& [type, port] : {std::pair{"_folvia-pair._tcp", server.pairingPort()}, {"_folvia._tcp", server.pairedPort()}}) {
        const QJsonObject service = offered(found, type);
        EXPECT_EQ(service["instance"].toString().toStdString(), server.computerName()) << type;
        EXPECT_EQ(service["port"].toInt(), port) << type;
        EXPECT_EQ(strings(service["txt"].toArray()), txt) << type;
    }

    server.setOpenToPair(false);
    ASSERT_TRUE(waitUntil([&] { return (found = browse(ns)).size() == 1 && found.contains("_folvia._tcp"); }, 60000))
        << QJsonDocument(found).toJson().toStdString();
}

}
}
