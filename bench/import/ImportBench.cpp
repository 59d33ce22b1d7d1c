// Speed of a whole import through the model, against the plain file work it can't avoid.
//
// Makes a tree of MP3 files of 1 to 4 MB (a few encodings made with ffmpeg, each copy given
// tags of its own and a few changed audio bytes, so that every file is a song of its own),
// then in one run times:
//   - `cp -r` of the tree plus `md5sum` of every copied file (the floor: read, write, digest),
//     then the same again ending in a flush of the copies to disk;
//   - importing the tree as an added folder into a fresh library (walk, plan, confirm, copy,
//     identify, read tags, file, record, log), from the call to the notice;
//   - importing the same folder again, when every file is known already.
//
// Usage: import_bench [folder] [file count]. The folder (default: a temporary one) must not be
// on a cloning file system, or the import clones where cp copies; the source tree is kept
// there between runs and everything else is removed.

#include "app/LibraryModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sys/statvfs.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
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
    out += '\3'; // UTF-8
    out += text;
    return out;
}

// An ID3v2.4 tag naming the song.
std::string tag(const std::string& title, const std::string& artist, const std::string& album, int track)
{
    const std::string frames = frame("TIT2", title) + frame("TPE1", artist) + frame("TALB", album) +
                               frame("TRCK", std::to_string(track));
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
        const std::string command = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=" + std::to_string(220 + 40 * i) +
                                    ":duration=" + std::to_string(durations[i]) +
                                    "' -ac 2 -b:a 320k -id3v2_version 0 '" + base.string() + "'";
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
        if (entry.is_regular_file() && entry.path().extension() == ".mp3") {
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

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "folvia-import-bench";
    const int count = argc > 2 ? std::atoi(argv[2]) : 3000;
    const fs::path source = work / "source";
    const fs::path copy = work / "copy";
    const fs::path library = work / "library";
    fs::create_directories(work);

    makeSources(source, work, count);
    int files = 0;
    const double megabytes = double(treeBytes(source, &files)) / 1e6;
    std::printf("%d files, %.0f MB in %s\n", files, megabytes, source.string().c_str());

    // Both contenders read the tree once before they are timed, so both find it cached alike.
    run("cat $(find '" + source.string() + "' -name '*.mp3') > /dev/null 2>&1");

    fs::remove_all(copy);
    QElapsedTimer timer;
    timer.start();
    run("cp -r '" + source.string() + "' '" + copy.string() + "' && find '" + copy.string() +
        "' -type f -name '*.mp3' -print0 | xargs -0 md5sum > /dev/null");
    const double floor = seconds(timer);
    fs::remove_all(copy);
    std::printf("cp -r + md5sum:   %7.2f s  %7.0f files/s  %6.0f MB/s\n", floor, files / floor, megabytes / floor);

    // The same with the copies flushed to disk, as the import flushes each copy before the
    // library records it.
    run("sync -f '" + work.string() + "'");
    timer.restart();
    run("cp -r '" + source.string() + "' '" + copy.string() + "' && find '" + copy.string() +
        "' -type f -name '*.mp3' -print0 | xargs -0 md5sum > /dev/null && sync -f '" + copy.string() + "'");
    const double durable = seconds(timer);
    fs::remove_all(copy);
    std::printf("  ... + sync:     %7.2f s  %7.0f files/s  %6.0f MB/s\n", durable, files / durable,
                megabytes / durable);

    fs::remove_all(library);
    {
        LibraryModel model(LibraryModel::Folders{library / "support", library / "music"});
        auto finished = [&] {
            if (model.alert()) {
                std::fprintf(stderr, "%s\n", model.alert()->toStdString().c_str());
                std::exit(1);
            }
            return model.importState().isIdle() && !model.pendingPlan() && model.lastImportSummary();
        };

        timer.restart();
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
