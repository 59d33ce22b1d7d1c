// Album grid and artist list over a 100,000-song library of 8,000 albums: the store query and
// sort (worker thread) and the GUI thread's share (replacing the list, filtering, re-sorting),
// then the views themselves: opening the Albums page and the Artists page, and re-sorting each,
// counting only the time the GUI thread is busy (building, laying out and painting one screen).
#include "app/LibraryModel.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "browse/BrowseModels.h"
#include "browse/ui/AlbumGridView.h"
#include "browse/ui/BrowsePages.h"
#include "browse/ui/ArtistsView.h"
#include "store/LibraryStore.h"
#include "../support/GeneratedLibrary.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListView>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include <ctime>

using namespace folvia;

namespace {

constexpr int songs = 100'000;
constexpr int albums = 8'000;
constexpr int artists = 2'000;

std::shared_ptr<LibraryStore> library()
{
    static QTemporaryDir dir;
    static std::shared_ptr<LibraryStore> store = [] {
        auto s = std::make_shared<LibraryStore>(std::filesystem::path(dir.path().toStdString()));
        bench::fillLibrary(*s, songs, albums, artists);
        return s;
    }();
    return store;
}

// The app's model over its own copy of the library, for the views.
LibraryModel& model()
{
    static QTemporaryDir dir;
    static LibraryModel* made = [] {
        const std::filesystem::path root = dir.path().toStdString();
        auto* m = new LibraryModel(LibraryFolders{root / "support", root / "music"});
        bench::fillLibrary(*m->libraryController().store(), songs, albums, artists);
        return m;
    }();
    return *made;
}

// GUI-thread time: the CPU time the GUI thread spends, which leaves out both its waits for the
// workers and the time other processes hold the machine.
struct GuiClock {
    static qint64 now()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    qint64 start = now();
    double stop() const { return double(now() - start) / 1e6; }
};

// Runs the event loop until `done`, then paints one screen of `widget`.
template <typename Done>
void settle(QWidget& widget, Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    widget.grab();
}

template <typename Model>
void waitLoaded(Model& model)
{
    bool done = false;
    auto c = QObject::connect(&model, &Model::loaded, [&] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(c);
}

// The whole load; the counter "gui_ms" is the GUI thread's share (the list replaced and filtered).
void BM_AlbumGridLoad(benchmark::State& state)
{
    auto store = library();
    int64_t version = 0;
    for (auto _ : state) {
        AlbumGridModel grid({AlbumFilter::all(), std::nullopt, std::nullopt, true, false});
        QElapsedTimer gui;
        qint64 guiNs = 0;
        QObject::connect(&grid, &QAbstractItemModel::modelAboutToBeReset, [&] { gui.start(); });
        QObject::connect(&grid, &QAbstractItemModel::modelReset, [&] { guiNs += gui.nsecsElapsed(); });
        grid.load(store, {}, AlbumGridSort(state.range(0)), ++version);
        waitLoaded(grid);
        state.counters["gui_ms"] = double(guiNs) / 1e6;
        state.counters["albums"] = grid.shownCount();
    }
}
BENCHMARK(BM_AlbumGridLoad)->Arg(int(AlbumGridSort::artist))->Arg(int(AlbumGridSort::title))->Unit(benchmark::kMillisecond);

// Typing in the name filter: GUI thread only.
void BM_AlbumGridFilter(benchmark::State& state)
{
    AlbumGridModel grid({AlbumFilter::all(), std::nullopt, std::nullopt, true, false});
    grid.load(library(), {}, AlbumGridSort::artist, 1);
    waitLoaded(grid);
    int i = 0;
    for (auto _ : state)
        grid.setNameFilter(QStringLiteral("artist 1%1").arg(i++ % 10));
}
BENCHMARK(BM_AlbumGridFilter)->Unit(benchmark::kMillisecond);

// Sorting 8,000 albums in each order (done on the worker during a load).
void BM_SortAlbums(benchmark::State& state)
{
    const auto loaded = library()->albums(AlbumFilter::all(), "");
    for (auto _ : state)
        benchmark::DoNotOptimize(sortForGrid(loaded, std::nullopt, false, AlbumGridSort(state.range(0))));
}
BENCHMARK(BM_SortAlbums)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_ArtistListLoad(benchmark::State& state)
{
    auto store = library();
    int64_t version = 0;
    for (auto _ : state) {
        ArtistListModel list;
        QElapsedTimer gui;
        qint64 guiNs = 0;
        QObject::connect(&list, &QAbstractItemModel::modelAboutToBeReset, [&] { gui.start(); });
        QObject::connect(&list, &QAbstractItemModel::modelReset, [&] { guiNs += gui.nsecsElapsed(); });
        list.load(store, {}, ++version);
        waitLoaded(list);
        state.counters["gui_ms"] = double(guiNs) / 1e6;
    }
}
BENCHMARK(BM_ArtistListLoad)->Unit(benchmark::kMillisecond);

// Switching the artist list between name order and song count: GUI thread only.
void BM_ArtistListResort(benchmark::State& state)
{
    ArtistListModel list;
    list.load(library(), {}, 1);
    waitLoaded(list);
    bool songsFirst = false;
    for (auto _ : state) {
        songsFirst = !songsFirst;
        list.setSort(songsFirst ? ArtistSort::songs : ArtistSort::name);
    }
}
BENCHMARK(BM_ArtistListResort)->Unit(benchmark::kMillisecond);

// Opening the Albums page: the view made, the albums loaded and sorted (worker), the grid laid
// out and the first screen painted.
void BM_AlbumsPageOpen(benchmark::State& state)
{
    LibraryModel& m = model();
    for (auto _ : state) {
        m.noticeBoard().bumpLibraryVersion();
        GuiClock clock;
        AlbumGridModel::Config config;
        config.filtersByName = true;
        AlbumGridView view(BrowsePages::uses(&m), config);
        view.resize(1200, 800);
        view.show();
        settle(view, [&] { return view.gridModel()->shownCount() > 0; });
        state.counters["gui_ms"] = clock.stop();
        state.counters["albums"] = view.gridModel()->shownCount();
    }
}
BENCHMARK(BM_AlbumsPageOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// Choosing another order in the sort menu: the worker sorts, the GUI thread resets and paints.
void BM_AlbumsPageResort(benchmark::State& state)
{
    AlbumGridModel::Config config;
    config.filtersByName = true;
    AlbumGridView view(BrowsePages::uses(&model()), config);
    view.resize(1200, 800);
    view.show();
    settle(view, [&] { return view.gridModel()->shownCount() > 0; });
    for (auto _ : state) {
        bool done = false;
        auto c = QObject::connect(view.gridModel(), &AlbumGridModel::loaded, [&] { done = true; });
        GuiClock clock;
        view.sortMenu()->setCurrentIndex((view.sortMenu()->currentIndex() + 1) % 4);
        settle(view, [&] { return done; });
        state.counters["gui_ms"] = clock.stop();
        QObject::disconnect(c);
    }
}
BENCHMARK(BM_AlbumsPageResort)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_ArtistsPageOpen(benchmark::State& state)
{
    LibraryModel& m = model();
    for (auto _ : state) {
        m.noticeBoard().bumpLibraryVersion();
        GuiClock clock;
        ArtistsView view(BrowsePages::uses(&m));
        view.resize(1200, 800);
        view.show();
        settle(view, [&] { return view.listModel()->rowCount() > 2 && view.grid()->gridModel()->shownCount() > 0; });
        state.counters["gui_ms"] = clock.stop();
        state.counters["artists"] = view.listModel()->rowCount();
    }
}
BENCHMARK(BM_ArtistsPageOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// "Name" and "Most Songs" in turn: GUI thread only.
void BM_ArtistsPageResort(benchmark::State& state)
{
    ArtistsView view(BrowsePages::uses(&model()));
    view.resize(1200, 800);
    view.show();
    settle(view, [&] { return view.listModel()->rowCount() > 2; });
    for (auto _ : state) {
        GuiClock clock;
        view.sortMenu()->setCurrentIndex((view.sortMenu()->currentIndex() + 1) % 2);
        settle(view, [] { return true; });
        state.counters["gui_ms"] = clock.stop();
    }
}
BENCHMARK(BM_ArtistsPageResort)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
