#include "platform/FileCopy.h"

#include "platform/Volume.h"

#include <QUuid>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <deque>
#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace folvia::platform::FileCopy {

namespace {

std::mutex probesMutex;
std::map<dev_t, bool> probes;
// Held while this process has probe files on disk, so that a sweep never takes one away.
std::mutex probingMutex;

const std::string probePrefix = ".folvia-clone-probe-";

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    int get() const { return fd_; }
    // Closes now and reports the error a deferred write may have left.
    int close()
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// "<prefix><pid>-<uuid>": the process id lets a sweep tell a live probe from a leftover.
std::filesystem::path probeName(const std::filesystem::path& folder)
{
    return folder / (probePrefix + std::to_string(::getpid()) + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
}

bool probe(const std::filesystem::path& folder)
{
    std::lock_guard probing(probingMutex);
    const auto source = probeName(folder);
    const auto target = probeName(folder);
    bool cloned = false;
    {
        Descriptor in(::open(source.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (in.get() < 0)
            return false;
        // One block, so that the file system has something to share.
        const std::string block(4096, 'F');
        if (::write(in.get(), block.data(), block.size()) == ssize_t(block.size())) {
            Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            cloned = out.get() >= 0 && ::ioctl(out.get(), FICLONE, in.get()) == 0;
        }
    }
    std::error_code ignored;
    std::filesystem::remove(source, ignored);
    std::filesystem::remove(target, ignored);
    return cloned;
}

[[noreturn]] void fail(int error, const std::filesystem::path& from, const std::filesystem::path& to)
{
    throw std::filesystem::filesystem_error("Couldn't copy the file", from, to,
                                            std::error_code(error, std::generic_category()));
}

// Closes and removes the copy that failed, then throws `error`: a failed copy leaves nothing.
[[noreturn]] void abandon(Descriptor& out, int error, const std::filesystem::path& from, const std::filesystem::path& to)
{
    out.close();
    std::error_code ignored;
    std::filesystem::remove(to, ignored);
    fail(error, from, to);
}

// Copies the rest of the bytes; returns 0 or the errno that stopped it.
int copyBytes(int in, int out)
{
    bool kernelCopy = true;
    char buffer[1 << 16];
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return 0;
            if (errno == EINTR)
                continue;
            // Not offered between these two files (other file systems, old kernels): plain reads.
            if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
                kernelCopy = false;
                continue;
            }
            return errno;
        }
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t written = ::write(out, buffer + done, size_t(n - done));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += written;
        }
    }
}

}

bool supportsCloning(const std::filesystem::path& folder)
{
    const auto device = Volume::identifier(folder);
    if (!device)
        return false;
    {
        std::lock_guard guard(probesMutex);
        if (auto known = probes.find(*device); known != probes.end())
            return known->second;
    }
    const bool answer = probe(folder);
    std::lock_guard guard(probesMutex);
    probes[*device] = answer;
    return answer;
}

void forgetProbes()
{
    std::lock_guard guard(probesMutex);
    probes.clear();
}

PendingFlush::~PendingFlush()
{
    for (const File& file : files_)
        ::close(file.fd);
}

void PendingFlush::add(int fd, std::filesystem::path path)
{
    files_.push_back({fd, std::move(path)});
}

void PendingFlush::addFolder(std::filesystem::path folder)
{
    folders_.push_back(std::move(folder));
}

void PendingFlush::adopt(PendingFlush& other)
{
    files_.insert(files_.end(), other.files_.begin(), other.files_.end());
    other.files_.clear();
    folders_.insert(folders_.end(), std::make_move_iterator(other.folders_.begin()),
                    std::make_move_iterator(other.folders_.end()));
    other.folders_.clear();
}

