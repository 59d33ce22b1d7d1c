/*
 * Steps through the sibling atoms of one level, with a single loop for files and memory. Each
 * walkMp4Atoms overload clips the range to its source and supplies a fetch of at most 16 header
 * bytes; walk parses them, calls the visitor and moves on by the atom's size. Bodies are skipped,
 * so going into a child level takes another walk over its range.
 */
#include "bytes/Mp4Atoms.h"

#include <algorithm>

namespace folvia::bytes {

bool parseMp4Header(ByteSpan head, std::uint64_t offset, std::uint64_t rangeEnd, const Mp4Rules& rules,
                    Mp4Atom& atom)
{
    auto size32 = be32(head, 0);
    // Ruling out an offset past the end here keeps the subtractions below from wrapping.
    if (!size32 || head.size() < 8 || offset > rangeEnd)
        return false;
    atom = Mp4Atom{};
    atom.type = fourCC(head, 4);
    atom.offset = offset;
    if (*size32 == 0) {
        if (!rules.sizeZeroRunsToEnd || rangeEnd - offset < 8)
            return false;
        atom.size = rangeEnd - offset;
        atom.toEnd = true;
        atom.header = 8;
    } else if (*size32 == 1) {
        auto size64 = be64(head, 8);
        // A wide size below 16 would not even cover its own header.
        if (!rules.wideSizes || !size64 || *size64 < 16)
            return false;
        atom.size = *size64;
        atom.header = 16;
    } else if (*size32 < 8) {
        return false;
    } else {
        atom.size = *size32;
        atom.header = 8;
    }
    return true;
}

namespace {
template <typename Fetch>
Mp4WalkEnd walk(Fetch fetch, std::uint64_t lo, std::uint64_t hi, const Mp4Visitor& visit, const Mp4Rules& rules)
{
    std::uint64_t at = lo;
    while (at <= hi && hi - at >= 8) {
        Bytes head = fetch(at);
        Mp4Atom atom;
        if (head.size() < 8 || !parseMp4Header(head, at, hi, rules, atom))
            return Mp4WalkEnd::malformed;
        // Compared by subtraction so a huge size cannot wrap: at 100 with hi 150, a size of 60
        // exceeds the 50 left.
        bool overruns = atom.size > hi - at;
        if (!visit(atom))
            return Mp4WalkEnd::stopped;
        if (overruns)
            return Mp4WalkEnd::overran;
        // The parser accepts no size under 8 and overruns have returned, so this moves forward
        // without passing hi.
        at += atom.size;
    }
    return Mp4WalkEnd::complete;
}
}

Mp4WalkEnd walkMp4Atoms(const ReadFile& file, std::uint64_t lo, std::uint64_t hi, const Mp4Visitor& visit,
                        const Mp4Rules& rules)
{
    hi = std::min(hi, file.length());
    return walk([&](std::uint64_t at) { return file.read(at, 16); }, lo, hi, visit, rules);
}

Mp4WalkEnd walkMp4Atoms(ByteSpan bytes, std::uint64_t lo, std::uint64_t hi, const Mp4Visitor& visit,
                        const Mp4Rules& rules)
{
    hi = std::min<std::uint64_t>(hi, bytes.size());
    auto fetch = [&](std::uint64_t at) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(16, bytes.size() - at));
        return Bytes(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
    };
    return walk(fetch, lo, hi, visit, rules);
}

ByteSpan mp4Body(ByteSpan bytes, const Mp4Atom& atom)
{
    std::uint64_t end = atom.endWithin(bytes.size());
    if (atom.bodyStart() >= end)
        return {};
    return bytes.subspan(std::size_t(atom.bodyStart()), std::size_t(end - atom.bodyStart()));
}

std::vector<Mp4Atom> findMp4Atoms(ByteSpan bytes, std::uint64_t lo, std::uint64_t hi, std::string_view type,
                                  const Mp4Rules& rules)
{
    std::vector<Mp4Atom> found;
    walkMp4Atoms(
        bytes, lo, hi,
        [&](const Mp4Atom& a) {
            // The walk also visits an overrunning atom, which is dropped here; hi is clipped again
            // because the lambda sees the caller's value.
            if (a.type == type && a.fitsIn(std::min<std::uint64_t>(hi, bytes.size())))
                found.push_back(a);
            return true;
        },
        rules);
    return found;
}

}
