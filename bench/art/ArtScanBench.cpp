// The missing-art scan over a library of 100,000 songs in 10,000 albums, in seconds: the
// first scan (every song looked at once), a scan with nothing changed, and a scan after one
// album's ten songs changed (new files, new digests), which is what the Missing Art tab runs
// after an edit.
//
//   art_scan_bench [--songs N] [--albums N] [--folder DIR]

#include "Seconds.h"
#include "GeneratedLibrary.h"
#include "art/ArtFinder.h"
#include "art/ArtLookup.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

namespace fs = std::filesystem;
using namespace folvia;
using bench::secondsOf;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int songs = 100'000;
    int albums = 10'000;
    fs::path base = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--songs")
            songs = std::atoi(argv[i + 1]);
        else if (option == "--albums")
            albums = std::atoi(argv[i + 1]);
        else if (option == "--folder")
            base = argv[i + 1];
    }
    std::string pattern = (base / "folvia-artscan-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    {
        auto store = std::make_shared<LibraryStore>(folder / "Support");
        bench::fillLibrary(*store, songs, albums, 600);
        MusicStore music{folder / "Music"};
        AlbumArtStore art{folder / "Support" / "Artwork"};
        auto finder = std::make_shared<ArtFinder>(store, music, art, std::make_shared<ArtLookup>());
        size_t listed = 0;
        auto scan = [&] { listed = finder->missing([](int64_t, int64_t) {}).size(); };

        const double first = secondsOf(scan);
        std::printf("first scan of %d songs in %d albums: %.2f s (%zu albums listed)\n", songs, albums, first, listed);
        const double unchanged = secondsOf(scan);
        std::printf("scan with nothing changed: %.3f s\n", unchanged);

        // One album's songs get real files, as an edit that rewrote them would leave them.
        const fs::path master = folder / "master.mp3";
        const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i anoisesrc=d=2:a=0.2 -c:a libmp3lame '" + master.string() + "'";
        if (std::system(make.c_str()) != 0)
            return 1;
        int rewritten = 0;
        {
            auto locked = store->locked();
            SQLiteDatabase& db = locked.db;
            using Song = std::pair<int64_t, std::string>;
            const std::vector<Song> album = db.query("SELECT id, store_path FROM tracks WHERE album='Album 5'", {},
                                                     [](const SQLiteDatabase::Row& row) { return Song{row.int64(0), row.text(1)}; });
            for (const Song& song : album) {
                const fs::path file = music.url(song.second);
                fs::create_directories(file.parent_path());
                fs::copy_file(master, file, fs::copy_options::overwrite_existing);
                db.run("UPDATE tracks SET file_md5=? WHERE id=?", {"changed" + std::to_string(song.first), song.first});
                ++rewritten;
            }
        }
        const double afterEdit = secondsOf(scan);
        std::printf("scan after one album (%d songs) changed: %.3f s\n", rewritten, afterEdit);
    }
    fs::remove_all(folder);
}