void PendingFlush::flush()
{
    std::vector<File> files = std::move(files_);
    files_.clear();
    std::vector<std::filesystem::path> folders = std::move(folders_);
    folders_.clear();
    int failure = 0;
    std::filesystem::path failed;
    auto note = [&](int error, const std::filesystem::path& path) {
        if (failure == 0) {
            failure = error;
            failed = path;
        }
    };
    // The data of every file is written out and waited for; a file whose writing failed is
    // named by its own error here.
    for (const File& file : files) {
        if (::sync_file_range(file.fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
            note(errno, file.path);
    }
    // Then one syncfs per file system commits the files' sizes and places and the folders'
    // entries, and empties the disk's cache, once for all: a flush of each file would empty the
    // disk's cache once per file. A syncfs also writes what other programs left unwritten on
    // that file system, which costs less than the flushes it replaces.
    std::map<dev_t, std::pair<int, std::filesystem::path>> systems;
    std::deque<Descriptor> opened;
    for (const File& file : files) {
        struct stat info {};
        if (::fstat(file.fd, &info) != 0)
            note(errno, file.path);
        else
            // The file opened first: syncfs reports the file system's write errors since then.
            systems.try_emplace(info.st_dev, file.fd, file.path);
    }
    std::set<std::filesystem::path> seen;
    for (const auto& folder : folders) {
        if (!seen.insert(folder).second)
            continue;
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0) {
            note(errno, folder);
            continue;
        }
        if (systems.contains(info.st_dev))
            continue;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            note(errno, folder);
            continue;
        }
        opened.emplace_back(fd);
        systems.try_emplace(info.st_dev, fd, folder);
    }
    for (const auto& [device, system] : systems) {
        if (::syncfs(system.first) != 0)
            note(errno, system.second);
    }
    for (const File& file : files) {
        if (::close(file.fd) != 0)
            note(errno, file.path);
    }
    if (failure != 0)
        throw std::filesystem::filesystem_error("Couldn't flush to disk", failed,
                                                std::error_code(failure, std::generic_category()));
}

void sweepProbes(const std::filesystem::path& folder)
{
    std::lock_guard probing(probingMutex);
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(probePrefix, 0) != 0)
            continue;
        // Names without a process id come from before ids were written: leftovers too.
        const auto dash = name.find('-', probePrefix.size());
        const std::string digits = name.substr(probePrefix.size(), dash == std::string::npos ? 0 : dash - probePrefix.size());
        pid_t pid = 0;
        if (!digits.empty() && digits.size() <= 9 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            pid = pid_t(std::stol(digits));
        const bool gone = pid <= 0 || pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
        if (gone) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

namespace {

// Copies or clones `from` into the new file `to`, which is left open and unflushed.
Descriptor copied(const std::filesystem::path& from, const std::filesystem::path& to, Method& method)
{
    // Without waiting: a named pipe put in the file's place would wait for a writer for ever
    // (it is refused below). A file under another program's lease answers EWOULDBLOCK, and is
    // opened the usual way, which waits for the lease.
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0 && errno == EWOULDBLOCK)
        source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    Descriptor in(source);
    if (in.get() < 0)
        fail(errno, from, to);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        fail(errno, from, to);
    if (!S_ISREG(info.st_mode))
        fail(EINVAL, from, to);
    if (const int flags = ::fcntl(in.get(), F_GETFL); flags >= 0)
        ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
    if (out.get() < 0)
        fail(errno, from, to);

    method = Method::copied;
    if (::ioctl(out.get(), FICLONE, in.get()) == 0) {
        method = Method::cloned;
    } else if (const int error = copyBytes(in.get(), out.get()); error != 0) {
        abandon(out, error, from, to);
    }
    return out;
}

}

Method copyUnflushed(const std::filesystem::path& from, const std::filesystem::path& to)
{
    Method method = Method::copied;
    Descriptor out = copied(from, to, method);
    if (out.close() != 0)
        abandon(out, errno, from, to);
    return method;
}

Method copy(const std::filesystem::path& from, const std::filesystem::path& to, PendingFlush* later)
{
    Method method = Method::copied;
    Descriptor out = copied(from, to, method);
    if (later) {
        // The disk starts writing the copy now, while later files are copied: the flush of the
        // group then finds little left to wait for.
        ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        const int fd = ::dup(out.get());
        if (fd < 0)
            abandon(out, errno, from, to);
        later->add(fd, to);
        return method;
    }
    if (::fsync(out.get()) != 0)
        abandon(out, errno, from, to);
    if (out.close() != 0)
        abandon(out, errno, from, to);
    return method;
}

}
