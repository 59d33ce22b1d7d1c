#pragma once

#include "bytes/ReadFile.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace folvia {

// A song file's two digests, each 32 lower-case hex digits: `audioID` covers the audio
// payload alone (what no tag edit touches), `fileMD5` the whole file.
struct AudioIdentity {
    std::string audioID;
    std::string fileMD5;
    bool operator==(const AudioIdentity&) const = default;
};

// The audio identity of a file. Which bytes are payload is a stored format: every audio ID
// kept in a library or on a phone depends on these ranges staying exactly as they are.
class AudioID {
public:
    // A half-open byte range [start, end) of the file.
    struct Range {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        bool operator==(const Range&) const = default;
    };

    // Digests the payload ranges and the whole file, reading in pieces of 1 MiB (memory does not
    // grow with the file). Throws std::system_error when the file cannot be opened or read;
    // never because of what the file contains.
    static AudioIdentity identify(const std::filesystem::path& path);
    // The same for the file `path` already open as `file`.
    static AudioIdentity identify(const bytes::ReadFile& file, const std::filesystem::path& path);

    // The whole file's digest alone, `fileMD5` of identify(): all a caller that only looks for
    // changed bytes needs. Throws as identify() does.
    static std::string fileMD5(const std::filesystem::path& path);

    // The payload ranges, in file order and never overlapping, decided by content.
    // Throws std::system_error only for read failures.
    static std::vector<Range> payloadRanges(const bytes::ReadFile& file);

    // The 16 digest bytes as 32 lower-case hex digits.
    static std::string hex(const unsigned char* digest, std::size_t length);
};

}
