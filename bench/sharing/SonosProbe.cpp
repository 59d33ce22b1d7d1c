// folvia-sonos-probe: the app's side of talking to Sonos players, alone, for trying it against
// hostile or broken speakers run from outside the project (bench/sharing/hostile, in another
// network namespace). It searches for players by SSDP sent to ADDRESS, reads the first one's
// index state and checks an empty library against its track list, as the Network Sharing page
// does, and prints one line a step: how long it took, the process's peak memory during it
// (VmHWM, reset before each step) and what the service then showed.
//   folvia-sonos-probe ADDRESS [CHECK_SECONDS]

#include "sharing/NetworkSharing.h"
#include "store/LibraryStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <iostream>

using namespace folvia;

namespace {

long statusKb(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').front().toLong();
    return -1;
}

void resetPeak()
{
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void waitFor(const QFuture<void>& future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void step(const char* name, const std::function<QFuture<void>()>& start, const std::function<std::string()>& shown)
{
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    waitFor(start());
    std::cout << name << ": " << timer.elapsed() << " ms, peak " << statusKb("VmHWM:") / 1024 << " MB, now "
              << statusKb("VmRSS:") / 1024 << " MB; " << shown() << std::endl;
}

std::string problem(const NetworkSharing& sharing)
{
    return "problem: " + sharing.sonosProblem().value_or("none").toStdString();
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: folvia-sonos-probe ADDRESS [CHECK_SECONDS]\n";
        return 1;
    }
    QTemporaryDir dir;
    auto store = std::make_shared<LibraryStore>(std::filesystem::path(dir.path().toStdString()) / "Support");
    SharingSetup setup;
    setup.ssdpAddress = QString::fromLocal8Bit(argv[1]);
    setup.ssdpSeconds = 2;
    if (argc > 2)
        setup.sonosCheckMs = int(std::stod(argv[2]) * 1000);
    NetworkSharing sharing(setup);

    std::cout << "at rest: " << statusKb("VmRSS:") / 1024 << " MB" << std::endl;
    step(
        "search", [&] { return sharing.searchSSDP(); },
        [&] {
            std::string line = std::to_string(sharing.players().size()) + " player(s)";
            for (const SonosPlayer& player : sharing.players())
                line += " [" + player.room.toStdString() + " at " + player.host.toStdString() + "]";
            for (const NetworkSharing::LeftOut& out : sharing.leftOut())
                line += "; left out " + out.host.toStdString() + ": " + out.reason.toStdString();
            return line;
        });
    step(
        "index state", [&] { return sharing.refreshSonos(); },
        [&] {
            return (sharing.sonos() ? std::to_string(sharing.sonos()->tracks) + " songs" : std::string("no state"))
                   + "; " + problem(sharing);
        });
    step(
        "library check", [&] { return sharing.checkSonosLibrary(store, dir.path().toStdString()); },
        [&] {
            return (sharing.check() ? std::to_string(sharing.check()->stale) + " listed songs not in the library"
                                    : std::string("no check"))
                   + "; " + problem(sharing);
        });
    return 0;
}
