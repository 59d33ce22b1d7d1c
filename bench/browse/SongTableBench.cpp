// The song table over a 100,000-song library: a load's GUI-thread share (the list put in place
// and the table view taking it) and a re-sort after a header click, both with the view shown.
#include "browse/SongTable.h"
#include "browse/ui/SongsView.h"
#include "store/LibraryStore.h"
#include "../support/GeneratedLibrary.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>

using namespace folvia;

namespace {

std::shared_ptr<LibraryStore> library()
{
    static QTemporaryDir dir;
    static std::shared_ptr<LibraryStore> store = [] {
        auto s = std::make_shared<LibraryStore>(std::filesystem::path(dir.path().toStdString()));
        bench::fillLibrary(*s, 100'000, 8'000, 2'000);
        return s;
    }();
    return store;
}

// A shown table over a fresh model, as the Songs page has it.
struct Table {
    SongTableModel model;
    SongTableView view;
    Table()
    {
        view.setModel(&model);
        view.resize(1200, 800);
        view.show();
        QCoreApplication::processEvents();
    }
};

void waitLoaded(SongTableModel& model)
{
    while (model.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

const std::vector<SongSort> byArtist{{"groupArtist", true, false}};

// A whole load; "gui_ms" is the GUI thread's share: the list put in place, the shown view
// taking the new rows and painting them.
void BM_SongTableLoad(benchmark::State& state)
{
    auto store = library();
    int64_t version = 0;
    for (auto _ : state) {
        Table table;
        QElapsedTimer gui;
        qint64 guiNs = 0;
        QObject::connect(&table.model, &QAbstractItemModel::modelAboutToBeReset, [&] { gui.start(); });
        QObject::connect(&table.model, &SongTableModel::loaded, [&] { guiNs += gui.nsecsElapsed(); });
        table.model.load(SongTableModel::key(++version, {}, false, 0), store, false, {}, byArtist);
        waitLoaded(table.model);
        QElapsedTimer paint;
        paint.start();
        table.view.viewport()->repaint();
        QCoreApplication::processEvents();
        guiNs += paint.nsecsElapsed();
        state.counters["gui_ms"] = double(guiNs) / 1e6;
        state.counters["rows"] = table.model.rowCount();
    }
}
BENCHMARK(BM_SongTableLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// A header click: the loaded rows re-sorted in place on the GUI thread, the view following.
void BM_SongTableResort(benchmark::State& state)
{
    Table table;
    table.model.load(SongTableModel::key(1, {}, false, 0), library(), false, {}, byArtist);
    waitLoaded(table.model);
    const std::vector<std::vector<SongSort>> orders{
        {{"title", true, true}, {"groupArtist", true, false}},
        {{"duration", false, true}, {"title", true, true}},
        {{"groupArtist", true, true}, {"duration", false, true}},
        {{"dateAdded", true, true}},
    };
    size_t i = 0;
    for (auto _ : state) {
        table.model.setSort(orders[i++ % orders.size()]);
        table.view.viewport()->repaint();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_SongTableResort)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
