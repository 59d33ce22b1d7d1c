// Identification and tag-reading speed over a generated library of MP3, FLAC and M4A files
// of 3 to 8 MB each (FOLVIA_BENCH_FILES files in all, 300 by default), made in a temporary
// folder at start. Digesting is compared with `md5sum` over the same, cached, files.
//   build/release/bench/audiofiles/audiofiles_bench --benchmark_min_time=2

#include "audiofiles/AudioID.h"
#include "audiofiles/AudioInfo.h"
#include "audiofiles/TagReader.h"

#include <benchmark/benchmark.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

using namespace folvia;

namespace {

// `files` keeps the order of creation. `bytes` is their total size on disk, and both `identify`
// and `md5sum` base their throughput on it, so the two rates compare directly.
struct Library {
    std::vector<std::filesystem::path> files;
    std::uint64_t bytes = 0;
};

// Blocks until the program ends, with no time limit. Only the `waitFor` calls drive the process,
// so no event loop is needed and worker threads can call this. A program that can't be started
// gives false without a message.
bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    // Merged so that `readAll` below also returns what the program wrote to standard error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(-1))
        return false;
    // The exit code has meaning only after a normal exit, so a crash is tested for first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

// Noise, so that FLAC does not shrink it to nothing; seconds chosen for the size wanted.
bool encodeBase(const std::filesystem::path& out, const std::string& codecArgs, double seconds)
{
    QStringList args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        QString("anoisesrc=color=pink:sample_rate=44100:duration=%1:amplitude=0.3").arg(seconds),
                        "-ac", "2"};
    // Split at spaces, so no single codec argument may contain one. The output path is added whole
    // and may.
    for (const auto& a : QString::fromStdString(codecArgs).split(' ', Qt::SkipEmptyParts))
        args << a;
    args << QString::fromStdString(out.string());
    return run("ffmpeg", args);
}

// Copies a base encoding with tags of its own, so every file of the set is distinct.
bool retag(const std::filesystem::path& base, const std::filesystem::path& out, int n, const std::string& muxerArgs)
{
    // The streams are copied, not encoded again, which keeps this cheap. Artist, album and track
    // repeat over the set, and the title alone is unique: n = 40 gives "Song number 40", artist 3,
    // album 17, track 1/20.
    QStringList args = {"-hide_banner", "-loglevel", "error", "-y", "-i", QString::fromStdString(base.string()),
                        "-map_metadata", "-1", "-c", "copy",
                        "-metadata", QString("title=Song number %1").arg(n),
                        "-metadata", QString("artist=Artist %1").arg(n % 37),
                        "-metadata", QString("album=Album %1").arg(n % 23),
                        "-metadata", QString("track=%1/20").arg(n % 20 + 1),
                        "-metadata", "genre=Rock", "-metadata", "date=2001"};
    for (const auto& a : QString::fromStdString(muxerArgs).split(' ', Qt::SkipEmptyParts))
        args << a;
    args << QString::fromStdString(out.string());
    return run("ffmpeg", args);
}

