#include "playlists/M3U.h"
#include "playlists/PlaylistImport.h"
#include "playlists/PlaylistQueries.h"
#include "store/MacLibraryStore.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

using namespace folvia;

namespace {

std::string numbered(std::string prefix, int i, const std::string& suffix = "")
{
    return prefix.append(std::to_string(i)).append(suffix);
}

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
    auto text = M3U::render("Mix", "UUID", entries(int(state.range(0))), "/music");
    for (auto _ : state)
        benchmark::DoNotOptimize(M3U::parse(text, "Fallback"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(parsePlaylist)->Arg(10'000);

// A library of `songs` songs on disk, for the store's playlist operations.
struct Library {
    QTemporaryDir dir;
    MacLibraryStore store{dir.path().toStdString()};
    std::vector<int64_t> ids;

    explicit Library(int songs)
    {
        auto guard = store.lock();
        auto& db = store.database();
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
    Library library(int(state.range(0)) + 1);
    int64_t id = createPlaylist(library.store, "Big", PlaylistOrigin::mac, std::nullopt, std::nullopt);
    std::vector<int64_t> most(library.ids.begin(), library.ids.end() - 1);
    addTracks(library.store, most, id, std::nullopt);
    for (auto _ : state) {
        addTracks(library.store, {library.ids.back()}, id, 0);
        state.PauseTiming();
        auto guard = library.store.lock();
        library.store.database().run("DELETE FROM playlist_items WHERE track_id=?", {library.ids.back()});
        state.ResumeTiming();
    }
}
BENCHMARK(addOneToLargePlaylist)->Arg(5'000)->Unit(benchmark::kMillisecond);

void listPlaylists(benchmark::State& state)
{
    Library library(2'000);
    for (int p = 0; p < state.range(0); ++p) {
        int64_t id = createPlaylist(library.store, numbered("P", int(p)), PlaylistOrigin::mac, std::nullopt, std::nullopt);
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
    for (int i = 0; i < state.range(0); ++i)
        source.entries.push_back({numbered("Song ", int(i * 7 % 5'000)), "Artist", 200, "", std::nullopt,
                                  std::nullopt, std::nullopt});
    PlaylistMatcher matcher{"/music", {}};
    for (auto _ : state)
        benchmark::DoNotOptimize(importPlaylist(library.store, source, matcher));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(importAndMatch)->Arg(500)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
