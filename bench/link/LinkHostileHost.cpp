// folvia-link-host: the computer's side of the phone link alone, for trying it against hostile
// or broken peers from outside the project (a script or `openssl s_client` in another network
// namespace). It keeps a library in the folder given, pairs one phone ("Hostile-ID") with a key
// it writes there, opens the computer to pairing, listens on the address given, and prints one
// JSON line: {"pid", "pairingPort", "pairedPort", "phoneID", "key"} (the key in hex, for
// `openssl s_client -psk`). Then, one line each: "prompt <n>" when a pairing prompt shows
// (counting from 1), "report <songs> <ms>" when a phone's report is listed (milliseconds since
// the last prompt or report line, or since start), "stage <text>" as a sync goes on and
// "synced <failure or ok>" when it ends. Lines on standard input: "accept" answers every prompt
// from then on with yes (as a user whose phone shows the same code); "sync" syncs an empty
// manifest to the phone that last reported, bringing in every song it listed, as the sync sheet
// would; any other line (or the end of the input) prints "stall <ms>": the longest the event loop
// went without turning; then it ends.
//   folvia-link-host FOLDER ADDRESS

#include "../support/InputLines.h"
#include "link/LinkServer.h"
#include "store/LibraryStore.h"
#include "sync/PhoneSync.h"
#include "sync/SyncQueries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <openssl/rand.h>

#include <cstdio>
#include <iostream>

#include <unistd.h>

using namespace folvia;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("folvia-link-host");
    if (argc != 3) {
        std::cerr << "usage: folvia-link-host FOLDER ADDRESS\n";
        return 1;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder / "Music");
    auto store = std::make_shared<LibraryStore>(folder / "Support");
    const std::string phoneID = "Hostile-ID";
    QByteArray key(32, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size()));
    auto secrets = LinkSecrets::inFile(folder / "Support" / "Phone Keys.json");
    secrets->store(key, phoneID);
    store->addDevice(phoneID, "iPhone17,1");

    LinkServer::Options options;
    options.address = QHostAddress(QString::fromLocal8Bit(argv[2]));
    options.advertise = false;
    LinkServer server(store, MusicStore{folder / "Music"}, std::move(secrets), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
                      options);

    QElapsedTimer since;
    since.start();
    int prompts = 0;
    bool accepting = false;
    QObject::connect(&server, &LinkServer::promptChanged, [&] {
        if (server.prompt()) {
            std::cout << "prompt " << ++prompts << std::endl;
            since.restart();
            if (accepting)
                QTimer::singleShot(0, &server, [&] { server.answer(true); });
        }
    });
    size_t reported = 0;
    std::string reporter;
    QObject::connect(&server, &LinkServer::phonesChanged, [&] {
        for (const auto& phone : server.phones())
            if (phone.report && phone.report->songs.size() != reported) {
                reported = phone.report->songs.size();
                reporter = phone.id;
                std::cout << "report " << reported << " " << since.restart() << std::endl;
            }
    });

    PhoneSync sync(&server);
    const int64_t manifest = createManifest(*store, "Nothing");
    std::string stage;
    QObject::connect(&server, &LinkServer::syncsChanged, [&] {
        for (const auto& [id, status] : server.syncs()) {
            if (status.stage != stage)
                std::cout << "stage " << (stage = status.stage) << std::endl;
            if (status.finished) {
                std::cout << "synced " << status.failure.value_or("ok") << std::endl;
                QTimer::singleShot(0, &server, [&server, phoneID = id] { server.dismissSync(phoneID); });
            }
        }
    });

    // The event loop's longest gap: how long the GUI thread of the app would have been blocked.
    QElapsedTimer tick;
    tick.start();
    qint64 stall = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { stall = std::max(stall, tick.restart() - 10); });
    ticker.start(10);

    server.reloadPhones([&] {
        server.setOpenToPair(true);
        std::cout << "{\"pid\":" << ::getpid() << ",\"pairingPort\":" << server.pairingPort()
                  << ",\"pairedPort\":" << server.pairedPort() << ",\"phoneID\":\"" << phoneID << "\",\"key\":\""
                  << key.toHex().toStdString() << "\"}" << std::endl;
    });

    const auto input = bench::onInputLines(
        [&](const std::string& line) {
            if (line == "accept") {
                accepting = true;
                if (server.prompt())
                    server.answer(true);
            } else if (line == "sync" && !reporter.empty()) {
                PhoneSync::Choices choices;
                for (const auto& phone : server.phones())
                    if (phone.id == reporter && phone.report)
                        for (const auto& song : phone.report->songs)
                            choices[song.md5] = LinkServer::Salvage::importIt;
                sync.sync(reporter, manifest, "Nothing", choices);
            } else {
                return false;
            }
            return true;
        },
        [&] {
            std::cout << "stall " << stall << std::endl;
            app.quit();
        });
    return app.exec();
}
