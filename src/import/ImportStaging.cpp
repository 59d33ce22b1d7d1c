/*
 * Gives an import run a locked folder of its own under ".staging" and the file operations that
 * work in it. A run opens its folder, asks for a fresh name for a copy, stages the copy there with
 * its flush put off to the caller's PendingFlush, and closes the folder at the end.
 */
#include "import/ImportStaging.h"

#include "audiofiles/AudioFile.h"
#include "audiofiles/TagWriter.h"
#include "platform/Log.h"

#include <QUuid>

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace folvia {

ImportStaging openStaging(const std::filesystem::path& root)
{
    const auto shared = root / ".staging";
    // A sweep may take a new folder's lock between its making and its locking, and remove it:
    // the run then makes another.
    for (int attempt = 0;; ++attempt) {
        const auto mine = shared / QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        std::error_code error;
        std::filesystem::create_directories(mine, error);
        if (error)
            throw std::filesystem::filesystem_error("Couldn't create the staging folder", mine, error);
        std::optional<platform::FileLock> lock;
        try {
            lock = platform::FileLock::take(mine, true);
        } catch (const std::filesystem::filesystem_error& failure) {
            // Only a folder that vanished before it could be locked is worth another try, up to
            // nine in all; other failures go straight to the caller.
            if (failure.code() != std::errc::no_such_file_or_directory || attempt == 8)
                throw;
            continue;
        }
        // A lock holds the opened folder, not its name. Device and inode must match, or the name
        // is gone or leads to another folder and the lock guards nothing.
        struct stat named {};
        struct stat held {};
        if (::stat(mine.c_str(), &named) == 0 && ::fstat(lock->descriptor(), &held) == 0
            && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return {mine, std::move(*lock)};
        if (attempt == 8)
            throw std::filesystem::filesystem_error("Couldn't keep the staging folder", mine,
                                                    std::make_error_code(std::errc::no_such_file_or_directory));
    }
}

void closeStaging(const std::filesystem::path& mine)
{
    // Errors are dropped here. The last call can't take another run's folder, since remove refuses
    // a directory that isn't empty.
    std::error_code ignored;
    std::filesystem::remove_all(mine, ignored);
    // Only when no other run still stages there.
    std::filesystem::remove(mine.parent_path(), ignored);
}

std::filesystem::path stagedPath(const std::filesystem::path& staging, const std::string& ext)
{
    return staging / (QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + "." + AudioFile::lowerExtension("x." + ext));
}

bool stageCopy(const std::filesystem::path& from, const std::filesystem::path& to,
               platform::FileCopy::PendingFlush& later)
{
    const bool cloned = platform::FileCopy::copy(from, to, &later) == platform::FileCopy::Method::cloned;
    // A copy that stays read-only is logged and still used.
    try {
        TagWriter::makeWritable(to);
    } catch (...) {
        logFailure(lcImport(), "Couldn't make the copy of " + from.string() + " writable");
    }
    return cloned;
}

std::filesystem::filesystem_error lastError(const std::string& what, const std::filesystem::path& path)
{
    // Call this straight after the failure, as a later call may overwrite errno.
    return std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

void removeQuietly(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}
