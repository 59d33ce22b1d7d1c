#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// Whether two MP4 files play the same samples: each track's sample table (sizes, chunks and
// chunk offsets) read from each file, and the bytes every entry points at compared. An audio
// ID covers the media data's bytes only, so a rewrite whose chunk offsets went wrong keeps its
// audio ID and still plays noise or nothing; this check catches that.
namespace folvia::SampleCheck {

struct Sample {
    uint64_t offset = 0;
    uint64_t size = 0;
    bool operator==(const Sample&) const = default;
};

// Every track's samples, in track order and sample order. Throws FastStart::Failure
// (unreadable) when the index or a table cannot be read or points outside the file.
std::vector<std::vector<Sample>> samples(const std::filesystem::path& file);

// True when both files have the same tracks with samples of the same sizes and bytes.
// Throws as samples() does, or std::system_error when reading fails.
bool sameSamples(const std::filesystem::path& a, const std::filesystem::path& b);

}
