// An import killed at any moment, then the next start-up's sweep: the library is whole, every
// song's file is there with its digest, and no song file lies in the music folder that no song
// names (a copy moved into place before the commit that would have recorded it).

#include "ImportFixture.h"

#include "audiofiles/AudioID.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <random>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

using namespace folvia;
using namespace folvia::test;

namespace {

struct ImportKillTest : ImportFixture {
    // Imports `items` into a library and music folder under `root` in a child process; kills it
    // after `killAfter` when given. `prepare` sets the child's importer up. Returns how long the
    // child ran.
    std::chrono::microseconds importInChild(const std::filesystem::path& root, const std::vector<ImportCandidate>& items,
                                            std::optional<std::chrono::microseconds> killAfter,
                                            const std::function<void(Importer&)>& prepare = {})
    {
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            try {
                auto library = std::make_shared<LibraryStore>(root / "Support");
                Importer importer(library, MusicStore{root / "Music"});
                if (prepare)
                    prepare(importer);
                const int64_t run = library->beginImportRun("Killed");
                importer.run(importer.plan(items), run, {});
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        EXPECT_GT(child, 0);
        if (killAfter) {
            std::this_thread::sleep_for(*killAfter);
            kill(child, SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!killAfter) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    }

    // What the next start-up finds after the sweep; empty when all is well.
    static std::vector<std::string> faults(LibraryStore& library, const MusicStore& folder)
    {
        std::vector<std::string> found;
        auto guard = library.lock();
        const auto check = library.database().query("PRAGMA integrity_check", {},
                                                    [](const SQLiteDatabase::Row& row) { return row.text(0); });
        if (check != std::vector<std::string>{"ok"})
            found.push_back("integrity check: " + (check.empty() ? std::string() : check.front()));
        std::set<std::string> named;
        library.database().stepAll("SELECT store_path, file_md5 FROM tracks", {}, [&](const SQLiteDatabase::Row& row) {
            const std::string path = row.text(0);
            named.insert(path);
            if (!std::filesystem::exists(folder.url(path)))
                found.push_back("no file for the row " + path);
            else if (AudioID::identify(folder.url(path)).fileMD5 != row.text(1))
                found.push_back("another digest for " + path);
        });
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(folder.root, error), end; !error && it != end; ++it) {
            const auto relative = std::filesystem::relative(it->path(), folder.root).string();
            if (!it->is_directory() && !named.contains(relative))
                found.push_back("no row for the file " + relative);
        }
        return found;
    }
};

}

TEST_F(ImportKillTest, AKilledImportLeavesNoCopyThatNoSongNames)
{
    // Some songs share their audio with a song on another album, so families are filed too.
    std::vector<std::filesystem::path> files;
    for (int n = 0; n < 16; ++n)
        files.push_back(song(std::to_string(n) + ".mp3", "Song-" + std::to_string(n), "Album " + std::to_string(n % 3),
                             200 + 50 * (n % 8)));
    const auto items = candidates(files);

    // A whole import, to spread the kills over its length.
    const auto whole = importInChild(dir / "whole", items, std::nullopt);
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> moment(0, whole.count());
    for (int attempt = 0; attempt < 10; ++attempt) {
        const auto root = dir / ("kill" + std::to_string(attempt));
        const std::chrono::microseconds killAfter(moment(random));
        importInChild(root, items, killAfter);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", killed after " + std::to_string(killAfter.count()) + " µs");

        // The next start-up sweeps, then finds all well; the next import then files every song
        // under its own name, never as "… 2".
        auto library = std::make_shared<LibraryStore>(root / "Support");
        const MusicStore folder{root / "Music"};
        Importer::sweepLeftovers(*library, folder);
        EXPECT_EQ(faults(*library, folder), std::vector<std::string>{});
        Importer importer(library, folder);
        importer.run(importer.plan(items), std::nullopt, {});
        EXPECT_EQ(faults(*library, folder), std::vector<std::string>{});
        auto guard = library->lock();
        EXPECT_EQ(library->database().query("SELECT count(*) FROM tracks WHERE store_path LIKE '% 2.mp3'", {},
                                            [](const SQLiteDatabase::Row& row) { return row.int64(0); }),
                  std::vector<int64_t>{0});
        EXPECT_EQ(library->database().query("SELECT count(*) FROM tracks", {},
                                            [](const SQLiteDatabase::Row& row) { return row.int64(0); }),
                  std::vector<int64_t>{16});
    }
}

