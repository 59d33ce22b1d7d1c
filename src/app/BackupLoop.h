#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace folvia {

class LibraryStore;

// The library's backups, on a thread of their own: it checks the library first (a damaged one
// is reported and never backed up, so the kept backups stay good), then backs it up at once and
// every `interval` for as long as the loop lives. Stopping wakes the thread from its wait at
// once and joins it, so quitting never waits out the interval (a backup under way ends first).
class BackupLoop {
public:
    // `damaged` gets SQLite's report of a damaged library, on the loop's thread.
    BackupLoop(std::shared_ptr<LibraryStore> store, std::chrono::milliseconds interval,
               std::function<void(std::string)> damaged);
    // Stops the thread and joins it.
    ~BackupLoop();
    BackupLoop(const BackupLoop&) = delete;
    BackupLoop& operator=(const BackupLoop&) = delete;

    // Asks the thread to end and waits until it has; further calls do nothing.
    void stop();

private:
    std::jthread thread_;
};

}
