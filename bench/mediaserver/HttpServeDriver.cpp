// Serves a made-up library of 20,000 songs over HTTP for bench/mediaserver/http-bench.sh, which
// puts wrk in front of it. Not a Google Benchmark: the load comes from outside.
//
//   mediaserver_http_driver <folder> <address> [songs | --tree <music folder>]
//
// Makes the library (20,000 songs unless told) in <folder>, writes one real song file of 12 MiB for the byte-range load,
// times reading the range's 10 MiB from that file (from the disk and from the page cache), listens on <address> and prints
//   port <n>
//   songs <first id> <last id>
//   range <song id> <first byte> <last byte>
//   disk_read_ms <best> <median>       past the page cache, as from the disk (-1: not possible here)
//   cached_read_ms <best> <median>     from the page cache
//   ready
// then serves until it is ended, printing "rested <KiB of heap in use>" each time it comes to rest (10 s after the
// last connection closed; the app waits five minutes). Each line "change" on its standard input is a library change: the
// next update ID, so every list is computed anew by the requests that follow; each line "count" is answered with
// "quick <n>", the requests answered on the server's own thread so far.
//
// FOLVIA_BENCH_REST_AFTER=<seconds> sets the time to rest instead of the 10 s.
//
// With FOLVIA_BENCH_NO_QUICK set, every request goes to the server's pool (none is answered on its
// own thread), as before the server had that path: for comparing the two in one run.
//
// With --tree, the library is the songs of an existing folder instead, with the tags read from
// each file, and the folder is served as it is (nothing is written into it): what a server
// indexing the same folder is compared with (bench/mediaserver/minidlna-compare.sh). The range
// and read-time lines are then left out.
#include "../support/GeneratedLibrary.h"
#include "../support/Seconds.h"
#include "audiofiles/AudioFile.h"
#include "audiofiles/TagReader.h"
#include "mediaserver/DLNAService.h"
#include "mediaserver/HttpServer.h"
#include "mediaserver/LibraryContent.h"
#include "store/LibraryStore.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace folvia;

namespace {

constexpr int defaultSongs = 20'000;
// Sooner than the app's five minutes, so a run sees the server at rest.
constexpr std::chrono::seconds restAfter{10};
constexpr std::uint64_t fileBytes = 12ull << 20;
constexpr std::uint64_t rangeStart = 1ull << 20;
constexpr std::uint64_t rangeBytes = 10ull << 20;

void writeSong(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    std::vector<char> bytes(fileBytes);
    std::mt19937 random(7);
    std::generate(bytes.begin(), bytes.end(), [&] { return char(random()); });
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Reading the range's bytes from the file: what serving it is compared with. `direct` reads past
// the page cache (O_DIRECT), as from the disk; otherwise the cache is warm after the first read.
std::pair<double, double> readMillis(const std::filesystem::path& file, bool direct)
{
    constexpr size_t alignment = 4096;  // O_DIRECT wants the buffer, offset and length aligned
    std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(std::aligned_alloc(alignment, rangeBytes)), &std::free);
    std::vector<double> millis;
    for (int run = 0; run < 21; ++run) {
        bool whole = false;
        const double seconds = bench::secondsOf([&] {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | (direct ? O_DIRECT : 0));
            std::uint64_t done = 0;
            while (fd >= 0 && done < rangeBytes) {
                const ssize_t n = ::pread(fd, buffer.get() + done, rangeBytes - done, off_t(rangeStart + done));
                if (n <= 0)
                    break;
                done += std::uint64_t(n);
            }
            whole = done == rangeBytes;
            if (fd >= 0)
                ::close(fd);
        });
        if (!whole)
            return {-1, -1};  // this file system cannot read so
        if (run > 0)          // the first read fills the cache
            millis.push_back(seconds * 1000);
    }
    std::sort(millis.begin(), millis.end());
    return {millis.front(), millis[millis.size() / 2]};
}

