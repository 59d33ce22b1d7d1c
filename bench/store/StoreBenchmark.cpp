// Speed of the library store over a library of 100,000 songs (about 8,000 albums,
// 3,000 artists and 200 genres, with names in several scripts).

#include "StoreLibrary.h"
#include "store/LibraryStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <cstdlib>
#include <random>

using namespace folvia;
using bench::hex32;
using bench::phrase;

namespace {

constexpr int songCount = 100'000;
constexpr int albumCount = 8'000;
constexpr int artistCount = 3'000;
constexpr int genreCount = 200;

// All benchmarks here but BM_InsertOneSong share one of these. Building it fills a store in a
// temporary folder, times that and opens the store again.
struct Library {
    std::filesystem::path folder;
    std::unique_ptr<LibraryStore> store;
    std::string someArtist;
    std::string someAlbum;
    // Covers making up the names as well as the inserts, but not opening the store.
    double fillSeconds = 0;

    Library()
    {
        folder = std::filesystem::temp_directory_path() / ("folvia-store-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        store = std::make_unique<LibraryStore>(folder);
        // The fixed seed gives the same songs on each run, so timings and songs_found can be
        // compared.
        std::mt19937 random(42);
        auto start = std::chrono::steady_clock::now();
        const auto albums = bench::fillStoreLibrary(*store, random, songCount, albumCount, artistCount, genreCount);
        fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Artists go to albums by remainder, so artist 17 has albums 17, 3017 and 6017: about 37
        // songs, against about 12 on one album.
        someArtist = albums[17].artist;
        someAlbum = albums[17].title;
        // Measured as the app meets it: a library opened afresh, not the connection that filled it.
        store.reset();
        // The reset comes first because this assignment alone would build the new store while the
        // old one was still open on the folder.
        store = std::make_unique<LibraryStore>(folder);
    }

    ~Library()
    {
        // Members are destroyed after this body, so without the reset the folder would be deleted
        // under an open store.
        store.reset();
        // Setting the variable to any value, even an empty one, keeps the folder.
        if (!std::getenv("FOLVIA_BENCH_KEEP"))
            std::filesystem::remove_all(folder);
    }
};

// Filled on the first call, so a run filtered to BM_InsertOneSong doesn't pay for it.
Library& library()
{
    static Library shared;
    return shared;
}

// The fill happens once, so its stored time is handed in as manual time, and one iteration is
// enough. A fill of 4 seconds shows as 25,000 songs_per_second.
void BM_FillInOneBatch(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(library().fillSeconds);
    state.counters["songs_per_second"] = songCount / library().fillSeconds;
}
BENCHMARK(BM_FillInOneBatch)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Each insert is its own committed transaction, as the importer makes them.
void BM_InsertOneSong(benchmark::State& state)
{
    // This store starts empty in its own folder and grows with the iterations, leaving the shared
    // library unchanged.
    auto folder = std::filesystem::temp_directory_path() / ("folvia-insert-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        LibraryStore store(folder);
        std::mt19937 random(7);
        int64_t i = 0;
        for (auto _ : state) {
            LibraryStore::NewTrack t;
            // The counter fills the last 16 digits, so ids differ even when the random half
            // repeats: 255 ends in 00ff.
            t.audioID = hex32(random(), uint64_t(i));
            t.storePath = "A/B/" + std::to_string(i) + ".mp3";
            t.tags.title = phrase(random, 1, 5);
            t.tags.artist = t.groupArtist = phrase(random, 1, 2);
            t.tags.album = phrase(random, 1, 3);
            store.insert(t, {SourceKind::drop, "/in/" + t.storePath, 1, dateFromSeconds(1), std::nullopt});
            ++i;
        }
        state.SetItemsProcessed(state.iterations());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_InsertOneSong)->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_Stats(benchmark::State& state)
{
    // Fetched before the loop, so that a fill set off here stays out of the timing.
    auto& store = *library().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.stats());
}
BENCHMARK(BM_Stats)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Artists(benchmark::State& state)
{
    auto& store = *library().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.artists(""));
}
BENCHMARK(BM_Artists)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Genres(benchmark::State& state)
{
    auto& store = *library().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.genres(""));
}
BENCHMARK(BM_Genres)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_AlbumsAll(benchmark::State& state)
{
    auto& store = *library().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.albums(AlbumFilter::all(), ""));
}
BENCHMARK(BM_AlbumsAll)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TracksOfAlbum(benchmark::State& state)
{
    auto& lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.store->tracks(lib.someArtist, lib.someAlbum, ""));
}
BENCHMARK(BM_TracksOfAlbum)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TracksOfArtist(benchmark::State& state)
{
    auto& lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.store->tracks(lib.someArtist, std::nullopt, ""));
}
BENCHMARK(BM_TracksOfArtist)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A generated word is exactly "kalomi" with a chance of 1/4 × 1/24³, about 1 in 55,000, so matches
// are rare.
void BM_SearchOneWord(benchmark::State& state)
{
    auto& store = *library().store;
    size_t found = 0;
    for (auto _ : state)
        found = store.allTracks("kalomi").size();
    state.counters["songs_found"] = double(found);
}
BENCHMARK(BM_SearchOneWord)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The vocabulary has the first two words only as "Björk" and "Moon", so they match names only if
// the store sets accents and case aside.
void BM_SearchThreeWords(benchmark::State& state)
{
    auto& store = *library().store;
    size_t found = 0;
    for (auto _ : state)
        found = store.allTracks("bjork moon ka").size();
    state.counters["songs_found"] = double(found);
}
BENCHMARK(BM_SearchThreeWords)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Eight of the listed words begin with this letter, as does the syllable "sun".
void BM_SearchOneShortWordMatchingMany(benchmark::State& state)
{
    auto& store = *library().store;
    size_t found = 0;
    for (auto _ : state)
        found = store.allTracks("s").size();
    state.counters["songs_found"] = double(found);
}
BENCHMARK(BM_SearchOneShortWordMatchingMany)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}

BENCHMARK_MAIN();
