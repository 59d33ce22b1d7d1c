#include "app/BackupLoop.h"

#include "AppTestSupport.h"
#include "store/DamagedLibrary.h"
#include "store/LibraryStore.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace folvia;

namespace {

std::vector<std::string> backups(const std::filesystem::path& support)
{
    return LibraryStore::keptBackups(support);
}

}

// The loop backs up at once, then waits its (long) interval; stopping it wakes that wait, so
// the thread is joined at once rather than hours later.
TEST(BackupLoop, BacksUpAtOnceAndStopsWithoutWaitingOutItsInterval)
{
    folvia::test::TempDir dir;
    auto store = std::make_shared<LibraryStore>(dir / "support");
    auto* loop = new BackupLoop(store, std::chrono::hours(4), {});
    ASSERT_TRUE(folvia::test::waitUntil([&] { return !backups(dir / "support").empty(); }));

    // Stopped on a thread of its own, so a stop that waited out the interval fails here
    // instead of holding the test for hours.
    std::promise<void> stopped;
    std::thread stopping([loop, &stopped] {
        delete loop;
        stopped.set_value();
    });
    if (stopped.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        stopping.detach();
        FAIL() << "the backup thread was not joined within 30 seconds of the stop";
    }
    stopping.join();
    EXPECT_EQ(backups(dir / "support").size(), 1u);
}

// A damaged library is reported with SQLite's words and never backed up.
TEST(BackupLoop, ReportsADamagedLibraryAndMakesNoBackup)
{
    folvia::test::TempDir dir;
    folvia::test::makeDamagedLibrary(dir / "support");
    auto store = std::make_shared<LibraryStore>(dir / "support");
    std::promise<std::string> report;
    {
        BackupLoop loop(store, std::chrono::hours(4), [&report](std::string damage) { report.set_value(damage); });
        auto told = report.get_future();
        ASSERT_EQ(told.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_FALSE(told.get().empty());
    }
    EXPECT_TRUE(backups(dir / "support").empty());
}
