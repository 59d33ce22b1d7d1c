// Speed of a whole import through the model, against the plain file work it can't avoid.
//
// Times, in one run and on one tree of songs:
//   - the floor: `cp -r` of the tree plus `md5sum` of every copy, and the same ending in a
//     flush of the copies to disk (`sync -f`); on a cloning file system `cp -r --reflink=always`;
//   - importing the tree as an added folder (walk, plan, confirm, copy, identify, read tags,
//     file, record, log), from the call to the notice, into a fresh library or one that
//     already holds made-up songs;
//   - importing the same folder again, when every file is known already.
//
// Usage: import_bench [options]
//   --work DIR         where the copies and libraries go (default: a temporary folder); must not
//                      be on a cloning file system unless --xfs
//   --count N          the made-up tree: N MP3s of 1 to 4 MB (default 3000), kept in DIR/source
//   --tree DIR         import this tree instead (e.g. the library make-anchor-library.py makes)
//   --library-songs N  the library holds N made-up songs before the import
//   --xfs              (root) the tree, the copies and the library on a loop-mounted XFS made with
//                      reflink; every copy is a clone
//   --import-only      no floor: for counting the import's own system calls (strace -c -f)
// The machine's load is printed before each measurement: compare figures of one run only.

#include "app/LibraryModel.h"
#include "store/MacLibraryStore.h"
#include "../support/GeneratedLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace folvia;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string syncsafe(size_t n)
{
    std::string out(4, '\0');
    for (int i = 3; i >= 0; --i) {
        out[size_t(i)] = char(n & 0x7F);
        n >>= 7;
    }
    return out;
}

std::string frame(const std::string& id, const std::string& text)
{
    const size_t size = text.size() + 1;
    std::string out = id;
    out += char((size >> 24) & 0xFF);
    out += char((size >> 16) & 0xFF);
    out += char((size >> 8) & 0xFF);
    out += char(size & 0xFF);
    out += std::string(2, '\0');
    out += '\3';  // UTF-8
    out += text;
    return out;
}

// An ID3v2.4 tag naming the song.
std::string tag(const std::string& title, const std::string& artist, const std::string& album, int track)
{
    const std::string frames = frame("TIT2", title) + frame("TPE1", artist) + frame("TALB", album) + frame("TRCK", std::to_string(track));
    return std::string("ID3\4\0\0", 6) + syncsafe(frames.size()) + frames;
}

// Changes a few bytes inside audio frames (never a frame header), so every copy has audio of
// its own: the bytes just after a header found past the middle of the file.
void vary(std::string& audio, int serial)
{
    for (size_t at = audio.size() / 2; at + 300 < audio.size(); ++at) {
        if (uint8_t(audio[at]) == 0xFF && (uint8_t(audio[at + 1]) & 0xE0) == 0xE0) {
            for (int i = 0; i < 4; ++i)
                audio[at + 200 + size_t(i)] = char((serial >> (7 * i)) & 0x7F);
            return;
        }
    }
}

int run(const std::string& command)
{
    return std::system(command.c_str());
}

double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

void makeSources(const fs::path& source, const fs::path& work, int count)
{
    const fs::path done = source / ".complete";
    if (fs::exists(done) && readAll(done) == std::to_string(count))
        return;
    fs::remove_all(source);
    fs::create_directories(source);
    // Six encodings from about 1.2 MB to 4 MB at 320 kb/s.
    const std::array<int, 6> durations{30, 45, 60, 75, 90, 100};
    std::vector<std::string> bases;
    for (size_t i = 0; i < durations.size(); ++i) {
        const fs::path base = work / ("base" + std::to_string(i) + ".mp3");
        const std::string command = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=" + std::to_string(220 + 40 * i) + ":duration=" + std::to_string(durations[i]) + "' -ac 2 -b:a 320k -id3v2_version 0 '" + base.string() + "'";
        if (run(command) != 0) {
            std::cerr << "ffmpeg failed\n";
            std::exit(1);
        }
        bases.push_back(readAll(base));
        fs::remove(base);
    }
    for (int i = 0; i < count; ++i) {
        const std::string artist = "Artist " + std::to_string(i / 120);
        const std::string album = "Album " + std::to_string(i / 12);
        const fs::path folder = source / artist / album;
        fs::create_directories(folder);
        std::string audio = bases[size_t(i) % bases.size()];
        vary(audio, i);
        std::ofstream out(folder / (std::to_string(i % 12 + 1) + " Song " + std::to_string(i) + ".mp3"), std::ios::binary);
        out << tag("Song " + std::to_string(i), artist, album, i % 12 + 1) << audio;
    }
    std::ofstream(done) << count;
}

uintmax_t treeBytes(const fs::path& folder, int* files)
{
    uintmax_t bytes = 0;
    *files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) {
            bytes += entry.file_size();
            ++*files;
        }
    }
    return bytes;
}

template <typename Condition>
void waitFor(Condition done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(1);
    }
}

void printLoad()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    std::printf("  (load average %s, %s)\n", one.c_str(), five.c_str());
}

struct Options {
    fs::path work = fs::temp_directory_path() / "folvia-import-bench";
    int count = 3000;
    std::optional<fs::path> tree;
    int librarySongs = 0;
    bool xfs = false;
    bool importOnly = false;
};

