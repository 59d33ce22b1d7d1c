/*
 * Runs a background thread that checks the library once for damage, then asks the store at each
 * interval to back up if due. A failed backup is logged and the loop goes on, and stopping waits
 * for a backup in progress.
 */
#include "app/BackupLoop.h"

#include "platform/Log.h"
#include "store/LibraryStore.h"

#include <condition_variable>
#include <mutex>

namespace folvia {

BackupLoop::BackupLoop(std::shared_ptr<LibraryStore> store, std::chrono::milliseconds interval,
                       std::function<void(std::string)> damaged)
{
    // The thread holds its own store pointer and callback, and damaged is called on this thread,
    // not on the one that constructed the loop.
    thread_ = std::jthread([store = std::move(store), interval, damaged = std::move(damaged)](std::stop_token stop) {
        if (!store)
            return;
        if (std::optional<std::string> damage = store->damage()) {
            qCWarning(lcApp).noquote() << "The library file failed SQLite's quick check:" << QString::fromStdString(*damage);
            if (damaged)
                damaged(*damage);
        }
        std::mutex mutex;
        std::condition_variable_any wake;
        while (!stop.stop_requested()) {
            try {
                store->backupIfDue(std::chrono::system_clock::now());
            } catch (const std::exception&) {
                logFailure(lcApp(), "Couldn't back up the library");
            }
            // Woken by the stop token as soon as a stop is asked for.
            std::unique_lock lock(mutex);
            // The predicate is always false, so a spurious wake-up keeps waiting and only the
            // interval or a stop ends it.
            wake.wait_for(lock, stop, interval, [] { return false; });
        }
    });
}

BackupLoop::~BackupLoop()
{
    stop();
}

void BackupLoop::stop()
{
    // A second call, such as the destructor's after an explicit stop, finds nothing left to join.
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
}

}