// Files that look new are copied into the staging folder while earlier files are still being
// taken: a kill then leaves copies that no journal names, which the next sweep removes with the
// staging folder, and no song row without its file.
TEST_F(ImportKillTest, AKillAfterACopyMadeAheadLeavesNothingBehindTheSweep)
{
    std::vector<std::filesystem::path> files;
    for (int n = 0; n < 8; ++n)
        files.push_back(song(std::to_string(n) + ".mp3", "Song-" + std::to_string(n), "Album", 200 + 50 * n));
    const auto items = candidates(files);
    const auto root = dir / "killed";
    const auto staging = root / "Music" / ".staging";

    // The child kills itself as soon as a file read ahead has its copy in the staging folder.
    const pid_t child = fork();
    if (child == 0) {
        auto library = std::make_shared<LibraryStore>(root / "Support");
        Importer importer(library, MusicStore{root / "Music"});
        importer.setReadAheadObserver([&](const std::filesystem::path&) {
            std::error_code error;
            for (std::filesystem::recursive_directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
                if (it->path().extension() == ".mp3")
                    raise(SIGKILL);
            }
        });
        importer.run(importer.plan(items), library->beginImportRun("Killed"), {});
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "no file was copied ahead of its turn";
    ASSERT_TRUE(std::filesystem::exists(staging));

    auto library = std::make_shared<LibraryStore>(root / "Support");
    const MusicStore folder{root / "Music"};
    Importer::sweepLeftovers(*library, folder);
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_EQ(faults(*library, folder), std::vector<std::string>{});
    Importer importer(library, folder);
    EXPECT_EQ(importer.run(importer.plan(items), std::nullopt, {}).added, 8);
    EXPECT_EQ(faults(*library, folder), std::vector<std::string>{});
}

// The sweep removes a listed copy only when no song names its place and it is the listed copy
// (size and digest); every other file in the music folder stays, and so do live probes.
TEST_F(ImportKillTest, TheSweepRemovesExactlyTheListedCopiesNoSongNames)
{
    const auto copy = song("copy.mp3", "Copy", "X", 300);
    const std::string bytes = readFile(copy);
    const AudioIdentity identity = AudioID::identify(copy);
    struct Case {
        std::string storePath;
        bool listed;
        bool named;       // a song row has the place
        bool sameDigest;  // the file there is the listed copy
        bool removed;
    };
    const std::vector<Case> cases = {
        {"A/X/Orphan.mp3", true, false, true, true},
        {"A/X/Recorded.mp3", true, true, true, false},
        {"A/X/Other Content.mp3", true, false, false, false},
        {"A/X/Unlisted.mp3", false, false, true, false},
    };
    std::string journal;
    for (const auto& c : cases) {
        const auto file = music.url(c.storePath);
        std::filesystem::create_directories(file.parent_path());
        writeFile(file, c.sameDigest ? bytes : bytes + "x");
        if (c.listed)
            journal += std::to_string(bytes.size()) + " " + identity.fileMD5 + " " + c.storePath + "\n";
        if (c.named) {
            LibraryStore::NewTrack track;
            track.audioID = c.storePath;
            track.storePath = c.storePath;
            track.groupArtist = "A";
            store->insert(track, {SourceKind::folder, "/" + c.storePath, 0, Date{}, std::nullopt});
        }
    }
    // A line the kill cut short names nothing.
    journal += std::to_string(bytes.size()) + " " + identity.fileMD5 + " A/X/Unlisted";
    std::filesystem::create_directories(music.root / ".staging/KILLED");
    writeFile(music.root / ".staging/KILLED/journal", journal);

    const std::string deadProbe = ".folvia-clone-probe-999999999-0d0e";
    const std::string liveProbe = ".folvia-clone-probe-1-0d0e";
    const std::string oldProbe = ".folvia-clone-probe-6b2d5a1e-0d0e";
    for (const auto& name : {deadProbe, liveProbe, oldProbe})
        writeFile(music.root / name, "F");

    Importer::sweepLeftovers(*store, music);
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(music.url(c.storePath)), !c.removed) << c.storePath;
    EXPECT_FALSE(std::filesystem::exists(music.root / ".staging"));
    EXPECT_FALSE(std::filesystem::exists(music.root / deadProbe));
    EXPECT_TRUE(std::filesystem::exists(music.root / liveProbe));
    EXPECT_FALSE(std::filesystem::exists(music.root / oldProbe));
}

