#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace folvia::platform {

// One file's size, dates and file system, read in one statx call (links followed).
struct FileFacts {
    int64_t size = 0;
    std::chrono::system_clock::time_point modified{};
    std::optional<std::chrono::system_clock::time_point> created;  // when the file system keeps it
    dev_t volume = 0;
    bool regular = false;

    // None when the file can't be examined (missing, no permission).
    static std::optional<FileFacts> read(const std::filesystem::path& path);
};

}
