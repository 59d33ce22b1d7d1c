// folvia-media-host: the media server alone (HTTP, discovery and events over a small library),
// for trying it against hostile neighbours from outside the project (bench/mediaserver/hostile/,
// in network namespaces). It keeps its library in the folder given and prints one JSON line,
// {"pid", "port", "uuid"}, once it serves. Each line "count" on standard input prints
// "posts <n>": the changes of the players-seen list so far, each one a task the main thread ran
// for a player's search or fetch; "change" is a library change. Any other line (or the end of the
// input) ends it.
//   folvia-media-host FOLDER

#include "../support/InputLines.h"
#include "mediaserver/LibraryContent.h"
#include "mediaserver/MediaServer.h"
#include "store/LibraryStore.h"

#include <QCoreApplication>
#include <QTimer>

#include <iostream>

#include <unistd.h>

using namespace folvia;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("folvia-media-host");
    if (argc != 2) {
        std::cerr << "usage: folvia-media-host FOLDER\n";
        return 1;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder / "Music");
    auto store = std::make_shared<LibraryStore>(folder / "Support");
    const MusicStore music{folder / "Music"};
    MediaServer server;
    long posts = 0;
    QObject::connect(&server, &MediaServer::clientsChanged, [&] { ++posts; });
    server.configure({.store = store,
                      .musicRoot = music.root,
                      .makeContent = [store, music] { return std::make_shared<LibraryContent>(store, music, std::nullopt); },
                      .watchSystem = false,
                      .computerName = "Hostile"});
    server.setEnabled(true);
    if (server.state().kind != MediaServer::State::Kind::serving) {
        std::cerr << "not serving: " << server.state().message.toStdString() << "\n";
        return 1;
    }
    // The device's UUID is stored on the library's queue: printed once it is there.
    QTimer waitForUuid;
    QObject::connect(&waitForUuid, &QTimer::timeout, [&] {
        const auto uuid = store->meta("dlnaUUID");
        if (!uuid)
            return;
        waitForUuid.stop();
        std::cout << "{\"pid\":" << ::getpid() << ",\"port\":" << server.state().port << ",\"uuid\":\"" << *uuid << "\"}"
                  << std::endl;
    });
    waitForUuid.start(50);

    const auto input = bench::onInputLines(
        [&](const std::string& line) {
            if (line == "count")
                std::cout << "posts " << posts << std::endl;
            else if (line == "change")
                server.libraryChanged();
            else
                return false;
            return true;
        },
        [&] {
            server.setEnabled(false);
            app.quit();
        });
    return app.exec();
}
