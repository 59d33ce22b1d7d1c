#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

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
    // Closes without reporting: the data that matters was already flushed by sync().
    void close();

    const std::filesystem::path& path() const { return path_; }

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
