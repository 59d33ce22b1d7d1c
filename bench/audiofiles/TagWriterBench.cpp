// Tag writes and fast start over generated songs of 3 to 8 MB, in files per second.
// The songs are made once with the ffmpeg command-line tool in a temporary folder.

#include "audiofiles/FastStart.h"
#include "audiofiles/TagWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace folvia;

namespace {

struct Songs {
    fs::path folder;
    fs::path mp3, flac, m4a;

    Songs()
    {
        std::string pattern = (fs::temp_directory_path() / "folvia-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        mp3 = make("song.mp3", "-f lavfi -i anoisesrc=d=150:a=0.3 -ac 2 -c:a libmp3lame -b:a 320k");
        flac = make("song.flac", "-f lavfi -i anoisesrc=d=40:a=0.1 -ac 2 -c:a flac");
        m4a = make("song.m4a", "-f lavfi -i anoisesrc=d=150:a=0.3 -ac 2 -c:a aac -b:a 256k");
    }
    ~Songs() { fs::remove_all(folder); }

    fs::path make(const std::string& name, const std::string& args)
    {
        fs::path path = folder / name;
        std::string command = "ffmpeg -hide_banner -loglevel error -y " + args + " '" + path.string() + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        return path;
    }
};

Songs& songs()
{
    static Songs made;
    return made;
}

fs::path freshCopy(const fs::path& master)
{
    fs::path copy = master.parent_path() / ("work" + master.extension().string());
    fs::copy_file(master, copy, fs::copy_options::overwrite_existing);
    return copy;
}

void report(benchmark::State& state, const fs::path& file)
{
    state.SetItemsProcessed(state.iterations());
    state.counters["MB"] = double(fs::file_size(file)) / 1e6;
}

// The new title fits the padding the first write left, so every timed write is in place.
void inPlace(benchmark::State& state, const fs::path& master)
{
    fs::path song = freshCopy(master);
    TagChanges first;
    first.title = "First";
    TagWriter::write(first, song);
    int n = 0;
    for (auto _ : state) {
        TagChanges changes;
        changes.title = "Title " + std::to_string(n++ % 100);
        TagWriter::write(changes, song);
    }
    report(state, song);
}

// A 64 KiB picture never fits the old tags, so every timed write copies the song.
void rewrite(benchmark::State& state, const fs::path& master)
{
    fs::path song;
    TagChanges changes;
    changes.artwork = std::string(64 << 10, 'p');
    for (auto _ : state) {
        state.PauseTiming();
        song = freshCopy(master);
        state.ResumeTiming();
        TagWriter::write(changes, song);
    }
    report(state, song);
}

void BM_MP3InPlace(benchmark::State& state) { inPlace(state, songs().mp3); }
void BM_MP3Rewrite(benchmark::State& state) { rewrite(state, songs().mp3); }
void BM_FLACInPlace(benchmark::State& state) { inPlace(state, songs().flac); }
void BM_FLACRewrite(benchmark::State& state) { rewrite(state, songs().flac); }

// Every M4A write rewrites the file with its index first.
void BM_M4AWrite(benchmark::State& state)
{
    fs::path song = freshCopy(songs().m4a);
    int n = 0;
    for (auto _ : state) {
        TagChanges changes;
        changes.title = "Title " + std::to_string(n++ % 100);
        TagWriter::write(changes, song);
    }
    report(state, song);
}

void BM_FastStart(benchmark::State& state)
{
    fs::path out = songs().folder / "fast.m4a";
    for (auto _ : state)
        FastStart::rewrite(songs().m4a, out);
    report(state, out);
}

}

BENCHMARK(BM_MP3InPlace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MP3Rewrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FLACInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FLACRewrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_M4AWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastStart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
