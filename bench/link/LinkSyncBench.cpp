// Speed of a sync sent to the companion stand-in over loopback TLS (PSK-AES128-GCM-SHA256):
// 1 GiB of songs (64 files of 16 MiB) pulled by the stand-in from the link server, one file at
// a time in 1 MiB chunks, as a sync plan makes it. Reports bytes per second and the process's
// peak memory, which must stay flat (files are streamed, never held whole).
//   FOLVIA_BENCH_DIR: where the library and the phone's folder go (default: the temporary folder).

#include "link/LinkServer.h"
#include "link/tools/PhoneStandIn.h"
#include "store/MacLibraryStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <random>

#include <sys/resource.h>

using namespace folvia;

namespace {

constexpr int fileCount = 64;
constexpr int64_t fileSize = 16 << 20;

template <typename Done>
bool waitUntil(Done done, int ms = 600000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

struct Setup {
    std::filesystem::path folder;
    std::shared_ptr<MacLibraryStore> store;
    std::unique_ptr<LinkServer> server;
    std::unique_ptr<PhoneStandIn> phone;
    SyncPlan plan;

    Setup()
    {
        const QByteArray base = qgetenv("FOLVIA_BENCH_DIR");
        folder = (base.isEmpty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base.toStdString()))
                 / "folvia-link-bench";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "Music");
        store = std::make_shared<MacLibraryStore>(folder / "Support");
        std::mt19937_64 random(5);
        std::string block(1 << 20, '\0');
        plan.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        plan.manifestName = "Bench";
        for (int i = 0; i < fileCount; ++i) {
            const std::string audioID = QByteArray::number(i).rightJustified(32, '0').toStdString();
            const std::string path = "Bench/Album/" + std::to_string(i) + " Song.m4a";
            std::filesystem::create_directories(folder / "Music" / "Bench" / "Album");
            std::ofstream out(folder / "Music" / path, std::ios::binary);
            for (int64_t written = 0; written < fileSize; written += int64_t(block.size())) {
                for (size_t b = 0; b < block.size(); b += 8) {
                    const uint64_t word = random();
                    std::memcpy(block.data() + b, &word, 8);
                }
                out.write(block.data(), std::streamsize(block.size()));
            }
            out.close();
            MacLibraryStore::NewTrack track;
            track.audioID = audioID;
            track.storePath = path;
            track.tags.title = "Song " + std::to_string(i);
            track.tags.artist = "Bench";
            track.tags.album = "Album";
            track.format = "AAC";
            track.size = fileSize;
            store->insert(track, MacLibraryStore::SourceRecord{SourceKind::drop, "/bench/" + path, fileSize, {}, {}});
            plan.songs.push_back(audioID);
            plan.add.push_back(SyncPlan::File{audioID, fileSize, path, track.tags.title, "Bench"});
        }
        LinkServer::Options options;
        options.address = QHostAddress::LocalHost;
        options.advertise = false;
        server = std::make_unique<LinkServer>(store, MusicStore{folder / "Music"},
                                              LinkSecrets::inFile(folder / "Support" / "keys.json"), "BENCH", options);
        phone = std::make_unique<PhoneStandIn>(folder / "Phone");
        server->setOpenToPair(true);
        std::optional<bool> paired;
        phone->pair(
            "127.0.0.1", server->pairingPort(), [](std::string) {}, [&](bool ok, QString) { paired = ok; });
        waitUntil([&] { return server->prompt().has_value(); });
        server->answer(true);
        waitUntil([&] { return paired.has_value() && server->pairedPort() != 0; });
        bool welcomed = false;
        phone->welcomed = [&] { welcomed = true; };
        phone->connectTo("127.0.0.1", server->pairedPort());
        waitUntil([&] { return welcomed && server->peer(phone->phoneID()); });
    }

    // Sends a plan and waits for the phone to finish it.
    bool run(SyncPlan p)
    {
        p.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        bool done = false;
        server->onSyncProgress = [&](const std::string&, const LinkSyncProgress& progress, bool finished) {
            if (finished && progress.planID == p.id)
                done = true;
        };
        server->send(phone->phoneID(), Link::SyncPlanMessage{p});
        return waitUntil([&] { return done; });
    }
};

void BM_SyncOverTLS(benchmark::State& state)
{
    static Setup setup;
    const double before = peakMegabytes();
    for (auto _ : state) {
        state.PauseTiming();
        SyncPlan empty = setup.plan;
        empty.songs.clear();
        empty.add.clear();
        setup.run(empty);  // the phone lets go of every song, so all of them travel again
        state.ResumeTiming();
        if (!setup.run(setup.plan))
            state.SkipWithError("the sync didn't finish");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * fileCount * fileSize);
    state.counters["peak_MB_before"] = before;
    state.counters["peak_MB_after"] = peakMegabytes();
}
BENCHMARK(BM_SyncOverTLS)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
