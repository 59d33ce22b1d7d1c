#pragma once

#include "link/LinkServer.h"
#include "link/tools/PhoneStandIn.h"
#include "store/LibraryStore.h"
#include "support/TempDir.h"
#include "LinkWaiting.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace folvia::test {

// The link's threads now running, by the name they carry.
inline int linkThreads()
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream comm("/proc/self/task/" + task.toStdString() + "/comm");
        std::string name;
        std::getline(comm, name);
        count += name == LinkThread::threadName;
    }
    return count;
}

// A link server on loopback over a fresh library, with keys in a file, nothing advertised.
struct LinkFixture : testing::Test {
    TempDir dir;
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(dir / "Support");
    MusicStore music{dir / "Music"};
    std::unique_ptr<LinkServer> server;

    void SetUp() override
    {
        std::filesystem::create_directories(music.root);
        server = makeServer();
    }

    virtual LinkServer::Options options()
    {
        LinkServer::Options o;
        o.address = QHostAddress::LocalHost;
        o.advertise = false;
        // Every phone of a test connects from loopback, and a closed connection keeps its place
        // until it is deleted: room for several, as several phones on the network would have.
        o.maxPerAddress = 16;
        return o;
    }

    std::unique_ptr<LinkServer> makeServer()
    {
        return std::make_unique<LinkServer>(store, music, LinkSecrets::inFile(dir / "Support" / "Phone Keys.json"),
                                            "6BA7B810-9DAD-11D1-80B4-00C04FD430C8", options());
    }

    std::unique_ptr<PhoneStandIn> phone(const std::string& name, const std::string& model = "iPhone17,1")
    {
        auto p = std::make_unique<PhoneStandIn>(dir / name);
        p->setIdentity(name + "-ID", model);
        return p;
    }

    // Pairs the phone, the user saying yes; true when both sides hold the key and the phone is listed.
    bool pair(PhoneStandIn& p)
    {
        server->setOpenToPair(true);
        std::optional<bool> accepted;
        p.pair(
            "127.0.0.1", server->pairingPort(), [](std::string) {}, [&](bool a, QString) { accepted = a; });
        if (!waitUntil([&] { return server->prompt().has_value(); }))
            return false;
        server->answer(true);
        return waitUntil([&] {
            return accepted == true && server->pairedPort() != 0
                   && std::any_of(server->phones().begin(), server->phones().end(),
                                  [&](const auto& ph) { return ph.id == p.phoneID(); });
        });
    }

    // Connects the phone's paired connection; true once the computer lists it as connected.
    bool connect(PhoneStandIn& p)
    {
        bool welcomed = false;
        p.welcomed = [&] { welcomed = true; };
        p.connectTo("127.0.0.1", server->pairedPort());
        const bool ok = waitUntil([&] {
            return welcomed && server->peer(p.phoneID())
                   && std::any_of(server->phones().begin(), server->phones().end(),
                                  [&](const auto& ph) { return ph.id == p.phoneID() && ph.connected; });
        });
        p.welcomed = nullptr;
        return ok;
    }
};

}
