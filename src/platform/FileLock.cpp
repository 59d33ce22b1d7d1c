#include "platform/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace folvia::platform {

std::optional<FileLock> FileLock::take(const std::filesystem::path& path, bool wait)
{
    auto fail = [&](const char* what, int error) {
        return std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
    };
    // O_NONBLOCK: what lies there may be a named pipe, whose opening would wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EISDIR)
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw fail("Couldn't open the lock", errno);
    FileLock lock(fd);
    while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return std::nullopt;
        throw fail("Couldn't take the lock", errno);
    }
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock()
{
    // Closing the last descriptor of the opening lets the lock go.
    if (fd_ >= 0)
        ::close(fd_);
}

}
