/*
 * Wraps one POSIX descriptor and turns failed system calls into exceptions that carry the path and
 * errno. Reads, writes and copies go through the descriptor's single position, so readAt moves it
 * for whatever comes next. sync flushes at once unless the thread has a DeferredSyncs, which then
 * collects a duplicate descriptor for the batch to finish.
 */
#include "audiofiles/SongFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace folvia {

namespace {

constexpr size_t copyPiece = 1 << 20;

// The innermost batch on this thread; null makes sync() flush by itself.
thread_local SongFile::DeferredSyncs* deferredSyncs = nullptr;

int flagsFor(SongFile::Mode mode)
{
    switch (mode) {
    case SongFile::Mode::read:
        return O_RDONLY;
    case SongFile::Mode::readWrite:
        return O_RDWR;
    case SongFile::Mode::createNew:
        return O_WRONLY | O_CREAT | O_EXCL;
    case SongFile::Mode::replace:
        return O_WRONLY | O_CREAT | O_TRUNC;
    }
    return O_RDONLY;
}

}

SongFile::SongFile(const std::filesystem::path& path, Mode mode)
    : path_(path)
{
    fd_ = ::open(path.c_str(), flagsFor(mode) | O_CLOEXEC, 0644);
    if (fd_ < 0)
        fail("Couldn't open");
}

SongFile::~SongFile()
{
    close();
}

// Takes the reason from errno, so it must be called before anything else can change that.
void SongFile::fail(const char* what) const
{
    throw std::filesystem::filesystem_error(what, path_, std::error_code(errno, std::system_category()));
}

uint64_t SongFile::length() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail("Couldn't measure");
    return uint64_t(st.st_size);
}

void SongFile::seek(uint64_t offset)
{
    if (::lseek(fd_, off_t(offset), SEEK_SET) < 0)
        fail("Couldn't seek in");
}

std::string SongFile::read(size_t count)
{
    std::string out(count, '\0');
    size_t got = 0;
    // One read may deliver less than asked for, so it repeats until the count is reached or a read
    // of 0 bytes marks the end of the file.
    while (got < count) {
        ssize_t n = ::read(fd_, out.data() + got, count - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Couldn't read");
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    out.resize(got);
    return out;
}

std::string SongFile::readAt(uint64_t offset, size_t count)
{
    seek(offset);
    return read(count);
}

void SongFile::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Couldn't write");
        }
        // A write may accept only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(size_t(n));
    }
}

uint64_t SongFile::copyFrom(SongFile& source, uint64_t count)
{
    uint64_t copied = 0;
    while (copied < count) {
        std::string piece = source.read(size_t(std::min<uint64_t>(copyPiece, count - copied)));
        if (piece.empty())
            break;
        write(piece);
        copied += piece.size();
    }
    return copied;
}

void SongFile::truncate(uint64_t length)
{
    if (::ftruncate(fd_, off_t(length)) != 0)
        fail("Couldn't cut");
}

void SongFile::sync()
{
    if (DeferredSyncs* deferred = deferredSyncs) {
        // Comes before the search for duplicates, so data written since an earlier sync() of the
        // same file is started too.
        startWriteOut();
        // One descriptor per file is enough for the batch to wait on.
        for (const DeferredSyncs::File& file : deferred->files_) {
            if (file.path == path_)
                return;
        }
        // The duplicate stays open after this object closes its own descriptor, so the batch can
        // still wait on the file.
        const int copy = ::dup(fd_);
        if (copy < 0)
            fail("Couldn't flush");
        deferred->files_.push_back({copy, path_});
        return;
    }
    if (::fsync(fd_) != 0)
        fail("Couldn't flush");
}

void SongFile::startWriteOut()
{
    // A length of 0 means up to the end of the file.
    if (::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) != 0)
        fail("Couldn't flush");
}

void SongFile::waitForWriteOut()
{
    if (::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
        fail("Couldn't flush");
}

SongFile::DeferredSyncs::DeferredSyncs() : previous_(deferredSyncs)
{
    deferredSyncs = this;
}

SongFile::DeferredSyncs::~DeferredSyncs()
{
    // Restores the enclosing batch, so nested ones have to end in reverse order on the thread that
    // made them.
    deferredSyncs = previous_;
    for (const File& file : files_)
        ::close(file.fd);
}

void SongFile::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second close, such as the destructor's, do nothing instead of closing a reused
        // descriptor number.
        fd_ = -1;
    }
}

}
