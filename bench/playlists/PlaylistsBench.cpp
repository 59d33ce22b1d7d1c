/*
 * Measures playlist work at two levels: writing and reading M3U text in memory, and adding to,
 * listing and importing playlists in a library on disk. The store benchmarks build their library
 * before the timed loop, in a temporary folder of their own that goes away with it. Library
 * inserts its few thousand rows itself, while LargeLibrary has 100,000 songs generated and carries
 * the playlist to import as well. The last two benchmarks take the same 500 entries through the
 * importer and through one query per entry, so their times can be compared.
 */
#include "playlists/M3U.h"
#include "playlists/PlaylistImport.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"
#include "../support/GeneratedLibrary.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

using namespace folvia;

namespace {

// Takes the prefix by value to append to its own copy: ("Song ", 7, ".mp3") gives "Song 7.mp3".
std::string numbered(std::string prefix, int i, const std::string& suffix = "")
{
    return prefix.append(std::to_string(i)).append(suffix);
}

// Entries that differ in id, title, path and audio ID but share artist and MD5. Durations run from
// 200 to 299 and start over: entry 107 gets 207.
std::vector<PlaylistEntry> entries(int count)
{
    std::vector<PlaylistEntry> list;
    for (int i = 0; i < count; ++i) {
        PlaylistEntry e;
        e.id = i;
        e.title = numbered("Song number ", i);
        e.artist = "Some Artist";
        e.duration = 200 + i % 100;
        e.path = numbered("/Users/someone/Music/Some Artist/Album/", i, " Song.mp3");
        e.fileMD5 = "0123456789abcdef0123456789abcdef";
        e.audioID = numbered("audio-", i);
        list.push_back(std::move(e));
    }
    return list;
}

void renderPlaylist(benchmark::State& state)
{
    auto list = entries(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(M3U::render("Mix", "UUID", list, "/music"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(renderPlaylist)->Arg(10'000);

void parsePlaylist(benchmark::State& state)
{
    // Rendered once, outside the timing, so the parser is measured on exactly the text that
    // M3U::render writes.
    auto text = M3U::render("Mix", "UUID", entries(int(state.range(0))), "/music");
    for (auto _ : state)
        benchmark::DoNotOptimize(M3U::parse(text, "Fallback"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(parsePlaylist)->Arg(10'000);

// A library of `songs` songs on disk, for the store's playlist operations.
struct Library {
    // Declared before the store, so the folder exists when the store opens and is removed after
    // the store is destroyed.
    QTemporaryDir dir;
    LibraryStore store{dir.path().toStdString()};
    std::vector<int64_t> ids;

    explicit Library(int songs)
    {
        auto guard = store.lock();
        auto& db = store.database();
        // One transaction for all the rows, as a commit for each INSERT would make the setup far
        // slower. What run returns for each is kept as that song's id.
        db.transaction([&] {
            for (int i = 0; i < songs; ++i)
                ids.push_back(db.run("INSERT INTO tracks (audio_id, store_path, title, artist, group_artist, "
                                     "duration, date_added) VALUES (?, ?, ?, 'Artist', 'Artist', 200, 0)",
                                     {numbered("a", i), numbered("Artist/Album/", i, ".mp3"), numbered("Song ", i)}));
        });
    }
};

// Adding one song at the top renumbers every item of the playlist.
void addOneToLargePlaylist(benchmark::State& state)
{
    // One song more than the playlist gets: with 5,000 asked for, 5,001 are made and the last is
    // held back for the timed add.
    Library library(int(state.range(0)) + 1);
    int64_t id = createPlaylist(library.store, "Big", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    std::vector<int64_t> most(library.ids.begin(), library.ids.end() - 1);
    addTracks(library.store, most, id, std::nullopt);
    for (auto _ : state) {
        // Position 0 is the costly case, as all the items there have to move.
        addTracks(library.store, {library.ids.back()}, id, 0);
        state.PauseTiming();
        auto guard = library.store.lock();
        // Takes the song out again with the timer stopped, so each iteration adds to a playlist of
        // the same size. Deleting by track alone is enough, since the library has just this one
        // playlist.
        library.store.database().run("DELETE FROM playlist_items WHERE track_id=?", {library.ids.back()});
        state.ResumeTiming();
    }
}
BENCHMARK(addOneToLargePlaylist)->Arg(5'000)->Unit(benchmark::kMillisecond);

void listPlaylists(benchmark::State& state)
{
    Library library(2'000);
    for (int p = 0; p < state.range(0); ++p) {
        int64_t id = createPlaylist(library.store, numbered("P", int(p)), PlaylistOrigin::computer, std::nullopt, std::nullopt);
        // Playlist p holds the 100 songs from index p on, so neighbours share 99. The last of 200
        // ends at index 298; more than 1,901 playlists would run past the 2,000 songs.
        std::vector<int64_t> some(library.ids.begin() + p, library.ids.begin() + p + 100);
        addTracks(library.store, some, id, std::nullopt);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(playlists(library.store));
}
BENCHMARK(listPlaylists)->Arg(200)->Unit(benchmark::kMillisecond);

void importAndMatch(benchmark::State& state)
{
    Library library(5'000);
    PlaylistImport source{PlaylistOrigin::file, std::nullopt, "Mix", {}};
    // Steps of 7 spread the entries over the library: entry 499 asks for "Song 3493". Titles,
    // artist and duration are those Library inserts, so each entry has a song to find.
    for (int i = 0; i < state.range(0); ++i)
        source.entries.push_back({numbered("Song ", int(i * 7 % 5'000)), "Artist", 200, "", std::nullopt,
                                  std::nullopt, std::nullopt});
    PlaylistMatcher matcher{"/music", {}};
    for (auto _ : state)
        benchmark::DoNotOptimize(importPlaylist(library.store, source, matcher));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(importAndMatch)->Arg(500)->Unit(benchmark::kMillisecond);

// A 500-entry playlist matched by title and artist against a library of 100,000 songs: the
// songs are read once per import. The second benchmark runs the per-entry query that scanned
// every song for each entry, for the ratio.
struct LargeLibrary {
    QTemporaryDir dir;
    LibraryStore store{dir.path().toStdString()};
    PlaylistImport source{PlaylistOrigin::file, std::nullopt, "Mix", {}};

    LargeLibrary()
    {
        bench::fillLibrary(store, 100'000, 8'000, 3'000);
        // Titles and artists have to follow the names bench::fillLibrary gives, or the entries
        // match nothing. Entry 7 is song 1379 on album 1379, a multiple of 7, so its artist is
        // "the artist 1379". The highest song is 499 * 197 = 98,303, so no song comes twice.
        for (int i = 0; i < 500; ++i) {
            const int song = i * 197 % 100'000;
            const int album = song % 8'000;
            source.entries.push_back({numbered("song ", song),
                                      (album % 7 == 0 ? "the artist " : "artist ") + std::to_string(album % 3'000),
                                      190, "", std::nullopt, std::nullopt, std::nullopt});
        }
    }
};

void importAgainstLargeLibrary(benchmark::State& state)
{
    LargeLibrary library;
    PlaylistMatcher matcher{"/music", {}};
    for (auto _ : state)
        benchmark::DoNotOptimize(importPlaylist(library.store, library.source, matcher));
    state.SetItemsProcessed(state.iterations() * int64_t(library.source.entries.size()));
}
// A fixed count keeps the run short, as each iteration reads the songs anew.
BENCHMARK(importAgainstLargeLibrary)->Unit(benchmark::kMillisecond)->Iterations(5);

void perEntryTitleQuery(benchmark::State& state)
{
    LargeLibrary library;
    for (auto _ : state) {
        // Held for the whole iteration: db refers to the database behind this lock, and locking is
        // paid once, not per entry.
        auto locked = library.store.locked();
        SQLiteDatabase& db = locked.db;
        for (const auto& entry : library.source.entries)
            benchmark::DoNotOptimize(db.query(
                "SELECT id FROM tracks WHERE lower(title)=lower(?1) AND (lower(artist)=lower(?2) "
                "OR lower(album_artist)=lower(?2) OR lower(group_artist)=lower(?2)) ORDER BY abs(duration - ?3) LIMIT 1",
                {entry.title, entry.artist, entry.duration}, [](const SQLiteDatabase::Row& row) { return row.int64(0); }));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(library.source.entries.size()));
}
// A single iteration is already 500 queries over 100,000 songs.
BENCHMARK(perEntryTitleQuery)->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK_MAIN();
