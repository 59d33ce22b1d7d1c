#include "TagWriteKills.h"

#include "audiofiles/EmbeddedArt.h"
#include "audiofiles/TagJournal.h"
#include "audiofiles/TagReader.h"
#include "audiofiles/TagWriter.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace folvia::stress {

namespace {

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string digest(const fs::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "kill stress: %s\n", what.c_str());
    std::abort();
}

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        fail("failed: " + command);
}

// A JPEG made by ffmpeg, padded with zeros after its end marker to exactly `size` bytes, so
// that the two tag sets take the same space and every write after the first goes in place.
std::string picture(const fs::path& folder, const char* colour, std::size_t size)
{
    fs::path file = folder / (std::string(colour) + ".jpg");
    run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=" + std::string(colour)
        + ":s=64x64 -frames:v 1 '" + file.string() + "'");
    std::string bytes = readAll(file);
    if (bytes.size() > size)
        fail("the picture is larger than asked");
    bytes.resize(size, '\0');
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return file.string();
}

struct TagSet {
    std::string title;
    std::string pictureFile;
};

// Forks a child that writes `set` into `song`; answers its process id once it said "go".
pid_t startChild(const fs::path& song, const TagSet& set, bool batched)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        fail("no pipe");
    std::string songText = song.string();
    std::string batch = "batch";
    std::vector<char*> argv = {songText.data(), const_cast<char*>(set.pictureFile.c_str()),
                               const_cast<char*>(set.title.c_str()), batched ? batch.data() : nullptr, nullptr};
    pid_t pid = ::fork();
    if (pid < 0)
        fail("no fork");
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::_exit(childWrite(batched ? 4 : 3, argv.data()));
    }
    ::close(pipeFds[1]);
    char said[2] = {};
    ssize_t n = ::read(pipeFds[0], said, 2);
    ::close(pipeFds[0]);
    if (n != 2)
        std::fprintf(stderr, "the child never said go\n");
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool ffprobeReads(const fs::path& song)
{
    std::string command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + song.string()
                          + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}

int childWrite(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    TagChanges changes;
    changes.artwork = readAll(argv[1]);
    changes.title = argv[2];
    changes.artist = argv[2];
    // Straight to the descriptor: a forked child's stdio buffer may hold its parent's output.
    if (::write(STDOUT_FILENO, "go", 2) != 2)
        return 2;
    try {
        if (argc > 3 && std::string_view(argv[3]) == "batch") {
            TagWriteBatch batch(1);
            batch.stage(0, changes, argv[0]);
            if (auto failed = batch.land().front())
                throw std::runtime_error(*failed);
            batch.finish();
        } else {
            TagWriter::write(changes, argv[0]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "write failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

KillReport runKills(const KillSetup& setup)
{
    fs::create_directories(setup.folder);
    fs::path song = setup.folder / ("Song." + setup.extension);
    std::string codec = setup.extension == "mp3"    ? "-c:a libmp3lame -b:a 128k -write_id3v1 1"
                        : setup.extension == "flac" ? "-c:a flac"
                                                    : "-c:a aac -b:a 96k";
    run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=f=440:d=3 -ac 2 " + codec + " -metadata title=First '"
        + song.string() + "'");
    const TagSet sets[2] = {{"Alpha", picture(setup.folder, "red", setup.pictureBytes)},
                            {"Bravo", picture(setup.folder, "blue", setup.pictureBytes)}};

    // Set A (a first write may rewrite the file with room to spare), then B and A in place.
    auto writeSet = [&](const TagSet& set) {
        TagChanges changes;
        changes.title = set.title;
        changes.artist = set.title;
        changes.artwork = readAll(set.pictureFile);
        TagWriter::write(changes, song);
    };
    writeSet(sets[0]);
    writeSet(sets[1]);
    const std::string digestB = digest(song);
    writeSet(sets[0]);
    const std::string digestA = digest(song);
    if (!ffprobeReads(song))
        fail("ffprobe can't read the song as written");

    // How long a child takes from "go" to its end: the kills land within that span.
    auto timeOne = [&](int which, bool batched) {
        pid_t pid = startChild(song, sets[which], batched);
        auto start = std::chrono::steady_clock::now();
        waitFor(pid);
        return std::chrono::steady_clock::now() - start;
    };
    auto span = std::max(timeOne(1, false), timeOne(0, false));
    if (setup.alsoBatched)
        span = std::max({span, timeOne(1, true), timeOne(0, true)});
    if (digest(song) != digestA)
        fail("writing B then A in place doesn't give A again");
    auto spanMicros = std::chrono::duration_cast<std::chrono::microseconds>(span).count();

    std::mt19937 random(setup.seed);
    std::uniform_int_distribution<long> delay(0, std::max<long>(1, long(spanMicros)));
    KillReport report;
    int state = 0;  // 0: the song holds A, 1: B
    bool readerChecked[2] = {false, false};
    for (int i = 0; i < setup.kills; ++i) {
        int target = 1 - state;
        // Each way of writing meets both ways of recovering (which go by the kill's parity).
        const bool batched = setup.alsoBatched && (i / 2) % 2 == 1;
        pid_t pid = startChild(song, sets[target], batched);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(pid, SIGKILL);
        waitFor(pid);
        ++report.kills;
        if (fs::exists(TagJournal::pathFor(song)))
            ++report.interrupted;

        // Recover as the app does: the start-up sweep, or the writer's own check on opening.
        if (i % 2 == 0) {
            report.rolledBack += TagWriter::sweepLeftovers(setup.folder, 0).rolledBack;
        } else {
            TagJournal::SongLock lock(song);
            if (TagJournal::recover(song) == TagJournal::Recovery::rolledBack)
                ++report.rolledBack;
        }

        std::string now = digest(song);
        int found = now == digestA ? 0 : now == digestB ? 1
                                                        : -1;
        std::string unreadable;
        // Equal bytes read equally: our reader checks each of the two states once.
        if (found >= 0 && (!readerChecked[found] || setup.ffprobeEach)) {
            readerChecked[found] = true;
            AudioTags tags = TagReader::read(song, "");
            auto art = EmbeddedArt::data(song);
            if (tags.artist != sets[found].title)
                unreadable = "our reader reads the artist \"" + tags.artist + "\"";
            else if (!art || std::string(art->begin(), art->end()) != readAll(sets[found].pictureFile))
                unreadable = "our reader reads another picture";
            else if (setup.ffprobeEach && !ffprobeReads(song))
                unreadable = "ffprobe can't read it";
        }
        if (found < 0 || !unreadable.empty()) {
            ++report.torn;
            report.faults.push_back("kill " + std::to_string(i) + ": " + (found < 0 ? "neither old nor new" : unreadable));
            // Start the next run from a known state.
            writeSet(sets[0]);
            state = 0;
            continue;
        }
        if (found == state)
            ++report.old;
        else
            ++report.fresh;
        state = found;
    }
    return report;
}

}
