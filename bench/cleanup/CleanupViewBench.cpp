// Opening the Cleanup section over the finders benchmark's library (100,000 songs with planted
// findings), under the offscreen platform: from making the section, with a remembered tab, to that
// tab's list filled and painted, and then choosing each tab in turn. The finders run on a pool
// thread; what counts against the window is the GUI thread's share: its CPU time (the thread's
// clock does not run while it waits; on opening it includes the loading overlay's animation for
// as long as the finders run), and the longest stretch it could not answer input.
//
//   cleanup_view_bench [--songs N] [--runs N] [--library DIR]
//
// With --library the library is made in DIR once and kept there for later runs. Run from a
// Release build.

#include "CleanupLibrary.h"
#include "Seconds.h"
#include "app/LibraryModel.h"
#include "cleanup/ui/CleanupView.h"
#include "cleanup/ui/CleanupViews.h"
#include "platform/audio/AudioOutput.h"
#include "widgets/PageRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace folvia;
using bench::threadSeconds;

namespace {

// The longest the GUI thread went without answering: a timer due every 5 ms notes the
// longest gap between its calls, which is the longest stretch of work the loop ran at once,
// whether in a slot, a paint or the benchmark's own calls.
class LagProbe {
public:
    LagProbe()
    {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, double(since_.nsecsElapsed()) / 1e9);
            since_.restart();
        });
    }
    void reset()
    {
        longest_ = 0;
        since_.start();
        timer_.start();
    }
    // The longest gap so far, the one still open included.
    double longest() const { return std::max(longest_, double(since_.nsecsElapsed()) / 1e9); }

private:
    QTimer timer_;
    QElapsedTimer since_;
    double longest_ = 0;
};

struct Figures {
    std::vector<double> wall, cpu, longest;
    void add(double w, double c, double l)
    {
        wall.push_back(w);
        cpu.push_back(c);
        longest.push_back(l);
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double worst(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void print(const char* what, const Figures& f)
{
    std::printf("%-14s wall median %6.0f ms worst %6.0f   GUI CPU median %6.1f ms worst %6.1f   longest block "
                "median %6.1f ms worst %6.1f\n",
                what, median(f.wall) * 1e3, worst(f.wall) * 1e3, median(f.cpu) * 1e3, worst(f.cpu) * 1e3,
                median(f.longest) * 1e3, worst(f.longest) * 1e3);
}

const char* name(CleanupView::Tab tab)
{
    static std::string text;
    text = CleanupView::rawValue(tab).toStdString();
    return text.c_str();
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::CleanupOptions options(argc, argv, 3);
    const int songs = options.songs;
    const int runs = options.runs;
    const fs::path kept = options.kept;
    QTemporaryDir dir;
    // The remembered tab goes to a settings file of the benchmark's own.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("settings"));
    const fs::path folder = kept.empty() ? fs::path(dir.filePath("library").toStdString()) : kept;
    if (!fs::exists(folder / "library.sqlite")) {
        LibraryStore store(folder);
        const double fill = bench::secondsOf([&] { bench::makeCleanupLibrary(store, songs); });
        std::printf("library of %d songs made and planted in %.1f s\n", songs, fill);
    }
    CleanupViews::registerViews(PageRegistry::shared());
    PlaybackSetup playback;
    playback.publishOnSessionBus = false;
    playback.makeOutput = [] { return std::make_unique<platform::NullAudioOutput>(48000); };
    LagProbe probe;

    const std::vector<CleanupView::Tab> tabs = {CleanupView::Tab::artists, CleanupView::Tab::albums,
                                                CleanupView::Tab::genres, CleanupView::Tab::duplicates,
                                                CleanupView::Tab::playlists};
    std::vector<Figures> opened(tabs.size()), chosen(tabs.size());
    for (int run = 0; run < runs; ++run) {
        for (size_t t = 0; t < tabs.size(); ++t) {
            // A cold start of the section: a model and library connection opened afresh.
            LibraryModel model({folder, dir.filePath("music").toStdString()}, playback);
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            CleanupView::remember(CleanupView::tabKey, CleanupView::rawValue(tabs[t]));
            QElapsedTimer wall;
            wall.start();
            probe.reset();
            const double cpu = threadSeconds();
            {
                CleanupView view(&model);
                view.resize(1100, 760);
                view.show();
                QEventLoop loop;
                QObject::connect(&view, &CleanupView::loaded, &loop, [&] {
                    if (!view.loading())
                        loop.quit();
                });
                loop.exec();
                view.repaint();
                opened[t].add(double(wall.nsecsElapsed()) / 1e9, threadSeconds() - cpu, probe.longest());

                // Choosing every other tab, the list already loaded.
                for (size_t c = 0; c < tabs.size(); ++c) {
                    if (c == t)
                        continue;
                    wall.restart();
                    probe.reset();
                    const double chose = threadSeconds();
                    view.picker()->setCurrentIndex(int(tabs[c]));
                    view.repaint();
                    QCoreApplication::processEvents();
                    chosen[c].add(double(wall.nsecsElapsed()) / 1e9, threadSeconds() - chose, probe.longest());
                }
                if (run == 0 && t == 0)
                    std::printf("found: %ld artist spellings, %ld album findings, %ld genre albums, %ld duplicate "
                                "groups, %ld playlist twins\n",
                                long(view.count(CleanupView::Tab::artists).value_or(0)),
                                long(view.count(CleanupView::Tab::albums).value_or(0)),
                                long(view.count(CleanupView::Tab::genres).value_or(0)),
                                long(view.count(CleanupView::Tab::duplicates).value_or(0)),
                                long(view.count(CleanupView::Tab::playlists).value_or(0)));
            }
        }
    }
    std::printf("Opening the section with the tab remembered, to its list filled and painted (%d runs):\n", runs);
    for (size_t t = 0; t < tabs.size(); ++t)
        print(name(tabs[t]), opened[t]);
    std::printf("Choosing the tab once loaded:\n");
    for (size_t t = 0; t < tabs.size(); ++t)
        print(name(tabs[t]), chosen[t]);
    return 0;
}
