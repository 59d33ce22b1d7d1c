#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace folvia::platform {

// Copies whole files, cloning them where the file system can share the blocks.
namespace FileCopy {

enum class Method { cloned,
                    copied };

// New files and folders that reach the disk together, once all of them have been written: the
// file system then commits them, and the disk empties its cache, once for all instead of once
// per file. Holds the files open until flush() or its end; what is never flushed is only closed.
class PendingFlush {
public:
    PendingFlush() = default;
    ~PendingFlush();
    PendingFlush(const PendingFlush&) = delete;
    PendingFlush& operator=(const PendingFlush&) = delete;

    // Takes over an open file descriptor of a written file.
    void add(int fd, std::filesystem::path path);
    // A folder whose entries (new names, renames into it) must reach the disk.
    void addFolder(std::filesystem::path folder);
    // Takes over everything `other` holds (a copy made before its group was known), leaving
    // it empty.
    void adopt(PendingFlush& other);
    bool empty() const { return files_.empty() && folders_.empty(); }

    // Writes every file's data and waits for it, then commits the files and the folders'
    // entries with one syncfs of each file system they lie on, and closes the files. Throws
    // std::filesystem::filesystem_error naming the first that failed; all are closed then too.
    void flush();

private:
    struct File {
        int fd;
        std::filesystem::path path;
    };
    std::vector<File> files_;
    std::vector<std::filesystem::path> folders_;
};

// Whether files can be cloned (FICLONE) within the file system holding `folder`. Linux has no
// query for this, so the answer comes from cloning a small file once in `folder` (which must be
// writable) and is remembered per file system for the life of the process. False when the
// probe can't be made.
bool supportsCloning(const std::filesystem::path& folder);

// Copies `from` to the new file `to` (never replacing an existing one): a clone when both lie on
// a file system that clones, otherwise a kernel-side copy (copy_file_range, falling back to
// read/write). The copy keeps the source's permission bits. On any failure the partial `to` is
// removed and std::filesystem::filesystem_error is thrown naming both files. The copy is on disk
// when copy() returns, or, given `later`, once `later` has been flushed.
Method copy(const std::filesystem::path& from, const std::filesystem::path& to, PendingFlush* later = nullptr);

// As copy, for a scratch copy that needn't survive a crash: nothing is flushed or pushed to the
// disk early, so a copy removed soon may never be written at all.
Method copyUnflushed(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the probe files that supportsCloning() left in `folder` when its process was killed
// mid-probe: those of processes that are gone and of this one (whose probes are never left
// behind while it runs).
void sweepProbes(const std::filesystem::path& folder);

// Forgets every remembered probe (tests mount and unmount file systems).
void forgetProbes();

}

}
