// Speed of a sync sent to the companion stand-in over loopback TLS (PSK-AES128-GCM-SHA256):
// 1 GiB of songs (64 files of 16 MiB) pulled by the stand-in from the link server, one file at
// a time in 1 MiB chunks, as a sync plan makes it. The stand-in runs as its own process
// (folvia-phone), as a phone would, so each side's hashing and encryption is its own. Reports
// bytes per second, what `openssl speed` gives for the cipher and for MD5 on one core (every
// byte is hashed by both sides), and the peak memory of both processes, which must stay flat
// (files are streamed, never held whole).
//   FOLVIA_BENCH_DIR: where the library and the phone's folder go (default: the temporary folder).

#include "link/LinkServer.h"
#include "link/tools/PhoneStandIn.h"
#include "store/LibraryStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QEventLoop>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <random>

#include <sys/resource.h>
#include <unistd.h>

using namespace folvia;

namespace {

constexpr int fileCount = 64;
constexpr int64_t fileSize = 16 << 20;

// Waits in the event loop, asleep between events (a busy wait would take a core from the
// threads being measured); the timer only bounds how late a timeout is seen.
template <typename Done>
bool waitUntil(Done done, int ms = 600000)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(50);
    QEventLoop loop;
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The peak resident memory of another process, from its status file; 0 when it can't be read.
double peakMegabytesOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// CPU seconds (user and system, all threads) this process has used.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds another process has used, from its stat file; 0 when it can't be read.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// What `openssl speed` measures for one algorithm on one core, in bytes per second (0 when it
// can't be run): the ceiling the link's own figure is compared with.
double opensslSpeed(const QString& algorithm, int block)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {"speed", "-mr", "-seconds", "2", "-bytes", QString::number(block), "-evp", algorithm});
    if (!openssl.waitForFinished(60000))
        return 0;
    for (const QByteArray& line : openssl.readAllStandardOutput().split('\n'))
        if (line.startsWith("+F:"))
            return line.split(':').value(3).toDouble();
    return 0;
}

struct Setup {
    std::filesystem::path folder;
    std::shared_ptr<LibraryStore> store;
    std::unique_ptr<LinkServer> server;
    QProcess phone;
    std::string phoneID;
    SyncPlan plan;

    Setup()
    {
        const QByteArray base = qgetenv("FOLVIA_BENCH_DIR");
        folder = (base.isEmpty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base.toStdString()))
                 / "folvia-link-bench";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "Music");
        store = std::make_shared<LibraryStore>(folder / "Support");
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
            LibraryStore::NewTrack track;
            track.audioID = audioID;
            track.storePath = path;
            track.tags.title = "Song " + std::to_string(i);
            track.tags.artist = "Bench";
            track.tags.album = "Album";
            track.format = "AAC";
            track.size = fileSize;
            store->insert(track, LibraryStore::SourceRecord{SourceKind::drop, "/bench/" + path, fileSize, {}, {}});
            plan.songs.push_back(audioID);
            plan.add.push_back(SyncPlan::File{audioID, fileSize, path, track.tags.title, "Bench"});
        }
        LinkServer::Options options;
        options.address = QHostAddress::LocalHost;
        options.advertise = false;
        server = std::make_unique<LinkServer>(store, MusicStore{folder / "Music"},
                                              LinkSecrets::inFile(folder / "Support" / "keys.json"), "BENCH", options);
        {
            // Pairing is not measured: the stand-in pairs in this process and keeps its key in
            // its folder, where the phone's own process finds it.
            PhoneStandIn pairing(folder / "Phone");
            phoneID = pairing.phoneID();
            server->setOpenToPair(true);
            std::optional<bool> paired;
            pairing.pair(
                "127.0.0.1", server->pairingPort(), [](std::string) {}, [&](bool ok, QString) { paired = ok; });
            waitUntil([&] { return server->prompt().has_value(); });
            server->answer(true);
            waitUntil([&] { return paired.has_value() && server->pairedPort() != 0; });
        }
        phone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        phone.start(QStringLiteral(FOLVIA_PHONE_PATH),
                    {"--folder", QString::fromStdString((folder / "Phone").string()), "connect", "127.0.0.1",
                     QString::number(server->pairedPort())});
        waitUntil([&] { return server->peer(phoneID) != nullptr || phone.state() == QProcess::NotRunning; });
    }

    ~Setup()
    {
        server.reset();
        phone.waitForFinished(10000);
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
        server->send(phoneID, Link::SyncPlanMessage{p});
        return waitUntil([&] { return done; });
    }
};

void BM_SyncOverTLS(benchmark::State& state)
{
    static const double cipher = opensslSpeed(QStringLiteral("aes-128-gcm"), 16384);
    static const double md5 = opensslSpeed(QStringLiteral("md5"), 1 << 20);
    static Setup setup;
    if (!setup.server->peer(setup.phoneID)) {
        state.SkipWithError("the phone's process didn't connect");
        return;
    }
    const double before = peakMegabytes();
    QElapsedTimer timer;
    double measured = 0;
    double computerCPU = 0;
    double phoneCPU = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SyncPlan empty = setup.plan;
        empty.songs.clear();
        empty.add.clear();
        setup.run(empty);  // the phone lets go of every song, so all of them travel again
        state.ResumeTiming();
        timer.start();
        const double computerBefore = cpuSeconds();
        const double phoneBefore = cpuSecondsOf(setup.phone.processId());
        if (!setup.run(setup.plan))
            state.SkipWithError("the sync didn't finish");
        measured += double(timer.nsecsElapsed()) / 1e9;
        computerCPU += cpuSeconds() - computerBefore;
        phoneCPU += cpuSecondsOf(setup.phone.processId()) - phoneBefore;
    }
    const double rate = double(state.iterations()) * fileCount * fileSize / measured;
    state.SetBytesProcessed(int64_t(state.iterations()) * fileCount * fileSize);
    const double gibibytes = double(state.iterations()) * fileCount * fileSize / double(1 << 30);
    state.counters["MBps"] = rate / 1e6;
    // What each side spends per GiB, whatever share of the machine it was given.
    state.counters["mac_cpu_s_per_GiB"] = computerCPU / gibibytes;
    state.counters["phone_cpu_s_per_GiB"] = phoneCPU / gibibytes;
    state.counters["aes_gcm_MBps"] = cipher / 1e6;
    state.counters["md5_MBps"] = md5 / 1e6;
    state.counters["of_cipher"] = cipher > 0 ? rate / cipher : 0;
    state.counters["of_md5"] = md5 > 0 ? rate / md5 : 0;
    state.counters["peak_MB_before"] = before;
    state.counters["peak_MB_after"] = peakMegabytes();
    state.counters["phone_peak_MB"] = peakMegabytesOf(setup.phone.processId());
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