// A second copy of the app on the same music folder sweeps at its start while the first
// imports; so may another run in the same process. Neither removes the staging folder of the
// live run (its copies, and those moved into place that no commit has recorded yet): the run
// loses nothing. A killed run's folder is still swept (the test above).
TEST_F(ImportKillTest, ASweepLeavesTheStagingFolderOfALiveRunAlone)
{
    std::vector<std::filesystem::path> files;
    for (int n = 0; n < 6; ++n)
        files.push_back(song(std::to_string(n) + ".mp3", "Song-" + std::to_string(n), "Album", 200 + 50 * n));
    const auto items = candidates(files);
    for (const bool otherProcess : {true, false}) {
        SCOPED_TRACE(otherProcess ? "a sweep by another process" : "a sweep by this process");
        const auto root = dir / (otherProcess ? "other" : "same");
        const auto staging = root / "Music" / ".staging";
        int paused[2], resume[2];
        ASSERT_EQ(pipe(paused), 0);
        ASSERT_EQ(pipe(resume), 0);

        // The importer stops after its second file, its staging folder in use, until told to go on.
        const pid_t child = fork();
        if (child == 0) {
            auto library = std::make_shared<LibraryStore>(root / "Support");
            const MusicStore folder{root / "Music"};
            Importer importer(library, folder);
            bool stopped = false;
            const auto progress = importer.run(importer.plan(items), library->beginImportRun("Live"), [&](const ImportProgress& p) {
                if (p.processed != 2 || stopped)
                    return;
                stopped = true;
                if (!otherProcess)
                    Importer::sweepLeftovers(*library, folder);
                char byte = 0;
                if (write(paused[1], &byte, 1) != 1 || read(resume[0], &byte, 1) != 1)
                    _exit(3);
            });
            _exit(progress.added == 6 && progress.failed == 0 ? 0 : 2);
        }
        ASSERT_GT(child, 0);
        close(paused[1]);
        close(resume[0]);
        char byte = 0;
        ASSERT_EQ(read(paused[0], &byte, 1), 1) << "the import never reached its second file";
        ASSERT_TRUE(std::filesystem::exists(staging));
        if (otherProcess) {
            LibraryStore library(root / "Support");
            Importer::sweepLeftovers(library, MusicStore{root / "Music"});
        }
        EXPECT_TRUE(std::filesystem::exists(staging));
        ASSERT_EQ(write(resume[1], &byte, 1), 1);
        int status = 0;
        waitpid(child, &status, 0);
        close(paused[0]);
        close(resume[1]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the import lost songs: status " << status;

        auto library = std::make_shared<LibraryStore>(root / "Support");
        const MusicStore folder{root / "Music"};
        EXPECT_EQ(faults(*library, folder), std::vector<std::string>{});
        auto guard = library->lock();
        EXPECT_EQ(library->database().query("SELECT count(*) FROM tracks", {},
                                            [](const SQLiteDatabase::Row& row) { return row.int64(0); }),
                  std::vector<int64_t>{6});
    }
}
