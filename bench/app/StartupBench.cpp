// Start-up of the app over a library of 100,000 songs (8,000 albums): the time from the start
// of the process to the main window's first paint, to the library statistics arriving, and the
// longest stall of the GUI thread's event loop during the first seconds (library queries on
// the GUI thread would show up there).
//
// Run from a Release build: app_startup_bench [folder]. The library is made in the folder
// (a temporary one by default) on the first run and reused when it is already there.
#include "app/ui/FolviaApp.h"
#include "app/library/LibraryController.h"
#include "app/ui/MainWindow.h"
#include "app/views/AllViews.h"
#include "store/LibraryStore.h"
#include "../support/GeneratedLibrary.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <optional>

using namespace folvia;

namespace {

constexpr int songs = 100'000;
constexpr int albums = 8'000;
constexpr int artists = 3'000;

// Notes the first paint of a widget.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QElapsedTimer& clock) : clock_(clock) {}
    std::optional<qint64> at;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !at)
            at = clock_.nsecsElapsed();
        return false;
    }

private:
    QElapsedTimer& clock_;
};

}

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Folvia Startup Bench"));

    QTemporaryDir temporary;
    std::filesystem::path root = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path(temporary.path().toStdString());
    LibraryFolders folders{root / "support", root / "music"};
    if (!std::filesystem::exists(folders.support / "library.sqlite")) {
        std::filesystem::create_directories(folders.support);
        std::filesystem::create_directories(folders.music);
        std::printf("making a library of %d songs…\n", songs);
        LibraryStore store(folders.support);
        bench::fillLibrary(store, songs, albums, artists);
    }

    // Measured from here, as if the process had just started with the library on disk.
    const qint64 applicationReady = clock.nsecsElapsed();
    clock.restart();
    FirstPaint firstPaint(clock);
    std::optional<qint64> statsAt;
    registerAllViews();
    FolviaApp folvia(folders);
    QObject::connect(&folvia.model()->libraryController(), &LibraryController::statsChanged, [&] {
        if (!statsAt)
            statsAt = clock.nsecsElapsed();
    });
    folvia.mainWindow()->installEventFilter(&firstPaint);
    const qint64 constructed = clock.nsecsElapsed();
    folvia.showMain();

    // A 5 ms heartbeat: how late it fires is how long the GUI thread was busy.
    qint64 longestStall = 0;
    qint64 lastBeat = clock.nsecsElapsed();
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestStall = std::max(longestStall, now - lastBeat - 5'000'000);
        lastBeat = now;
    });
    heartbeat.start(5);
    QTimer::singleShot(4000, &app, &QApplication::quit);
    app.exec();

    auto ms = [](qint64 ns) { return double(ns) / 1e6; };
    std::printf("QApplication before the app: %.1f ms\n", ms(applicationReady));
    std::printf("model and window made:       %.1f ms\n", ms(constructed));
    std::printf("main window first painted:   %s\n",
                firstPaint.at ? QByteArray::number(ms(*firstPaint.at), 'f', 1).append(" ms").constData() : "never");
    std::printf("library statistics shown:    %s\n",
                statsAt ? QByteArray::number(ms(*statsAt), 'f', 1).append(" ms").constData() : "never");
    std::printf("longest GUI-thread stall after showing (4 s): %.1f ms\n", ms(longestStall));
    return 0;
}