// The songs of `tree` as the library's songs, stored at their paths inside it. Only the tags
// are read (no stream analysis), so the duration and rate are those of the tree's MP3s.
void fillFromTree(LibraryStore& store, const std::filesystem::path& tree)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree))
        if (const std::string ext = AudioFile::lowerExtension(entry.path());
            entry.is_regular_file() && (ext == "mp3" || ext == "flac" || ext == "m4a"))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    auto guard = store.lock();
    store.database().transaction([&] {
        for (size_t i = 0; i < files.size(); ++i) {
            LibraryStore::NewTrack t;
            t.audioID = "audio" + std::to_string(i);
            t.fileMD5 = "md5" + std::to_string(i);
            t.tags = TagReader::readTags(files[i]);
            if (t.tags.title.empty())
                t.tags.title = files[i].stem().string();
            t.tags.duration = 3;
            t.groupArtist = !t.tags.albumArtist.empty() ? t.tags.albumArtist : t.tags.artist;
            t.storePath = files[i].lexically_relative(tree).string();
            std::string ext = AudioFile::lowerExtension(files[i]);
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
            t.format = ext;
            t.bitrate = 128;
            t.sampleRate = 44'100;
            t.size = std::int64_t(std::filesystem::file_size(files[i]));
            t.dateAdded = dateFromSeconds(1'600'000'000 + std::int64_t(i));
            LibraryStore::SourceRecord source;
            source.kind = SourceKind::folder;
            source.path = files[i].string();
            store.insert(t, source);
        }
    });
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool fromTree = argc == 5 && std::string_view(argv[3]) == "--tree";
    if (argc != 3 && argc != 4 && !fromTree) {
        std::fprintf(stderr, "usage: %s <folder> <address> [songs | --tree <music folder>]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const QHostAddress address(QString::fromUtf8(argv[2]));

    auto store = std::make_shared<LibraryStore>(folder / "Support");
    if (fromTree) {
        fillFromTree(*store, argv[4]);
    } else {
        // Albums of 12.5 songs and artists of 4 albums on average, whatever the size.
        const int songs = argc == 4 ? std::max(100, std::atoi(argv[3])) : defaultSongs;
        const int albums = songs / 25 * 2;
        bench::fillLibrary(*store, songs, albums, albums / 4);
    }
    // The row ids of the first and last song; the list is let go before serving, so the
    // server's memory is its own.
    const auto [song, lastID] = [&] {
        const std::vector<Track> all = store->allTracks("");
        const auto [first, last] = std::minmax_element(all.begin(), all.end(), [](const Track& a, const Track& b) { return a.id < b.id; });
        return std::pair{*first, last->id};
    }();
    const MusicStore music{fromTree ? std::filesystem::path(argv[4]) : folder / "music"};
    if (!fromTree)
        writeSong(music.root / song.storePath);

    DLNAService::Setup setup;
    const auto content = std::make_shared<LibraryContent>(store, music, std::nullopt);
    setup.content = content;
    setup.musicRoot = music.root;
    setup.uuid = QStringLiteral("5f0c3a4e-1111-4222-8333-944455556666");
    setup.version = QStringLiteral("bench");
    setup.name = QStringLiteral("Folvia bench");
    auto service = DLNAService::make(std::move(setup));
    HttpServer::Limits limits;
    limits.restAfter = restAfter;
    if (const char* seconds = std::getenv("FOLVIA_BENCH_REST_AFTER"))
        limits.restAfter = std::chrono::seconds(std::max(1, std::atoi(seconds)));
    HttpServer http(
        QStringLiteral("Linux UPnP/1.0 DLNADOC/1.50 Folvia/bench"),
        [service](const HttpRequest& request) { return service->handle(request); }, limits);
    // Counted on the server's thread, read on the main one when asked; nothing is ordered by it.
    auto quickAnswers = std::make_shared<std::atomic<long long>>(0);
    if (!std::getenv("FOLVIA_BENCH_NO_QUICK"))
        http.setQuickHandler([service, quickAnswers](const HttpRequest& request) {
            auto answer = service->quick(request);
            if (answer)
                quickAnswers->fetch_add(1, std::memory_order_relaxed);
            return answer;
        });
    http.setOnRest([content] {
        content->rest();
        // What the heap holds in use, beside what the process holds (RSS): the rest is the
        // allocator's free memory not yet handed back, and the store's page cache.
        std::printf("rested %zu\n", ::mallinfo2().uordblks / 1024);
        std::fflush(stdout);
    });
    QString error;
    const auto port = http.start(0, address, &error);
    if (!port) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(error));
        return 1;
    }
    if (fromTree) {
        std::printf("port %u\nsongs %lld %lld\nready\n", unsigned(*port), static_cast<long long>(song.id),
                    static_cast<long long>(lastID));
    } else {
        const auto [best, median] = readMillis(music.root / song.storePath, true);
        const auto [cachedBest, cachedMedian] = readMillis(music.root / song.storePath, false);
        std::printf("port %u\nsongs %lld %lld\nrange %lld %llu %llu\ndisk_read_ms %.3f %.3f\ncached_read_ms %.3f %.3f\nready\n",
                    unsigned(*port), static_cast<long long>(song.id), static_cast<long long>(lastID),
                    static_cast<long long>(song.id), static_cast<unsigned long long>(rangeStart),
                    static_cast<unsigned long long>(rangeStart + rangeBytes - 1), best, median, cachedBest, cachedMedian);
    }
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;  // what was read of a line not yet whole
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char bytes[256];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        // Lines written quickly one after the other may arrive in one read.
        pending.append(bytes, size_t(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string_view said(pending.data(), end);
            if (said == "change") {
                service->setUpdateID(service->updateID() + 1);
                std::printf("changed %lld\n", static_cast<long long>(service->updateID()));
            } else if (said == "count") {
                std::printf("quick %lld\n", quickAnswers->load(std::memory_order_relaxed));
            }
        }
        std::fflush(stdout);
    });
    return app.exec();
}
