#pragma once

// Walking one level of MP4 atoms, in a file or in bytes held in memory.
//
// An atom header is a big-endian 32-bit size and a 4-byte type; size 1 means a 64-bit size
// follows (16-byte header); size 0 means the atom runs to the end of the enclosing range.
// The walker never trusts a size: an atom that claims more than its range holds is reported
// as overrunning, and nothing is ever read or allocated by a claimed size.

#include "bytes/Bytes.h"
#include "bytes/ReadFile.h"

#include <cstdint>
#include <functional>
#include <string>

namespace folvia::bytes {

struct Mp4Atom {
    std::string type;          // the 4 type bytes
    std::uint64_t offset = 0;  // first header byte
    std::uint64_t size = 0;    // whole atom, header included (size 0 resolved to the range end)
    std::uint64_t header = 8;  // 8, or 16 for a 64-bit size
    bool toEnd = false;        // the size field was 0

    std::uint64_t bodyStart() const { return offset + header; }
    // The end the size field claims; saturates instead of wrapping, so a size of 2^64-1 never
    // seems to end before the atom starts. Compare an atom with a limit through fitsIn().
    std::uint64_t end() const { return size > UINT64_MAX - offset ? UINT64_MAX : offset + size; }
    // True when the whole atom lies before `limit` (the size is compared with what is left).
    bool fitsIn(std::uint64_t limit) const { return offset <= limit && size <= limit - offset; }
    // The end clipped to `limit`, for reading what there is of an atom that overruns.
    std::uint64_t endWithin(std::uint64_t limit) const
    {
        if (offset >= limit)
            return offset;
        return size > limit - offset ? limit : offset + size;
    }
    bool operator==(const Mp4Atom&) const = default;
};

// What a reader accepts. Readers of a file's top level take both forms; some readers of
// an index in memory stop at either.
struct Mp4Rules {
    bool sizeZeroRunsToEnd = true;  // else a size field of 0 is malformed
    bool wideSizes = true;          // else a size field of 1 is malformed
};

enum class Mp4WalkEnd {
    complete,   // the range ended, or fewer than 8 bytes were left
    malformed,  // a header that could not be read whole, or a size below its header
    overran,    // the last atom visited claims to end past the range
    stopped,    // the visitor asked to stop
};

// Reads the atom header at `offset` from `head` (up to 16 bytes read there), inside a range
// ending at `rangeEnd`. Answers false when the header is malformed under `rules`.
// The atom may still run past `rangeEnd`; callers check `end()`.
bool parseMp4Header(ByteSpan head, std::uint64_t offset, std::uint64_t rangeEnd, const Mp4Rules& rules,
                    Mp4Atom& atom);

// Visits the atoms of one level of [lo, hi) in order. The visitor answers true to go on.
// An atom whose end passes `hi` is visited (so a caller can clip it) and then ends the walk
// with `overran`.
using Mp4Visitor = std::function<bool(const Mp4Atom&)>;
Mp4WalkEnd walkMp4Atoms(const ReadFile& file, std::uint64_t lo, std::uint64_t hi, const Mp4Visitor& visit,
                        const Mp4Rules& rules = {});
// The same over bytes in memory; offsets are positions in `bytes`.
Mp4WalkEnd walkMp4Atoms(ByteSpan bytes, std::uint64_t lo, std::uint64_t hi, const Mp4Visitor& visit,
                        const Mp4Rules& rules = {});

// The body of an atom in `bytes`, clipped to them (empty when even the header passes their end).
ByteSpan mp4Body(ByteSpan bytes, const Mp4Atom& atom);

// The atoms of one type among the children of [lo, hi) in memory, in order; a walk that ends
// malformed or overrunning keeps what it found before.
std::vector<Mp4Atom> findMp4Atoms(ByteSpan bytes, std::uint64_t lo, std::uint64_t hi, std::string_view type,
                                  const Mp4Rules& rules = {});

}
