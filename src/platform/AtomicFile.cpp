/*
 * Replaces files so that a crash leaves the old or the new content, and flushes folders at once or
 * in batches. A thread-local pointer tells syncFolderSoon which batch, if any, the calling thread
 * works for.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folvia::platform {

namespace {

std::string describe(const std::string& what, const std::filesystem::path& path, int error)
{
    return what + " " + path.string() + ": " + std::strerror(error);
}

}

void syncFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

namespace {

thread_local FolderSyncBatch* folderSyncBatch = nullptr;

}

void syncFolderSoon(const std::filesystem::path& folder)
{
    if (FolderSyncBatch* batch = folderSyncBatch) {
        std::lock_guard lock(batch->mutex_);
        batch->folders_.insert(folder);
        return;
    }
    syncFolder(folder);
}

void FolderSyncBatch::flush()
{
    // The set is taken out under the lock and flushed without it, so other threads can go on
    // noting folders during slow disk writes. Ten files swapped into one folder cost one flush.
    std::set<std::filesystem::path> folders;
    {
        std::lock_guard lock(mutex_);
        folders.swap(folders_);
    }
    for (const std::filesystem::path& folder : folders)
        syncFolder(folder);
}

// The earlier batch is kept and put back by the destructor, so these scopes can nest.
FolderSyncBatch::OnThisThread::OnThisThread(FolderSyncBatch& batch) : previous_(folderSyncBatch)
{
    folderSyncBatch = &batch;
}

FolderSyncBatch::OnThisThread::~OnThisThread() { folderSyncBatch = previous_; }

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    // Appended rather than `"." + name`, which GCC 12 wrongly warns about (-Wrestrict) when optimizing.
    std::string hidden = ".";
    // For "songs.db" the pattern is ".songs.db.XXXXXX". The file lies in the same folder because
    // rename cannot cross file systems.
    hidden += path.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (folder / hidden).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw FileError(describe("Couldn't write", path, errno));
    std::filesystem::path temp = pattern;

    // The error comes in as a value because close and unlink may overwrite errno.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw FileError(describe("Couldn't write", path, error));
    };

    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        fail(errno);
    // mkstemp makes the file 0600: keep the replaced file's permissions, or the usual 0644.
    struct stat old {};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    // The descriptor is not closed again after a failed close, so fail is not used here.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw FileError(describe("Couldn't write", path, error));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw FileError(describe("Couldn't write", path, error));
    }
    syncFolder(folder);
}

}
