#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folvia {

// An open song file for the tag writers: plain POSIX I/O so every write can be flushed to
// storage before a swap. Every failure throws std::filesystem::filesystem_error naming the file.
class SongFile {
public:
    enum class Mode { read,
                      readWrite,
                      createNew,
                      replace };

    SongFile(const std::filesystem::path& path, Mode mode);
    ~SongFile();
    SongFile(const SongFile&) = delete;
    SongFile& operator=(const SongFile&) = delete;

    uint64_t length() const;
    void seek(uint64_t offset);
    // Reads up to `count` bytes from the current position; fewer only at the end of the file.
    std::string read(size_t count);
    // Reads `count` bytes at `offset`; fewer only at the end of the file.
    std::string readAt(uint64_t offset, size_t count);
    void write(std::string_view bytes);
    // Copies `count` bytes from `source`'s current position in 1 MiB pieces; returns how many
    // arrived (fewer only when `source` ended first).
    uint64_t copyFrom(SongFile& source, uint64_t count);
    void truncate(uint64_t length);
    void sync();
    // Starts writing the file's data out, without waiting for it.
    void startWriteOut();
    // Writes the file's data out and waits for it, without the flush of the disk's cache that
    // commits it: for a batch whose one later flush of the file system commits it.
    void waitForWriteOut();
    // Closes without reporting: the data that matters was already flushed by sync().
    void close();

    const std::filesystem::path& path() const { return path_; }

    // While one lives on a thread, sync() there only starts writing the file out and hands an
    // open descriptor of it over here: a batch then waits for all its files and commits them
    // with one flush of the file system, before any of them takes a song's place.
    class DeferredSyncs {
    public:
        struct File {
            int fd;
            std::filesystem::path path;
        };

        DeferredSyncs();
        // Closes the descriptors nobody took.
        ~DeferredSyncs();
        DeferredSyncs(const DeferredSyncs&) = delete;
        DeferredSyncs& operator=(const DeferredSyncs&) = delete;

        // The files synced so far; the caller closes their descriptors.
        std::vector<File> take() { return std::exchange(files_, {}); }

    private:
        friend class SongFile;
        DeferredSyncs* previous_;
        std::vector<File> files_;
    };

private:
    [[noreturn]] void fail(const char* what) const;

    std::filesystem::path path_;
    int fd_ = -1;
};

// The image type of picture bytes as the writers label them: PNG by its signature, else JPEG.
inline bool isPNG(std::string_view picture)
{
    return picture.size() >= 4 && picture.substr(0, 4) == "\x89PNG";
}

}
