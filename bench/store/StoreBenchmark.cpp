// Speed of the library store over a library of 100,000 songs (about 8,000 albums,
// 3,000 artists and 200 genres, with names in several scripts).

#include "store/MacLibraryStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <cstdlib>
#include <random>

using namespace folvia;

namespace {

constexpr int songCount = 100'000;
constexpr int albumCount = 8'000;
constexpr int artistCount = 3'000;
constexpr int genreCount = 200;

const char* const words[] = {
    "Ångström", "Café", "Δέλτα", "東京", "Björk", "Sigur", "Rós", "Mötley", "Crüe", "Naïve", "Fjörð", "Señor",
    "Żółć", "Dvořák", "Çelik", "Łódź", "Москва", "Love", "Night", "Blue", "River", "Heart", "Golden", "Shadow",
    "Summer", "Dream", "Fire", "Stone", "Electric", "Velvet", "Silver", "Moon", "Ocean", "Garden", "Winter",
    "Thunder", "Crystal", "Wild", "Echo", "Paper", "Glass", "Neon", "Orchid", "Harbor", "Lantern", "Meadow",
    "Kingdom", "Mirror", "Saudade", "Ħelu", "Ünter", "Jalapeño", "Smörgås", "Kaffée", "Ψυχή", "Überall"};
constexpr int wordCount = int(std::size(words));

const char* const syllables[] = {"ka", "lo", "mi", "ré", "sun", "dar", "vé", "to", "rin", "bel", "ö", "qua",
                                 "zi", "nor", "ph", "el", "ast", "ñu", "gr", "ey", "mo", "tä", "lis", "cor"};
constexpr int syllableCount = int(std::size(syllables));

// A word of a large made-up vocabulary, or now and then one of the common words above.
std::string word(std::mt19937& random)
{
    if (std::uniform_int_distribution<int>(0, 3)(random) == 0)
        return words[std::uniform_int_distribution<int>(0, wordCount - 1)(random)];
    std::string w;
    int n = std::uniform_int_distribution<int>(2, 4)(random);
    for (int i = 0; i < n; ++i)
        w += syllables[std::uniform_int_distribution<int>(0, syllableCount - 1)(random)];
    return w;
}

std::string phrase(std::mt19937& random, int minWords, int maxWords)
{
    int n = std::uniform_int_distribution<int>(minWords, maxWords)(random);
    std::string text;
    for (int i = 0; i < n; ++i) {
        if (i)
            text += ' ';
        text += word(random);
    }
    return text;
}

std::string hex32(uint64_t a, uint64_t b)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return buffer;
}

struct Library {
    std::filesystem::path folder;
    std::unique_ptr<MacLibraryStore> store;
    std::string someArtist;
    std::string someAlbum;
    double fillSeconds = 0;

    Library()
    {
        folder = std::filesystem::temp_directory_path() / ("folvia-store-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        store = std::make_unique<MacLibraryStore>(folder);
        std::mt19937 random(42);
        std::vector<std::string> artists, genres;
        for (int i = 0; i < artistCount; ++i)
            artists.push_back(phrase(random, 1, 3) + " " + std::to_string(i));
        for (int i = 0; i < genreCount; ++i)
            genres.push_back(phrase(random, 1, 2) + " " + std::to_string(i));
        struct Album {
            std::string artist, title, genre;
            int year;
        };
        std::vector<Album> albums;
        for (int i = 0; i < albumCount; ++i)
            albums.push_back({artists[size_t(i % artistCount)], phrase(random, 1, 4) + " " + std::to_string(i),
                              genres[size_t(std::uniform_int_distribution<int>(0, genreCount - 1)(random))],
                              1960 + i % 60});
        someArtist = albums[17].artist;
        someAlbum = albums[17].title;

        auto start = std::chrono::steady_clock::now();
        auto guard = store->lock();
        store->database().transaction([&] {
            for (int i = 0; i < songCount; ++i) {
                // Imports add an album's songs together; now and then a song joins an older album.
                int albumIndex = int(int64_t(i) * albumCount / songCount);
                if (std::uniform_int_distribution<int>(0, 9)(random) == 0)
                    albumIndex = std::uniform_int_distribution<int>(0, albumCount - 1)(random);
                const Album& album = albums[size_t(albumIndex)];
                MacLibraryStore::NewTrack t;
                t.audioID = hex32(random(), uint64_t(i));
                t.fileMD5 = hex32(uint64_t(i), random());
                t.storePath = album.artist + "/" + album.title + "/" + std::to_string(i) + ".mp3";
                t.tags.title = phrase(random, 1, 5);
                t.tags.artist = album.artist;
                t.tags.album = album.title;
                t.tags.genre = album.genre;
                t.tags.trackNumber = i % 12 + 1;
                t.tags.year = album.year;
                t.tags.duration = 180 + i % 120;
                t.groupArtist = album.artist;
                t.format = i % 3 ? "MP3" : "AAC";
                t.bitrate = 256;
                t.sampleRate = 44100;
                t.size = 5'000'000 + i;
                t.cloned = i % 4 == 0;
                t.dateAdded = dateFromSeconds(1'600'000'000 + i);
                store->insert(t, {SourceKind::folder, "/source/" + t.storePath, t.size, t.dateAdded, std::nullopt});
            }
        });
        fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        guard.unlock();
        // Measured as the app meets it: a library opened afresh, not the connection that filled it.
        store.reset();
        store = std::make_unique<MacLibraryStore>(folder);
    }

    ~Library()
    {
        store.reset();
        if (!std::getenv("FOLVIA_BENCH_KEEP"))
            std::filesystem::remove_all(folder);
    }
};

Library& library()
{
    static Library shared;
    return shared;
}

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
    auto folder = std::filesystem::temp_directory_path() / ("folvia-insert-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        MacLibraryStore store(folder);
        std::mt19937 random(7);
        int64_t i = 0;
        for (auto _ : state) {
            MacLibraryStore::NewTrack t;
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

void BM_SearchOneWord(benchmark::State& state)
{
    auto& store = *library().store;
    size_t found = 0;
    for (auto _ : state)
        found = store.allTracks("kalomi").size();
    state.counters["songs_found"] = double(found);
}
BENCHMARK(BM_SearchOneWord)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SearchThreeWords(benchmark::State& state)
{
    auto& store = *library().store;
    size_t found = 0;
    for (auto _ : state)
        found = store.allTracks("bjork moon ka").size();
    state.counters["songs_found"] = double(found);
}
BENCHMARK(BM_SearchThreeWords)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
