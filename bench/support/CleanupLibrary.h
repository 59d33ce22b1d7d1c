#pragma once

// The Cleanup benchmarks' library: the store benchmark's generated songs with findings planted on
// top by song id, so every run plants the same: artists and albums spelled another way on some
// songs, albums split by a guest filed apart, albums with a bare song or a second genre, and
// copies of songs on their album and on a deluxe edition.
#include "StoreLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace folvia::bench {

inline void plantCleanupFindings(LibraryStore& store)
{
    auto exec = [&](const std::string& sql) {
        auto locked = store.locked();
        locked.db.execute(sql);
    };
    const std::string columns = "title, artist, album_artist, album, genre, group_artist, compilation, track_number, "
                                "disc_number, year, duration, bitrate, sample_rate, size, cloned, date_added, play_count";
    exec("UPDATE tracks SET artist=upper(artist), group_artist=upper(group_artist) WHERE id % 997 = 0");
    exec("UPDATE tracks SET artist=artist || ' feat. Guest', group_artist=group_artist || ' feat. Guest' "
         "WHERE id % 1009 = 1");
    exec("UPDATE tracks SET genre='' WHERE id % 1013 = 2");
    exec("UPDATE tracks SET genre='Planted' WHERE id % 1019 = 3");
    // An album in capitals on a song, and one with its first two letters swapped.
    exec("UPDATE tracks SET album=upper(album) WHERE id % 1021 = 6");
    exec("UPDATE tracks SET album=substr(album, 2, 1) || substr(album, 1, 1) || substr(album, 3) "
         "WHERE id % 1031 = 7");
    exec("INSERT INTO tracks (audio_id, store_path, format, " + columns + ") SELECT audio_id || '-flac', store_path || '.flac', 'FLAC', " + columns + " FROM tracks WHERE id % 211 = 4");
    exec("INSERT INTO tracks (audio_id, store_path, format, " + columns + ") SELECT audio_id || '-deluxe', store_path || '.deluxe', format, title, artist, album_artist, "
                                                                          "album || ' (Deluxe)', genre, group_artist, compilation, track_number, disc_number, year, duration + 0.5, "
                                                                          "bitrate, sample_rate, size, cloned, date_added, play_count FROM tracks WHERE id % 401 = 5");
}

// Fills `store` with `songs` generated songs and plants the findings.
inline void makeCleanupLibrary(LibraryStore& store, int songs)
{
    std::mt19937 random(42);
    fillStoreLibrary(store, random, songs, songs * 8 / 100, songs * 3 / 100, 200);
    plantCleanupFindings(store);
}

// The Cleanup benchmarks' options: --songs N, --runs N, --folder DIR (where a library made for
// one run goes) and --library DIR (where it is made once and kept for later runs).
struct CleanupOptions {
    int songs = 100'000;
    int runs = 3;
    std::filesystem::path folder = std::filesystem::temp_directory_path();
    std::filesystem::path kept;

    CleanupOptions(int argc, char** argv, int defaultRuns) : runs(defaultRuns)
    {
        for (int i = 1; i + 1 < argc; i += 2) {
            const std::string option = argv[i];
            if (option == "--songs")
                songs = std::atoi(argv[i + 1]);
            else if (option == "--runs")
                runs = std::max(1, std::atoi(argv[i + 1]));
            else if (option == "--folder")
                folder = argv[i + 1];
            else if (option == "--library")
                kept = argv[i + 1];
        }
    }
};

}
