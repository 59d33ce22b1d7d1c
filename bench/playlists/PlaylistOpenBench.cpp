// Opening a playlist of 5,000 entries in the Playlists page's detail: the time the GUI thread
// spends (its own CPU time, so the entries' read on a pool thread does not count) from making
// the pane to the first paint of its list with the entries loaded. Reading the entries runs off
// the GUI thread; the figure is what the window cannot answer input during.
//
// Run from a Release build: playlists_open_bench.
#include "app/LibraryModel.h"
#include "app/library/LibraryController.h"
#include "platform/audio/AudioOutput.h"
#include "playlists/PlaylistQueries.h"
#include "playlists/ui/PlaylistDetail.h"
#include "store/LibraryStore.h"
#include "../support/GeneratedLibrary.h"
#include "../support/Seconds.h"

#include <QApplication>
#include <QEventLoop>
#include <QListView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace folvia;

using bench::threadSeconds;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    PlaybackSetup playback;
    playback.publishOnSessionBus = false;
    playback.makeOutput = [] { return std::make_unique<platform::NullAudioOutput>(48000); };
    LibraryModel model({dir.filePath("support").toStdString(), dir.filePath("music").toStdString()}, playback);
    LibraryStore& store = *model.libraryController().store();
    bench::fillLibrary(store, 6'000, 500, 200);
    std::vector<int64_t> ids;
    for (int64_t id = 1; id <= 5'000; ++id)
        ids.push_back(id);
    const int64_t playlist = createPlaylist(store, "Big", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    addTracks(store, ids, playlist, std::nullopt);
    PlaylistSummary summary;
    for (const auto& p : playlists(store))
        if (p.id == playlist)
            summary = p;

    std::vector<double> runs;
    for (int run = 0; run < 7; ++run) {
        // The thread's CPU time does not run while its event loop waits for the pool thread's
        // read, so the span counts only the GUI thread's own work: making the pane, applying
        // the entries when they arrive, and painting the list.
        const double start = threadSeconds();
        auto* detail = new PlaylistDetail(&model, summary);
        detail->resize(900, 700);
        detail->show();
        QEventLoop loop;
        QObject::connect(detail, &PlaylistDetail::reloaded, &loop, &QEventLoop::quit);
        loop.exec();
        detail->list()->viewport()->repaint();
        const double gui = threadSeconds() - start;
        if (detail->entries().size() != 5'000) {
            std::fprintf(stderr, "expected 5000 entries, got %zu\n", detail->entries().size());
            return 1;
        }
        runs.push_back(gui);
        delete detail;
    }
    std::sort(runs.begin(), runs.end());
    std::printf("open 5,000-entry playlist: GUI-thread CPU time median %.1f ms (min %.1f, max %.1f, %zu runs)\n",
                runs[runs.size() / 2] * 1e3, runs.front() * 1e3, runs.back() * 1e3, runs.size());
    return 0;
}
