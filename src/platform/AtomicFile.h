#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace folvia::platform {

// A file write failed; the message is readable and names the file.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it over `path`
// in one step, so readers see either the old file or the whole new one. On failure the
// temporary file is removed, `path` is left as it was, and FileError is thrown.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder's entries (after a rename into it) so the rename survives a crash.
void syncFolder(const std::filesystem::path& folder);

// As syncFolder, after a rename that may wait for a batch: on a thread working for a
// FolderSyncBatch the folder is only noted, and flushed once when the batch is. For a batch
// of files swapped in whose new state is recorded only after `flush`: until then a crash
// may bring back the old file, which the record still describes.
void syncFolderSoon(const std::filesystem::path& folder);

// Folders whose flushes wait for the end of a batch of swaps, each flushed once.
class FolderSyncBatch {
public:
    FolderSyncBatch() = default;
    FolderSyncBatch(const FolderSyncBatch&) = delete;
    FolderSyncBatch& operator=(const FolderSyncBatch&) = delete;
    ~FolderSyncBatch() { flush(); }

    // Flushes every folder noted so far.
    void flush();

    // While it lives, syncFolderSoon on the calling thread notes its folder in `batch`.
    class OnThisThread {
    public:
        explicit OnThisThread(FolderSyncBatch& batch);
        OnThisThread(const OnThisThread&) = delete;
        OnThisThread& operator=(const OnThisThread&) = delete;
        ~OnThisThread();

    private:
        FolderSyncBatch* previous_;
    };

private:
    friend void syncFolderSoon(const std::filesystem::path& folder);

    std::mutex mutex_;
    std::set<std::filesystem::path> folders_;
};

}
