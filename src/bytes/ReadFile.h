#pragma once

// A read-only file read at absolute offsets. Every read is clipped to the length measured
// when the file was opened, so a size claimed by the file's content never makes a read (or
// an allocation) larger than the bytes that are really there.

#include "bytes/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace folvia::bytes {

class ReadFile {
public:
    // Opens the regular file `path` read-only, never waiting on a named pipe; throws
    // std::system_error (with the path) when it cannot, or when `path` is no regular file.
    static ReadFile open(const std::filesystem::path& path);
    // The same, answering nothing instead of throwing.
    static std::optional<ReadFile> tryOpen(const std::filesystem::path& path) noexcept;
    // Takes over an open descriptor (closed by this object); measures its length.
    static ReadFile adopt(int fd);

    ReadFile(ReadFile&& other) noexcept;
    ReadFile& operator=(ReadFile&& other) noexcept;
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    ~ReadFile();

    std::uint64_t length() const { return length_; }
    int descriptor() const { return fd_; }

    // Up to `count` bytes at `offset`: fewer at the end, none at or past the length.
    // Throws std::system_error when the system read fails.
    Bytes read(std::uint64_t offset, std::size_t count) const;
    // Fills `out` from `offset` as far as the file goes; answers the number of bytes read.
    std::size_t readInto(std::uint64_t offset, std::span<std::uint8_t> out) const;

private:
    explicit ReadFile(int fd, std::uint64_t length) : fd_(fd), length_(length) {}
    int fd_ = -1;
    std::uint64_t length_ = 0;
};

}