// One tree, timed against its floor.
int measure(const fs::path& source, const fs::path& work, const Options& options)
{
    const fs::path copy = work / "copy";
    const fs::path library = work / "library";
    int files = 0;
    const double megabytes = double(treeBytes(source, &files)) / 1e6;
    std::printf("%d files, %.0f MB in %s%s\n", files, megabytes, source.string().c_str(),
                options.xfs ? " (XFS, clones)" : "");

    // Both contenders read the tree once before they are timed, so both find it cached alike.
    run("find '" + source.string() + "' -type f -print0 | xargs -0 cat > /dev/null 2>&1");
    const std::string cp = options.xfs ? "cp -r --reflink=always '" : "cp -r '";
    const std::string digests = "find '" + copy.string() + "' -type f -print0 | xargs -0 md5sum > /dev/null";

    QElapsedTimer timer;
    double floor = 0;
    double durable = 0;
    if (!options.importOnly) {
        fs::remove_all(copy);
        run("sync -f '" + work.string() + "'");
        printLoad();
        timer.start();
        run(cp + source.string() + "' '" + copy.string() + "' && " + digests);
        floor = seconds(timer);
        fs::remove_all(copy);
        std::printf("%s + md5sum:   %7.2f s  %7.0f files/s  %6.0f MB/s\n", options.xfs ? "cp --reflink" : "cp -r",
                    floor, files / floor, megabytes / floor);

        // The same with the copies flushed to disk, as the import flushes its copies before the
        // library records them.
        run("sync -f '" + work.string() + "'");
        printLoad();
        timer.restart();
        run(cp + source.string() + "' '" + copy.string() + "' && " + digests + " && sync -f '" + copy.string() + "'");
        durable = seconds(timer);
        fs::remove_all(copy);
        std::printf("  ... + sync:     %7.2f s  %7.0f files/s  %6.0f MB/s\n", durable, files / durable,
                    megabytes / durable);
    }

    fs::remove_all(library);
    if (options.librarySongs > 0) {
        MacLibraryStore store(library / "support");
        bench::fillLibrary(store, options.librarySongs, std::max(1, options.librarySongs / 10),
                           std::max(1, options.librarySongs / 30));
        std::printf("the library holds %d songs before the import\n", options.librarySongs);
    }
    {
        LibraryModel model(LibraryModel::Folders{library / "support", library / "music"});
        auto finished = [&] {
            if (model.alert()) {
                std::fprintf(stderr, "%s\n", model.alert()->toStdString().c_str());
                std::exit(1);
            }
            return model.importState().isIdle() && !model.pendingPlan() && model.lastImportSummary();
        };

        run("sync -f '" + work.string() + "'");
        printLoad();
        timer.start();
        model.importFolders({source});
        waitFor([&] { return model.pendingPlan() || finished(); });
        if (model.pendingPlan())
            model.confirmPendingPlan();
        waitFor(finished);
        const double first = seconds(timer);
        std::printf("first import:     %7.2f s  %7.0f files/s  %6.0f MB/s  (%.2fx the floor's speed, %.2fx "
                    "with sync)\n",
                    first, files / first, megabytes / first, floor / first, durable / first);
        std::printf("  %s\n", model.lastImportSummary()->toStdString().c_str());

        model.setLastImportSummary(std::nullopt);
        printLoad();
        timer.restart();
        model.importFolders({source});
        waitFor([&] { return model.pendingPlan() || finished(); });
        if (model.pendingPlan()) {
            std::fprintf(stderr, "the re-import found files it didn't know\n");
            return 1;
        }
        const double again = seconds(timer);
        std::printf("re-import:        %7.2f s  %7.0f files/s\n", again, files / again);
        std::printf("  %s\n", model.lastImportSummary()->toStdString().c_str());
    }
    fs::remove_all(library);
    return 0;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--work" && hasValue)
            options.work = argv[++i];
        else if (arg == "--count" && hasValue)
            options.count = std::atoi(argv[++i]);
        else if (arg == "--tree" && hasValue)
            options.tree = fs::absolute(argv[++i]);
        else if (arg == "--library-songs" && hasValue)
            options.librarySongs = std::atoi(argv[++i]);
        else if (arg == "--xfs")
            options.xfs = true;
        else if (arg == "--import-only")
            options.importOnly = true;
        else {
            std::fprintf(stderr, "usage: import_bench [--work DIR] [--count N] [--tree DIR] [--library-songs N] [--xfs]\n");
            return 2;
        }
    }
    fs::create_directories(options.work);
    fs::path source = options.work / "source";
    if (options.tree)
        source = *options.tree;
    else
        makeSources(source, options.work, options.count);
    if (!options.xfs)
        return measure(source, options.work, options);

    // The tree is copied onto the XFS (untimed), so that every import copy there is a clone.
    int files = 0;
    const uintmax_t bytes = treeBytes(source, &files);
    const fs::path image = options.work / "xfs.img";
    const fs::path point = options.work / "xfs";
    fs::create_directories(point);
    const std::string size = std::to_string(bytes * 3 / 1'000'000 + 2000) + "M";
    if (run("truncate -s " + size + " '" + image.string() + "' && mkfs.xfs -q -f -m reflink=1 '" + image.string() + "' && mount -o loop '" + image.string() + "' '" + point.string() + "'") != 0) {
        std::fprintf(stderr, "couldn't make and mount the XFS image (needs root and mkfs.xfs)\n");
        return 1;
    }
    run("cp -r '" + source.string() + "' '" + (point / "source").string() + "'");
    const int result = measure(point / "source", point, options);
    run("umount '" + point.string() + "'");
    fs::remove(image);
    return result;
}
