// Speed of the whole-library CSV export over 100,000 songs, each with one source file, 10,000
// of them in playlists, with names that need quoting now and then.

#include "store/LibraryStore.h"
#include "store/NumberText.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

using namespace folvia;

namespace {

// The sizes multiply: 500 playlists of 20 songs make 10,000 playlist items. Song and playlist ids
// run from 1 up to these counts.
constexpr int songCount = 100'000;
constexpr int playlistCount = 500;
constexpr int songsPerPlaylist = 20;

// The comma, the quotation marks and the leading space are there to exercise the CSV quoting, and
// the accented, Greek, Cyrillic and Japanese words to bring in text of several bytes a character.
const char* const words[] = {"Blue", "Night", "Café", "東京", "Björk", "Love, Again", "\"Live\"", "River",
                             "Ψυχή", "Golden", "Москва", "Heart", "Señor", "Echo", " Intro", "Stone"};

// Joins count random words with single spaces. The generator is passed by reference so that each
// call goes on from the last; a copy would give the same phrase again and again.
std::string phrase(std::mt19937& random, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        text += words[std::uniform_int_distribution<size_t>(0, std::size(words) - 1)(random)];
    }
    return text;
}

// The store is held by pointer so that it can be opened in the constructor body, after a folder
// left by an earlier run has been removed. Otherwise the fixed ids below would collide with the
// old rows.
struct Library {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "folvia-csv-bench";
    std::unique_ptr<LibraryStore> store;

    Library()
    {
        std::filesystem::remove_all(folder);
        store = std::make_unique<LibraryStore>(folder);
        // A fixed seed, so runs with the same standard library export the same names and their
        // times can be compared.
        std::mt19937 random(7);
        auto guard = store->lock();
        SQLiteDatabase& db = store->database();
        db.transaction([&] {
            for (int i = 1; i <= songCount; ++i) {
                std::string n = decimalText(int64_t(i));
                std::string artist = phrase(random, 2);
                std::string album = phrase(random, 3);
                // Numbers derive from i to vary without more random draws. Song 15 gets track 2,
                // 195.25 seconds and 6 plays; as 15 divides by 3, its last_played is null, which
                // puts empty values among the dates.
                db.run("INSERT INTO tracks (id, audio_id, store_path, title, artist, album, group_artist, "
                       "track_number, disc_number, year, duration, format, bitrate, sample_rate, size, date_added, "
                       "play_count, last_played, file_md5) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, 2001, ?, 'AAC', 256, 44100, ?, ?, ?, ?, ?)",
                       {int64_t(i), "audio" + n, artist + "/" + album + "/" + n + ".m4a", phrase(random, 4), artist,
                        album, artist, i % 14 + 1, 180.25 + i % 97, int64_t(5'000'000 + i), 1.7e9 + i, i % 9,
                        i % 3 ? SQLiteDatabase::Value(1.75e9 + i) : SQLiteDatabase::Value::null(), "md5-" + n});
                db.run("INSERT INTO sources (kind, path, track_id, size, modified, seen) "
                       "VALUES ('folder', ?, ?, 1, 1, 1)",
                       {"/Users/me/Music/" + n + ".m4a", int64_t(i)});
            }
            for (int p = 1; p <= playlistCount; ++p) {
                db.run("INSERT INTO playlists (id, uuid, name, created, modified) VALUES (?, ?, ?, 0, 0)",
                       {int64_t(p), "uuid" + decimalText(int64_t(p)), phrase(random, 2)});
                // Scatters a playlist's songs over the library: playlist 1 starts with song 7920,
                // then 12649. The + 1 turns the remainder, 0 to 99,999, into a valid id, and
                // within a playlist no song repeats.
                for (int k = 0; k < songsPerPlaylist; ++k)
                    db.run("INSERT INTO playlist_items (playlist_id, position, track_id) VALUES (?, ?, ?)",
                           {int64_t(p), k, int64_t((p * 7919 + k * 104729) % songCount + 1)});
            }
        });
    }
    ~Library() { std::filesystem::remove_all(folder); }
};

// Built on the first call and shared by both benchmarks, since filling it is slow. They call it
// before their loops, which keeps the filling out of the times.
Library& library()
{
    static Library shared;
    return shared;
}

void BM_LibraryCSV(benchmark::State& state)
{
    LibraryStore& store = *library().store;
    // Declared outside the loop so the size of the last export is still there for the MB counter,
    // in millions of bytes.
    size_t bytes = 0;
    for (auto _ : state) {
        auto csv = store.libraryCSV();
        bytes = csv.text.size();
        benchmark::DoNotOptimize(csv);
    }
    state.counters["songs"] = songCount;
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_LibraryCSV)->Unit(benchmark::kMillisecond)->Iterations(5);

// The time covers making the text as well as writing it, so the cost of the file is the difference
// from BM_LibraryCSV. Each iteration writes to the same path, inside the library's folder, so the
// export is removed along with it.
void BM_LibraryCSVToFile(benchmark::State& state)
{
    LibraryStore& store = *library().store;
    auto file = library().folder / "export.csv";
    for (auto _ : state)
        LibraryStore::writeCSVFile(file, store.libraryCSV().text);
}
BENCHMARK(BM_LibraryCSVToFile)->Unit(benchmark::kMillisecond)->Iterations(5);

}

BENCHMARK_MAIN();
