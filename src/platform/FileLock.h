#pragma once

#include <filesystem>
#include <optional>

namespace folvia::platform {

// An exclusive lock (flock) on a file or a folder, held for as long as this object lives. Other
// processes see it held, and so do other openings of the same file in this one; the kernel lets
// it go when the process ends however it ends, so a crash never leaves a lock behind. The
// descriptor is not handed to programs this one starts.
class FileLock {
public:
    // Locks the folder `path`, or the file `path` (made, empty and private, when missing),
    // waiting while another holds it when `wait` is true. None when another holds it and
    // `wait` is false. Throws std::filesystem::filesystem_error when it can't be opened or locked.
    static std::optional<FileLock> take(const std::filesystem::path& path, bool wait);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // The opening the lock is held on: what it locks, whatever has since been named `path`.
    int descriptor() const { return fd_; }

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}
