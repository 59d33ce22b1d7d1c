// Speed of a whole import through the model, against the plain file work it can't avoid.
//
// In one run, and on each tree of songs:
//   - the floor: `cp -r` of the tree plus `md5sum` of every copy, and the same ending in a
//     flush of the copies to disk (`sync -f`); on a cloning file system `cp -r --reflink=always`;
//   - importing the tree as an added folder (walk, plan, confirm, copy, identify, read tags,
//     file, record, log), from the call to the notice, into a fresh library or one that
//     already holds made-up songs;
//   - importing the same folder again, when every file is known already.
// Each figure is given as a ratio to the floor measured just before it, since other work on
// the machine moves both alike; the machine's load is printed with it.
//
// The trees, unless --tree names one:
//   - the small-file library (20,002 songs of about 50 KB made by make-anchor-library.py):
//     the one given by --anchor or $FOLVIA_ANCHOR_LIBRARY, else made in DIR/anchor-lib (needs
//     ffmpeg and python3-mutagen; kept for the next run);
//   - the same into a library that already holds --library-songs made-up songs (100,000);
//   - N MP3s of 1 to 4 MB (--count, 3,000), kept in DIR/source.
//
// Usage: import_bench [options]
//   --work DIR         where the trees, copies and libraries go (default: a temporary folder);
//                      must not be on a cloning file system unless --xfs
//   --anchor DIR       the small-file library to use
//   --count N          the number of large MP3s (0: none)
//   --library-songs N  the songs the large library holds (0: no import into a large library)
//   --tree DIR         measure this tree alone (into a library of --library-songs songs, default 0)
//   --runs N           measure each tree N times (default 3) and give the medians
//   --syscalls         then import each tree once more under `strace -c -f`, counting the
//                      flushes and file openings per song (that import is not timed)
//   --xfs              (root) the trees, the copies and the library on a loop-mounted XFS made
//                      with reflink; every copy is a clone
//   --import-only      no floor (for profiling the import)

#include "app/LibraryModel.h"
#include "app/NoticeBoard.h"
#include "app/import/ImportController.h"
#include "app/Upkeep.h"
#include "playlists/PlaylistImport.h"
#include "store/MusicStore.h"
#include "store/LibraryStore.h"
#include "../support/GeneratedLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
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

std::string load()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + ", " + five;
}

struct Options {
    fs::path work = fs::temp_directory_path() / "folvia-import-bench";
    std::optional<fs::path> anchor;
    int count = 3000;
    std::optional<fs::path> tree;
    std::optional<int> librarySongs;
    int runs = 3;
    bool syscalls = false;
    bool xfs = false;
    bool importOnly = false;
};

// One tree to measure, and the library it goes into.
struct Tree {
    std::string name;
    fs::path source;
    int librarySongs = 0;
};

