// The Cleanup section's finders over the store benchmark's library of 100,000 songs with planted
// findings (spellings, split albums, genre mixes, bare songs, duplicates on one album and
// across albums), each timed from a library opened afresh, and then all of them in the
// section's order, as its first load runs them.
//
//   cleanup_finders_bench [--songs N] [--runs N] [--folder DIR] [--library DIR]
//
// With --library the library is made in DIR once and kept there for later runs.

#include "Seconds.h"
#include "StoreLibrary.h"
#include "cleanup/ClearWinnerRules.h"
#include "cleanup/CleanupQueries.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace folvia;
using bench::secondsOf;

namespace {

void exec(MacLibraryStore& store, const std::string& sql)
{
    auto locked = store.locked();
    locked.db.execute(sql);
}

// Findings on top of the generated library, picked by song id so every run plants the same.
void plant(MacLibraryStore& store)
{
    const std::string columns = "title, artist, album_artist, album, genre, group_artist, compilation, track_number, "
                                "disc_number, year, duration, bitrate, sample_rate, size, cloned, date_added, play_count";
    // An artist spelled in capitals on some songs, and albums split by a guest filed apart.
    exec(store, "UPDATE tracks SET artist=upper(artist), group_artist=upper(group_artist) WHERE id % 997 = 0");
    exec(store, "UPDATE tracks SET artist=artist || ' feat. Guest', group_artist=group_artist || ' feat. Guest' "
                "WHERE id % 1009 = 1");
    // Albums with a bare song, and albums with a second genre.
    exec(store, "UPDATE tracks SET genre='' WHERE id % 1013 = 2");
    exec(store, "UPDATE tracks SET genre='Planted' WHERE id % 1019 = 3");
    // A lossless copy of a song on its album, and a copy on a deluxe edition.
    exec(store, "INSERT INTO tracks (audio_id, store_path, format, " + columns + ") SELECT audio_id || '-flac', "
                                                                                 "store_path || '.flac', 'FLAC', "
                    + columns + " FROM tracks WHERE id % 211 = 4");
    exec(store, "INSERT INTO tracks (audio_id, store_path, format, " + columns + ") SELECT audio_id || '-deluxe', "
                                                                                 "store_path || '.deluxe', format, title, artist, album_artist, album || ' (Deluxe)', genre, "
                                                                                 "group_artist, compilation, track_number, disc_number, year, duration + 0.5, bitrate, sample_rate, "
                                                                                 "size, cloned, date_added, play_count FROM tracks WHERE id % 401 = 5");
}

struct Finder {
    const char* name;
    std::function<size_t(MacLibraryStore&)> run;
};

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int songs = 100'000;
    int runs = 5;
    fs::path base = fs::temp_directory_path();
    fs::path kept;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--songs")
            songs = std::atoi(argv[i + 1]);
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--folder")
            base = argv[i + 1];
        else if (option == "--library")
            kept = argv[i + 1];
    }
    std::string pattern = (base / "folvia-cleanup-bench-XXXXXX").string();
    const fs::path folder = kept.empty() ? fs::path(::mkdtemp(pattern.data())) : kept;
    {
        const bool made = fs::exists(folder / "library.sqlite");
        auto store = std::make_unique<MacLibraryStore>(folder);
        if (!made) {
            std::mt19937 random(42);
            const double fill = secondsOf(
                [&] { bench::fillStoreLibrary(*store, random, songs, songs * 8 / 100, songs * 3 / 100, 200); });
            plant(*store);
            std::printf("library of %d songs made and planted in %.1f s\n", songs, fill);
        }

        const std::vector<Finder> finders = {
            {"genre albums", [](MacLibraryStore& s) { return genreAlbums(s).size(); }},
            {"all genres", [](MacLibraryStore& s) { return allGenres(s).size(); }},
            {"duplicate groups", [](MacLibraryStore& s) { return duplicateGroups(s).size(); }},
            {"clear winners", [](MacLibraryStore& s) { return ClearWinnerRules().clearWinners(duplicateGroups(s)).size(); }},
        };
        for (const Finder& finder : finders) {
            std::vector<double> times;
            size_t found = 0;
            for (int run = 0; run < runs; ++run) {
                store = std::make_unique<MacLibraryStore>(folder);  // a library opened afresh each run
                times.push_back(secondsOf([&] { found = finder.run(*store); }));
            }
            const double first = times.front();
            std::sort(times.begin(), times.end());
            std::printf("%-18s %6zu found   first %.3f s   median %.3f s   best %.3f s\n", finder.name, found, first,
                        times[times.size() / 2], times.front());
        }

        store = std::make_unique<MacLibraryStore>(folder);
        const double all = secondsOf([&] {
            for (const Finder& finder : finders)
                finder.run(*store);
        });
        std::printf("the section's load, every finder in turn: %.3f s\n", all);
    }
    if (kept.empty() && !std::getenv("FOLVIA_BENCH_KEEP"))
        fs::remove_all(folder);
    return 0;
}
