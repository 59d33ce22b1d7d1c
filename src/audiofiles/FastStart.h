#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace folvia::bytes {
class ReadFile;
}

namespace folvia::FastStart {

// One top-level atom of a file.
struct Atom {
    std::string type;
    uint64_t offset = 0;
    uint64_t size = 0;    // header included
    uint64_t header = 8;  // 8, or 16 for a 64-bit size

    bool operator==(const Atom&) const = default;
};

// A refused repair: a file this repair does not handle (the message says why) or one whose
// atoms cannot be read.
class Failure : public std::runtime_error {
public:
    enum class Kind { unsupported,
                      unreadable };

    static Failure unsupported(const std::string& text) { return {Kind::unsupported, text}; }
    static Failure unreadable() { return {Kind::unreadable, "The file couldn't be read as an M4A."}; }

    Kind kind() const { return kind_; }

private:
    Failure(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

// True when the first media data comes before the index; nothing when the top level can't be
// read or lacks either.
std::optional<bool> moovIsLast(const std::filesystem::path& file);
// True when some media-data atom has a 64-bit header that a 32-bit one could hold.
std::optional<bool> hasWideMdat(const std::filesystem::path& file);

// Writes a copy that Sonos players read: the index moved to the front, or, when it already is,
// a copy with its 64-bit media-data headers narrowed. The destination must not exist.
void fixForSonos(const std::filesystem::path& source, const std::filesystem::path& destination);
// Writes a copy with the index moved in front of the media data. The source is never changed.
void rewrite(const std::filesystem::path& source, const std::filesystem::path& destination);
// Narrows, in place, every 64-bit media-data header whose size fits 32 bits into an empty free
// atom and a 32-bit header; answers how many it narrowed. Chunk offsets stay valid.
int narrowMdatHeaders(const std::filesystem::path& file);

std::vector<Atom> topLevel(const bytes::ReadFile& file, uint64_t length);

// Writes `destination` (replacing it) from `source` with the index in front of the first media
// data: `makeIndex` receives the old index atom and answers the one to write; its chunk offsets
// are then moved with the media data they point into. Wide media-data headers are narrowed on
// the way; every other atom is copied byte for byte, in its order.
void writeIndexFirst(const std::filesystem::path& source, const std::filesystem::path& destination,
                     const std::function<std::string(const std::string&)>& makeIndex, bool refuseIndexFirst);

}
