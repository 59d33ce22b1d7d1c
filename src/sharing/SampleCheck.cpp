/*
 * Reads the sample tables of an MP4 file into offset and size pairs for each track, and compares
 * two files by the bytes those pairs point at. The index atom is loaded whole into memory and its
 * nested atoms are followed down to each track's tables, while the media bytes stay on disk until
 * the comparison. A table that is absent, too short or inconsistent ends the work with the same
 * exception, so a returned list is complete.
 */
#include "sharing/SampleCheck.h"

#include "audiofiles/FastStart.h"
#include "bytes/Mp4Atoms.h"
#include "bytes/ReadFile.h"

#include <algorithm>
#include <cstring>

namespace folvia::SampleCheck {

namespace {

using bytes::ByteSpan;
using bytes::Mp4Atom;

// Caps what is loaded into memory for the index at 64 MiB; a larger one counts as unreadable.
constexpr uint64_t largestIndex = 64 * 1024 * 1024;

[[noreturn]] void unreadable()
{
    throw FastStart::Failure::unreadable();
}

// Takes the first match when a parent holds several atoms of the type. Absence is left to the
// caller to judge.
std::optional<Mp4Atom> child(ByteSpan index, const Mp4Atom& parent, std::string_view type)
{
    auto found = bytes::findMp4Atoms(index, parent.bodyStart(), parent.endWithin(index.size()), type);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

// The body of a full atom (version and flags skipped) as a cursor-free span.
ByteSpan fullBody(ByteSpan index, const Mp4Atom& atom)
{
    ByteSpan body = bytes::mp4Body(index, atom);
    if (body.size() < 4)
        unreadable();
    return body.subspan(4);
}

// Turns a read that yields no value into the exception, so callers can use the number directly.
uint32_t be32At(ByteSpan b, size_t at)
{
    auto v = bytes::be32(b, at);
    if (!v)
        unreadable();
    return *v;
}

uint64_t be64At(ByteSpan b, size_t at)
{
    auto v = bytes::be64(b, at);
    if (!v)
        unreadable();
    return *v;
}

std::vector<Sample> trackSamples(ByteSpan index, const Mp4Atom& stbl, uint64_t fileLength)
{
    auto stsz = child(index, stbl, "stsz");
    auto stsc = child(index, stbl, "stsc");
    auto stco = child(index, stbl, "stco");
    auto co64 = child(index, stbl, "co64");
    if (!stsz || !stsc || (!stco && !co64))
        unreadable();

    ByteSpan sizes = fullBody(index, *stsz);
    const uint32_t fixedSize = be32At(sizes, 0);
    const uint32_t sampleCount = be32At(sizes, 4);
    // A nonzero fixed size applies to every sample and needs no table. Otherwise the count must
    // fit in the 4-byte entries after the two leading fields; the reads above ensure that
    // subtracting 8 can't wrap.
    if (fixedSize == 0 && sampleCount > (sizes.size() - 8) / 4)
        unreadable();

    ByteSpan offsetsBody = fullBody(index, stco ? *stco : *co64);
    const size_t width = stco ? 4 : 8;
    const uint32_t chunkCount = be32At(offsetsBody, 0);
    if (chunkCount > (offsetsBody.size() - 4) / width)
        unreadable();

    ByteSpan runs = fullBody(index, *stsc);
    const uint32_t runCount = be32At(runs, 0);
    if (runCount > (runs.size() - 4) / 12)
        unreadable();

    std::vector<Sample> out;
    out.reserve(sampleCount);
    uint32_t sample = 0;
    for (uint32_t run = 0; run < runCount && sample < sampleCount; ++run) {
        const uint32_t firstChunk = be32At(runs, 4 + run * 12);
        const uint32_t perChunk = be32At(runs, 8 + run * 12);
        // A run lasts until the next run's first chunk, and the last one through the final chunk.
        // With 5 chunks and runs (first 1, 3 samples) and (first 4, 2 samples), chunks 1 to 3 give
        // 9 samples and chunks 4 and 5 give 4, 13 in all.
        const uint32_t nextFirst = run + 1 < runCount ? be32At(runs, 4 + (run + 1) * 12) : chunkCount + 1;
        if (firstChunk == 0 || nextFirst < firstChunk || nextFirst > chunkCount + 1)
            unreadable();
        for (uint32_t chunk = firstChunk; chunk < nextFirst && sample < sampleCount; ++chunk) {
            // Chunk numbers start at 1, so chunk 1's offset sits right after the 4-byte count.
            uint64_t at = width == 4 ? be32At(offsetsBody, 4 + (chunk - 1) * 4) : be64At(offsetsBody, 4 + (chunk - 1) * 8);
            for (uint32_t k = 0; k < perChunk && sample < sampleCount; ++k, ++sample) {
                const uint64_t size = fixedSize ? fixedSize : be32At(sizes, 8 + size_t(sample) * 4);
                // Subtracting avoids the overflow that at + size could have: in a 100-byte file, a
                // 20-byte sample at 90 fails because only 10 bytes remain.
                if (at > fileLength || size > fileLength - at)
                    unreadable();
                out.push_back({at, size});
                at += size;
            }
        }
    }
    // Chunks that run out before the declared count would leave samples without a position.
    if (sample != sampleCount)
        unreadable();
    return out;
}

std::vector<std::vector<Sample>> samplesOf(const bytes::ReadFile& file)
{
    std::optional<Mp4Atom> moov;
    auto end = bytes::walkMp4Atoms(file, 0, file.length(), [&](const Mp4Atom& a) {
        if (a.type == "moov")
            moov = a;
        // Stops the walk at the first match, which is why a stopped walk is accepted below.
        return !moov;
    });
    if (!moov || (end != bytes::Mp4WalkEnd::complete && end != bytes::Mp4WalkEnd::stopped) || moov->size > largestIndex
        || !moov->fitsIn(file.length()))
        unreadable();
    const bytes::Bytes index = file.read(moov->offset, size_t(moov->size));
    const ByteSpan view(index.data(), index.size());
    // The buffer starts at the index atom, so its offset becomes 0 here. Chunk offsets still count
    // from the start of the file and are checked against the file's length.
    const Mp4Atom root{"moov", 0, index.size(), moov->header, false};

    std::vector<std::vector<Sample>> tracks;
    for (const Mp4Atom& trak : bytes::findMp4Atoms(view, root.bodyStart(), index.size(), "trak")) {
        auto mdia = child(view, trak, "mdia");
        auto minf = mdia ? child(view, *mdia, "minf") : std::nullopt;
        auto stbl = minf ? child(view, *minf, "stbl") : std::nullopt;
        if (!stbl)
            unreadable();
        tracks.push_back(trackSamples(view, *stbl, file.length()));
    }
    if (tracks.empty())
        unreadable();
    return tracks;
}

}

std::vector<std::vector<Sample>> samples(const std::filesystem::path& file)
{
    return samplesOf(bytes::ReadFile::open(file));
}

bool sameSamples(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const bytes::ReadFile first = bytes::ReadFile::open(a);
    const bytes::ReadFile second = bytes::ReadFile::open(b);
    const auto left = samplesOf(first);
    const auto right = samplesOf(second);
    if (left.size() != right.size())
        return false;
    constexpr size_t piece = 1 << 20;
    for (size_t t = 0; t < left.size(); ++t) {
        if (left[t].size() != right[t].size())
            return false;
        for (size_t s = 0; s < left[t].size(); ++s) {
            const Sample& x = left[t][s];
            const Sample& y = right[t][s];
            // Offsets may differ, since a rewrite can move the media data; only sizes and bytes
            // must agree.
            if (x.size != y.size)
                return false;
            // Compares at most 1 MiB at a time to bound memory: a 2.5 MiB sample takes two full
            // pieces and one of half a MiB.
            for (uint64_t done = 0; done < x.size; done += piece) {
                const size_t count = size_t(std::min<uint64_t>(piece, x.size - done));
                const bytes::Bytes p = first.read(x.offset + done, count);
                const bytes::Bytes q = second.read(y.offset + done, count);
                if (p.size() != count || q.size() != count || std::memcmp(p.data(), q.data(), count) != 0)
                    return false;
            }
        }
    }
    return true;
}

}
