// Album grid and artist list over a 100,000-song library of 8,000 albums: the store query and
// sort (worker thread) and the GUI thread's share (replacing the list, filtering, re-sorting).
#include "browse/BrowseModels.h"
#include "store/MacLibraryStore.h"
#include "../support/GeneratedLibrary.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>

using namespace folvia;

namespace {

constexpr int songs = 100'000;
constexpr int albums = 8'000;
constexpr int artists = 2'000;

std::shared_ptr<MacLibraryStore> library()
{
    static QTemporaryDir dir;
    static std::shared_ptr<MacLibraryStore> store = [] {
        auto s = std::make_shared<MacLibraryStore>(std::filesystem::path(dir.path().toStdString()));
        bench::fillLibrary(*s, songs, albums, artists);
        return s;
    }();
    return store;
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

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
