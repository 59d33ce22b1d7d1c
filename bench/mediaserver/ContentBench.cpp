// The content directory's answers over a 20,000-song library of 1,600 albums by 400 artists, as
// the control action asks for them: a page of 50 songs at a random offset (unsorted and sorted),
// BrowseMetadata of a random song, a page of the albums, a Search, the first Browse after a
// library change (every list computed anew), and the SOAP answer around a page. Each reports its 99th percentile beside the mean.
#include "../support/GeneratedLibrary.h"
#include "mediaserver/ContentDirectory.h"
#include "mediaserver/Soap.h"
#include "store/LibraryStore.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

using namespace folvia;

namespace {

constexpr int songs = 20'000;
constexpr int albums = 1'600;
constexpr int artists = 400;

LibraryStore& library()
{
    static QTemporaryDir dir;
    static std::unique_ptr<LibraryStore> store = [] {
        auto s = std::make_unique<LibraryStore>(std::filesystem::path(dir.path().toStdString()) / "Support");
        bench::fillLibrary(*s, songs, albums, artists);
        return s;
    }();
    return *store;
}

ContentDirectory& directory()
{
    static ContentDirectory made(library(), std::nullopt, std::nullopt);
    return made;
}

// Times each call and reports the 99th percentile in microseconds (the threads' average) and
// the calls per second (all threads together). With 8 threads the calls meet as 8 connections'
// requests do: at the cache's lock and the store's.
template <typename Call>
void timed(benchmark::State& state, Call&& call)
{
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p99_us"] = benchmark::Counter(
        micros.empty() ? 0 : micros[std::min(micros.size() - 1, micros.size() * 99 / 100)], benchmark::Counter::kAvgThreads);
    state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BrowseSongsPage(benchmark::State& state)
{
    const SortCriteria sort(state.range(0) ? "+dc:title" : "");
    directory().browseChildren("songs", 0, 50, sort, "http://127.0.0.1:5000", 1);
    std::mt19937 random(1 + unsigned(state.thread_index()));
    std::uniform_int_distribution<int64_t> offset(0, songs - 50);
    timed(state, [&] {
        auto page = directory().browseChildren("songs", offset(random), 50, sort, "http://127.0.0.1:5000", 1);
        benchmark::DoNotOptimize(page);
    });
}
BENCHMARK(BM_BrowseSongsPage)->Arg(0)->Arg(1)->ArgName("sorted")->Threads(1)->Threads(8)->UseRealTime();

// The SOAP answer around a page of 50 songs, as the control action writes it: the DIDL-Lite
// document escaped once more inside the answer.
void BM_BrowseAnswerOfASongsPage(benchmark::State& state)
{
    const std::string page = directory().browseChildren("songs", 10'000, 50, {}, "http://127.0.0.1:5000", 1).result;
    timed(state, [&] {
        auto answer = Soap::response(QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1"), QStringLiteral("Browse"),
                                     {{QStringLiteral("Result"), page}, {QStringLiteral("NumberReturned"), QStringLiteral("50")}});
        benchmark::DoNotOptimize(answer);
    });
    state.counters["page_bytes"] = double(page.size());
}
BENCHMARK(BM_BrowseAnswerOfASongsPage);

void BM_BrowseAlbumsPage(benchmark::State& state)
{
    directory().browseChildren("albums", 0, 50, {}, "http://127.0.0.1:5000", 1);
    std::mt19937 random(2);
    std::uniform_int_distribution<int64_t> offset(0, albums - 50);
    timed(state, [&] {
        auto page = directory().browseChildren("albums", offset(random), 50, {}, "http://127.0.0.1:5000", 1);
        benchmark::DoNotOptimize(page);
    });
}
BENCHMARK(BM_BrowseAlbumsPage);

void BM_BrowseMetadataSong(benchmark::State& state)
{
    directory().browseMetadata("0", "http://127.0.0.1:5000", 1);
    std::mt19937 random(3 + unsigned(state.thread_index()));
    std::uniform_int_distribution<int64_t> id(1, songs);
    timed(state, [&] {
        auto page = directory().browseMetadata("songs*" + std::to_string(id(random)), "http://127.0.0.1:5000", 1);
        benchmark::DoNotOptimize(page);
    });
}
BENCHMARK(BM_BrowseMetadataSong)->Threads(1)->Threads(8)->UseRealTime();

void BM_SearchTitles(benchmark::State& state)
{
    const SearchCriteria criteria = SearchCriteria::parse("upnp:class derivedfrom \"object.item\" and dc:title contains \"song 19\"");
    timed(state, [&] {
        auto page = directory().search("0", criteria, 0, 50, {}, "http://127.0.0.1:5000", 1);
        benchmark::DoNotOptimize(page);
    });
}
BENCHMARK(BM_SearchTitles)->Unit(benchmark::kMillisecond);

void BM_FirstBrowseAfterAChange(benchmark::State& state)
{
    int64_t version = 100;
    timed(state, [&] {
        auto page = directory().browseChildren("songs", 10'000, 50, {}, "http://127.0.0.1:5000", ++version);
        benchmark::DoNotOptimize(page);
    });
}
BENCHMARK(BM_FirstBrowseAfterAChange)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
