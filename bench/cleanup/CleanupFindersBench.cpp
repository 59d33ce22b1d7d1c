// The Cleanup section's finders over the store benchmark's library of 100,000 songs with planted
// findings (spellings, split albums, genre mixes, bare songs, duplicates on one album and
// across albums), each timed from a library opened afresh, and then all of them in the
// section's order, as its first load runs them.
//
//   cleanup_finders_bench [--songs N] [--runs N] [--folder DIR] [--library DIR]
//
// With --library the library is made in DIR once and kept there for later runs.

#include "CleanupLibrary.h"
#include "Seconds.h"
#include "cleanup/CleanupFinders.h"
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

struct Finder {
    const char* name;
    std::function<size_t(LibraryStore&)> run;
};

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::CleanupOptions options(argc, argv, 5);
    const int songs = options.songs;
    const int runs = options.runs;
    const fs::path base = options.folder;
    const fs::path kept = options.kept;
    std::string pattern = (base / "folvia-cleanup-bench-XXXXXX").string();
    const fs::path folder = kept.empty() ? fs::path(::mkdtemp(pattern.data())) : kept;
    {
        const bool made = fs::exists(folder / "library.sqlite");
        auto store = std::make_unique<LibraryStore>(folder);
        if (!made) {
            const double fill = secondsOf([&] { bench::makeCleanupLibrary(*store, songs); });
            std::printf("library of %d songs made and planted in %.1f s\n", songs, fill);
        }

        // In the order the section's load runs them.
        const std::vector<Finder> finders = {
            {"artist spellings", [](LibraryStore& s) { return artistClusters(s).size(); }},
            {"album spellings", [](LibraryStore& s) { return albumClusters(s).size(); }},
            {"split albums", [](LibraryStore& s) { return splitAlbums(s).size(); }},
            {"genre albums", [](LibraryStore& s) { return genreAlbums(s).size(); }},
            {"all genres", [](LibraryStore& s) { return allGenres(s).size(); }},
            {"duplicate groups", [](LibraryStore& s) { return duplicateGroups(s).size(); }},
            {"playlist twins", [](LibraryStore& s) { return playlistTwins(s).size(); }},
            {"saved fixes", [](LibraryStore& s) { return rules(s).size(); }},
        };
        // Not part of the section's load: the Duplicates tab's clear winners over the groups.
        std::vector<Finder> timed = finders;
        timed.push_back(
            {"clear winners", [](LibraryStore& s) { return ClearWinnerRules().clearWinners(duplicateGroups(s)).size(); }});
        for (const Finder& finder : timed) {
            std::vector<double> times;
            size_t found = 0;
            for (int run = 0; run < runs; ++run) {
                store = std::make_unique<LibraryStore>(folder);  // a library opened afresh each run
                times.push_back(secondsOf([&] { found = finder.run(*store); }));
            }
            const double first = times.front();
            std::sort(times.begin(), times.end());
            std::printf("%-18s %6zu found   first %.3f s   median %.3f s   best %.3f s\n", finder.name, found, first,
                        times[times.size() / 2], times.front());
        }

        store = std::make_unique<LibraryStore>(folder);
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
