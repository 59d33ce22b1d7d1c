#pragma once

#include "platform/FileCopy.h"
#include "platform/FileLock.h"

#include <filesystem>
#include <string>

namespace folvia {

// A run's own folder in ".staging", locked for as long as the run goes on. A sweep, in this
// process or in another copy of the app on the same music folder, removes only the folders
// whose lock it can take: those of runs that ended or were killed (the kernel lets a dead
// process's lock go), never one a live run holds.
struct ImportStaging {
    std::filesystem::path folder;
    platform::FileLock lock;
};

// Makes a fresh folder of the run's own in `root`'s ".staging" and locks it.
ImportStaging openStaging(const std::filesystem::path& root);

// Removes the folder while its lock is still held, so no sweep meets it half removed.
void closeStaging(const std::filesystem::path& mine);

// A fresh place in `staging` for a copy of a file with the extension `ext`.
std::filesystem::path stagedPath(const std::filesystem::path& staging, const std::string& ext);

// Copies `from` to the staging place `to`, writable by its owner as every library file is; the
// copy reaches the disk with `later`. Whether it is a clone; throws when it can't be copied.
bool stageCopy(const std::filesystem::path& from, const std::filesystem::path& to,
               platform::FileCopy::PendingFlush& later);

// The error of the system call on `path` that just failed, from errno.
std::filesystem::filesystem_error lastError(const std::string& what, const std::filesystem::path& path);

// Removes a file, if it is there; a failure is left for a sweep.
void removeQuietly(const std::filesystem::path& path);

}