// Built on the first call and shared afterwards. Each benchmark calls it ahead of its timed loop,
// so the encoding is never measured.
Library& library()
{
    static QTemporaryDir folder;
    static Library lib = [] {
        Library l;
        int count = 300;
        // Text that isn't a number reads as 0 and so gives 3 files.
        if (const char* n = std::getenv("FOLVIA_BENCH_FILES"))
            count = std::max(3, std::atoi(n));
        const std::filesystem::path dir = folder.path().toStdString();
        struct Format {
            const char* ext;
            std::string codec;
            double kbitPerSecond;
            std::string muxer;
        };
        const std::vector<Format> formats = {
            {"mp3", "-c:a libmp3lame -b:a 320k", 320, "-id3v2_version 3"},
            {"flac", "-c:a flac", 1150, ""},
            {"m4a", "-c:a aac -b:a 256k", 256, ""},
        };
        const double sizesMB[] = {3, 5.5, 8};
        std::vector<std::future<bool>> jobs;
        // The pointers refer into `formats`, which is const and outlives every use of them.
        std::vector<std::pair<std::filesystem::path, const Format*>> bases;
        for (const auto& f : formats)
            for (double mb : sizesMB) {
                // Tenths of a megabyte keep a dot out of the name: 5.5 gives "base-55".
                auto base = dir / ("base-" + std::to_string(int(mb * 10)) + "." + f.ext);
                bases.emplace_back(base, &f);
                // A megabyte is 8000 kbit, so 3 MB at 320 kbit/s takes 75 s of sound. FLAC has no
                // set bit rate, so its 1150 is an estimate and its sizes are approximate.
                double seconds = mb * 8000 / f.kbitPerSecond;
                jobs.push_back(std::async(std::launch::async, encodeBase, base, f.codec, seconds));
            }
        for (auto& j : jobs)
            if (!j.get())
                std::exit(1);
        // A future can be read only once, so the list is emptied before it is used again.
        jobs.clear();
        for (int i = 0; i < count; ++i) {
            // Nine bases taken in turn: song 4 comes from the 5.5 MB FLAC, and song 9 starts again
            // at the 3 MB MP3.
            const auto& [base, format] = bases[std::size_t(i) % bases.size()];
            auto out = dir / ("song-" + std::to_string(i) + "." + format->ext);
            l.files.push_back(out);
            jobs.push_back(std::async(std::launch::async, retag, base, out, i, format->muxer));
            // At most four ffmpeg processes run at a time; the next batch waits for the whole of
            // this one.
            if (jobs.size() == 4) {
                for (auto& j : jobs)
                    if (!j.get())
                        std::exit(1);
                jobs.clear();
            }
        }
        // Collects the last, partial batch: 10 files leave two jobs here.
        for (auto& j : jobs)
            if (!j.get())
                std::exit(1);
        // Only now has every copy finished reading its base. The sizes below also need finished
        // files.
        for (const auto& b : bases)
            std::filesystem::remove(b.first);
        for (const auto& f : l.files)
            l.bytes += std::filesystem::file_size(f);
        std::fprintf(stderr, "library: %zu files, %.1f MB\n", l.files.size(), double(l.bytes) / 1e6);
        return l;
    }();
    return lib;
}

void identify(benchmark::State& state)
{
    const Library& lib = library();
    // One iteration covers the whole set, so items per second means files per second.
    for (auto _ : state)
        for (const auto& f : lib.files)
            benchmark::DoNotOptimize(AudioID::identify(f));
    state.SetBytesProcessed(std::int64_t(state.iterations() * lib.bytes));
    state.SetItemsProcessed(std::int64_t(state.iterations() * lib.files.size()));
}

// The same files through md5sum, one process for all of them: the yardstick for identify.
void md5sum(benchmark::State& state)
{
    const Library& lib = library();
    QStringList args;
    for (const auto& f : lib.files)
        args << QString::fromStdString(f.string());
    // The time includes starting the process and collecting its output.
    for (auto _ : state)
        if (!run("md5sum", args))
            state.SkipWithError("md5sum failed");
    state.SetBytesProcessed(std::int64_t(state.iterations() * lib.bytes));
    state.SetItemsProcessed(std::int64_t(state.iterations() * lib.files.size()));
}

void tagRead(benchmark::State& state)
{
    const Library& lib = library();
    for (auto _ : state)
        for (const auto& f : lib.files)
            benchmark::DoNotOptimize(TagReader::read(f, "fallback"));
    state.SetItemsProcessed(std::int64_t(state.iterations() * lib.files.size()));
}

void streamFacts(benchmark::State& state)
{
    const Library& lib = library();
    for (auto _ : state)
        for (const auto& f : lib.files)
            benchmark::DoNotOptimize(AudioInfo::read(f, 100, 4000000));
    state.SetItemsProcessed(std::int64_t(state.iterations() * lib.files.size()));
}

}

// Real time is needed here because the work happens in a child process, whose CPU time isn't
// counted as this one's. The others use it too, to stay comparable.
BENCHMARK(md5sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(identify)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tagRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(streamFacts)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
