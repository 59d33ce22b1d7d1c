#include "bytes/ReadFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace folvia::bytes {

namespace {
[[noreturn]] void fail(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}
}

ReadFile ReadFile::open(const std::filesystem::path& path)
{
    // Without waiting: opening a named pipe would wait for a writer for ever. A file another
    // program holds a lease on (a file server) answers EWOULDBLOCK then, and is opened again
    // the usual way, which waits for the lease to be given back.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == EWOULDBLOCK)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int saved = errno;
        fail(saved, "cannot open " + path.string());
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int saved = errno;
        ::close(fd);
        fail(saved, "cannot measure " + path.string());
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail(EISDIR, "cannot read " + path.string());
    }
    // A pipe, a device or a socket: only regular files have a length to read within.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(EINVAL, "cannot read " + path.string() + ", which is not a regular file");
    }
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return ReadFile(fd, st.st_size > 0 ? std::uint64_t(st.st_size) : 0);
}

std::optional<ReadFile> ReadFile::tryOpen(const std::filesystem::path& path) noexcept
{
    try {
        return open(path);
    } catch (...) {
        return std::nullopt;
    }
}

ReadFile ReadFile::adopt(int fd)
{
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        int saved = errno;
        ::close(fd);
        fail(saved, "cannot measure file");
    }
    return ReadFile(fd, std::uint64_t(end));
}

ReadFile::ReadFile(ReadFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), length_(other.length_)
{
}

ReadFile& ReadFile::operator=(ReadFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        length_ = other.length_;
    }
    return *this;
}

ReadFile::~ReadFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::size_t ReadFile::readInto(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    if (offset >= length_)
        return 0;
    std::size_t want = std::size_t(std::min<std::uint64_t>(out.size(), length_ - offset));
    std::size_t got = 0;
    while (got < want) {
        ssize_t n = ::pread(fd_, out.data() + got, want - got, off_t(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int saved = errno;
            fail(saved, "cannot read file");
        }
        if (n == 0)
            break;  // the file shrank since it was measured
        got += std::size_t(n);
    }
    return got;
}

Bytes ReadFile::read(std::uint64_t offset, std::size_t count) const
{
    if (offset >= length_)
        return {};
    Bytes out(std::size_t(std::min<std::uint64_t>(count, length_ - offset)));
    out.resize(readInto(offset, out));
    return out;
}

}
