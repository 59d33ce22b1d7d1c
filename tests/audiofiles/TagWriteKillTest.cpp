#include "TagWriteKills.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

using namespace folvia;

// A tag write killed at a random moment leaves the song either as it was or as the write meant
// it, once the leftover sweep or the next write has run; never half old, half new.
TEST(TagWriteKills, AKilledInPlaceWriteLeavesTheSongOldOrNew)
{
    for (const char* ext : {"mp3", "flac"}) {
        SCOPED_TRACE(ext);
        // In memory (where there is /dev/shm), so that flushing costs nothing: a kill meets the
        // same half-written file as on a disk, and hundreds of runs take seconds.
        std::string pattern = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()).string()
                              + "/folvia-kills-XXXXXX";
        fs::path folder = ::mkdtemp(pattern.data());
        stress::KillSetup setup;
        setup.folder = folder / ext;
        setup.extension = ext;
        setup.kills = std::getenv("FOLVIA_KILLS") ? std::atoi(std::getenv("FOLVIA_KILLS")) : 60;
        // Where each kill lands depends on the machine's load: a busy machine can let a whole
        // round miss the in-place write, so a round without a rollback is followed by another.
        stress::KillReport report;
        for (unsigned round = 0; round < 4 && report.rolledBack == 0; ++round) {
            setup.seed = 12 + round;
            setup.folder = folder / (std::string(ext) + std::to_string(round));
            const stress::KillReport more = stress::runKills(setup);
            report.kills += more.kills;
            report.old += more.old;
            report.fresh += more.fresh;
            report.torn += more.torn;
            report.rolledBack += more.rolledBack;
            report.interrupted += more.interrupted;
            report.faults.insert(report.faults.end(), more.faults.begin(), more.faults.end());
        }
        EXPECT_EQ(report.torn, 0) << (report.faults.empty() ? "" : report.faults.front());
        EXPECT_EQ(report.old + report.fresh + report.torn, report.kills);
        // Some kills must land inside the in-place write, or the test shows nothing.
        EXPECT_GT(report.rolledBack, 0);
        // A kill while the journal itself was written leaves a torn journal, removed unapplied.
        EXPECT_LE(report.rolledBack, report.interrupted);
        if (!HasFailure())
            fs::remove_all(folder);
    }
}