// One measurement of a tree, in seconds.
struct Figures {
    double floor = 0;    // cp + md5sum
    double durable = 0;  // cp + md5sum + sync
    double first = 0;
    double again = 0;
    std::string load;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The system calls of this process, counted by strace while `work` runs.
std::map<std::string, long> countSyscalls(const fs::path& output, const std::function<void()>& work)
{
    const pid_t self = ::getpid();
    const pid_t tracer = ::fork();
    if (tracer == 0) {
        const std::string pid = std::to_string(self);
        const std::string out = output.string();
        ::execlp("strace", "strace", "-f", "-c", "-e", "trace=openat,open,fsync,fdatasync,syncfs,sync_file_range", "-o",
                 out.c_str(), "-p", pid.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    // Waits until strace has attached (this process then names its tracer).
    for (int i = 0; i < 5000; ++i) {
        std::ifstream status("/proc/self/status");
        std::string line;
        bool traced = false;
        while (std::getline(status, line)) {
            if (line.rfind("TracerPid:", 0) == 0)
                traced = std::atoi(line.c_str() + 10) != 0;
        }
        if (traced)
            break;
        QThread::msleep(2);
    }
    work();
    ::kill(tracer, SIGINT);
    ::waitpid(tracer, nullptr, 0);
    std::map<std::string, long> calls;
    std::ifstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // "% time     seconds  usecs/call     calls    errors syscall"
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        if (words.size() >= 5 && std::isdigit(static_cast<unsigned char>(words[0][0])) && words.back() != "total")
            calls[words.back()] = std::atol(words[3].c_str());
    }
    return calls;
}

class Bench {
public:
    Bench(const Options& options, fs::path work) : options_(options), work_(std::move(work)) {}

    // Times the tree against its floor; the library is made afresh.
    Figures measure(const Tree& tree, int files)
    {
        const fs::path copy = work_ / "copy";
        // Both contenders read the tree once before they are timed, so both find it cached alike.
        run("find '" + tree.source.string() + "' -type f -print0 | xargs -0 cat > /dev/null 2>&1");
        const std::string cp = options_.xfs ? "cp -r --reflink=always '" : "cp -r '";
        const std::string digests = "find '" + copy.string() + "' -type f -print0 | xargs -0 md5sum > /dev/null";

        Figures figures;
        figures.load = load();
        QElapsedTimer timer;
        if (!options_.importOnly) {
            fs::remove_all(copy);
            run("sync -f '" + work_.string() + "'");
            timer.start();
            run(cp + tree.source.string() + "' '" + copy.string() + "' && " + digests);
            figures.floor = seconds(timer);
            fs::remove_all(copy);
            // The same with the copies flushed to disk, as the import flushes its copies before
            // the library records them.
            run("sync -f '" + work_.string() + "'");
            timer.restart();
            run(cp + tree.source.string() + "' '" + copy.string() + "' && " + digests + " && sync -f '" + copy.string() + "'");
            figures.durable = seconds(timer);
            fs::remove_all(copy);
        }
        importTwice(tree, &figures, nullptr);
        std::printf("  %-22s floor %6.2f s, with sync %6.2f s | first import %7.2f s %6.0f files/s = %.2fx the floor "
                    "with sync (%.2fx without) | re-import %5.2f s %6.0f files/s | load %s\n",
                    tree.name.c_str(), figures.floor, figures.durable, figures.first, files / figures.first,
                    figures.durable / figures.first, figures.floor / figures.first, figures.again, files / figures.again,
                    figures.load.c_str());
        return figures;
    }

    // Imports the tree once more under strace and prints the flushes and openings per file.
    void countCalls(const Tree& tree, int files)
    {
        std::map<std::string, long> calls;
        importTwice(tree, nullptr, &calls);
        const long flushes = calls["fsync"] + calls["fdatasync"] + calls["syncfs"];
        std::printf("  %-22s per file: %.2f flushes (%ld fsync, %ld fdatasync, %ld syncfs), %.2f openat, "
                    "%.2f sync_file_range\n",
                    tree.name.c_str(), double(flushes) / files, calls["fsync"], calls["fdatasync"], calls["syncfs"],
                    double(calls["openat"] + calls["open"]) / files, double(calls["sync_file_range"]) / files);
    }

private:
    void importTwice(const Tree& tree, Figures* figures, std::map<std::string, long>* calls)
    {
        const fs::path library = work_ / "library";
        fs::remove_all(library);
        if (tree.librarySongs > 0) {
            LibraryStore store(library / "support");
            bench::fillLibrary(store, tree.librarySongs, std::max(1, tree.librarySongs / 10),
                               std::max(1, tree.librarySongs / 30));
            // A library opened before has had its one-time repairs, which look at every song's
            // file; made now, the model's start-up would run them beside the timed import.
            Upkeep::run(&store, MusicStore{library / "music"}, PlaylistMatcher{});
        }
        {
            LibraryModel model(LibraryFolders{library / "support", library / "music"});
            auto finished = [&] {
                if (model.noticeBoard().alert()) {
                    std::fprintf(stderr, "%s\n", model.noticeBoard().alert()->toStdString().c_str());
                    std::exit(1);
                }
                return model.importController().importState().isIdle() && !model.importController().pendingPlan() && model.noticeBoard().lastImportSummary();
            };
            auto importOnce = [&] {
                model.noticeBoard().setLastImportSummary(std::nullopt);
                model.importController().importFolders({tree.source});
                waitFor([&] { return model.importController().pendingPlan() || finished(); });
                if (model.importController().pendingPlan())
                    model.importController().confirmPendingPlan();
                waitFor(finished);
            };
            run("sync -f '" + work_.string() + "'");
            QElapsedTimer timer;
            timer.start();
            if (calls)
                *calls = countSyscalls(work_ / "strace.txt", importOnce);
            else
                importOnce();
            if (figures)
                figures->first = seconds(timer);
            if (figures && runs_++ == 0)
                std::printf("  (%s: %s)\n", tree.name.c_str(), model.noticeBoard().lastImportSummary()->toStdString().c_str());
            if (figures) {
                timer.restart();
                model.noticeBoard().setLastImportSummary(std::nullopt);
                model.importController().importFolders({tree.source});
                waitFor([&] { return model.importController().pendingPlan() || finished(); });
                if (model.importController().pendingPlan()) {
                    std::fprintf(stderr, "the re-import found files it didn't know\n");
                    std::exit(1);
                }
                figures->again = seconds(timer);
            }
        }
        fs::remove_all(library);
    }

    const Options& options_;
    fs::path work_;
    int runs_ = 0;
};

int measureAll(const std::vector<Tree>& trees, const fs::path& work, const Options& options)
{
    for (const Tree& tree : trees) {
        int files = 0;
        const double megabytes = double(treeBytes(tree.source, &files)) / 1e6;
        std::printf("%s: %d files, %.0f MB in %s%s, into a library of %d songs\n", tree.name.c_str(), files, megabytes,
                    tree.source.string().c_str(), options.xfs ? " (XFS, clones)" : "", tree.librarySongs);
        Bench bench(options, work);
        std::vector<Figures> all;
        for (int run = 0; run < options.runs; ++run)
            all.push_back(bench.measure(tree, files));
        auto pick = [&](double Figures::*field) {
            std::vector<double> values;
            for (const Figures& f : all)
                values.push_back(f.*field);
            return median(values);
        };
        std::vector<double> ratios;
        std::vector<double> plainRatios;
        for (const Figures& f : all) {
            ratios.push_back(f.durable / f.first);
            plainRatios.push_back(f.floor / f.first);
        }
        std::printf("  %s, medians of %d: first import %.2f s (%.0f files/s), %.2fx the floor with sync (%.2fx "
                    "without); re-import %.0f files/s\n",
                    tree.name.c_str(), options.runs, pick(&Figures::first), files / pick(&Figures::first),
                    median(ratios), median(plainRatios), files / pick(&Figures::again));
        if (options.syscalls)
            bench.countCalls(tree, files);
    }
    return 0;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    if (const char* anchor = std::getenv("FOLVIA_ANCHOR_LIBRARY"); anchor && *anchor)
        options.anchor = fs::absolute(anchor);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--work" && hasValue)
            options.work = fs::absolute(argv[++i]);
        else if (arg == "--anchor" && hasValue)
            options.anchor = fs::absolute(argv[++i]);
        else if (arg == "--count" && hasValue)
            options.count = std::atoi(argv[++i]);
        else if (arg == "--tree" && hasValue)
            options.tree = fs::absolute(argv[++i]);
        else if (arg == "--library-songs" && hasValue)
            options.librarySongs = std::atoi(argv[++i]);
        else if (arg == "--runs" && hasValue)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--syscalls")
            options.syscalls = true;
        else if (arg == "--xfs")
            options.xfs = true;
        else if (arg == "--import-only")
            options.importOnly = true;
        else {
            std::fprintf(stderr, "usage: import_bench [--work DIR] [--anchor DIR] [--count N] [--library-songs N] "
                                 "[--tree DIR] [--runs N] [--syscalls] [--xfs] [--import-only]\n");
            return 2;
        }
    }
    fs::create_directories(options.work);

    std::vector<Tree> trees;
    if (options.tree) {
        trees.push_back({"tree", *options.tree, options.librarySongs.value_or(0)});
    } else {
        fs::path anchor = options.anchor.value_or(options.work / "anchor-lib");
        const fs::path made = options.work / "anchor-lib.complete";
        if (!options.anchor && !fs::exists(made)) {
            std::printf("making the small-file library in %s\n", anchor.string().c_str());
            fs::remove_all(anchor);
            if (run(std::string("python3 '") + FOLVIA_ANCHOR_GENERATOR + "' --out '" + anchor.string() + "' --basedir '" + (options.work / "anchor-base").string() + "'") != 0) {
                std::fprintf(stderr, "couldn't make the small-file library (needs ffmpeg and python3-mutagen)\n");
                return 1;
            }
            std::ofstream(made) << "made";
        }
        trees.push_back({"small files", anchor, 0});
        if (const int songs = options.librarySongs.value_or(100'000); songs > 0)
            trees.push_back({"small files into " + std::to_string(songs), anchor, songs});
        if (options.count > 0) {
            const fs::path large = options.work / "source";
            makeSources(large, options.work, options.count);
            trees.push_back({"large files", large, 0});
        }
    }
    if (!options.xfs)
        return measureAll(trees, options.work, options);

    // The trees are copied onto the XFS (untimed), so that every import copy there is a clone.
    uintmax_t bytes = 0;
    for (const Tree& tree : trees) {
        int files = 0;
        bytes += treeBytes(tree.source, &files);
    }
    const fs::path image = options.work / "xfs.img";
    const fs::path point = options.work / "xfs";
    fs::create_directories(point);
    const std::string size = std::to_string(bytes * 3 / 1'000'000 + 3000) + "M";
    if (run("truncate -s " + size + " '" + image.string() + "' && mkfs.xfs -q -f -m reflink=1 '" + image.string() + "' && mount -o loop '" + image.string() + "' '" + point.string() + "'") != 0) {
        std::fprintf(stderr, "couldn't make and mount the XFS image (needs root and mkfs.xfs)\n");
        return 1;
    }
    std::map<fs::path, fs::path> copied;
    for (Tree& tree : trees) {
        auto& there = copied[tree.source];
        if (there.empty()) {
            there = point / ("tree" + std::to_string(copied.size()));
            run("cp -r '" + tree.source.string() + "' '" + there.string() + "'");
        }
        tree.source = there;
    }
    const int result = measureAll(trees, point, options);
    run("umount '" + point.string() + "'");
    fs::remove(image);
    return result;
}
