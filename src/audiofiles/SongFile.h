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
    enum class Mode { read, readWrite, createNew, replace };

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
    void sync();
    // Closes without reporting: the data that matters was already flushed by sync().
    void close();

    const std::filesystem::path& path() const { return path_; }

private:
    [[noreturn]] void fail(const char* what) const;

    std::filesystem::path path_;
    int fd_ = -1;
};

// Big-endian and little-endian numbers in byte strings.
inline uint32_t readBE32(std::string_view b, size_t at)
{
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16)
        | (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

inline uint64_t readBE64(std::string_view b, size_t at)
{
    return (uint64_t(readBE32(b, at)) << 32) | readBE32(b, at + 4);
}

inline uint32_t readLE32(std::string_view b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8)
        | (uint32_t(uint8_t(b[at + 2])) << 16) | (uint32_t(uint8_t(b[at + 3])) << 24);
}

inline void putBE32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}

inline void putBE64(std::string& b, size_t at, uint64_t v)
{
    putBE32(b, at, uint32_t(v >> 32));
    putBE32(b, at + 4, uint32_t(v));
}

inline void appendBE32(std::string& b, uint32_t v)
{
    b.resize(b.size() + 4);
    putBE32(b, b.size() - 4, v);
}

inline void appendBE24(std::string& b, uint32_t v)
{
    b += char((v >> 16) & 0xFF);
    b += char((v >> 8) & 0xFF);
    b += char(v & 0xFF);
}

inline void appendLE32(std::string& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b += char((v >> (8 * i)) & 0xFF);
}

// The image type of picture bytes as the writers label them: PNG by its signature, else JPEG.
inline bool isPNG(std::string_view picture)
{
    return picture.size() >= 4 && picture.substr(0, 4) == "\x89PNG";
}

}
