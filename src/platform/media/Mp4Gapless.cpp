#include "platform/media/Mp4Gapless.h"

#include "bytes/Mp4Atoms.h"
#include "platform/Log.h"
#include "platform/media/Mp4Metadata.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace folvia::platform {

namespace {

using bytes::Bytes;
using bytes::Mp4Atom;
using bytes::ReadFile;

constexpr std::string_view smpbIdentifier = "itlk/com.apple.iTunes.iTunSMPB";

// The first child of `parent` of a type, if any.
std::optional<Mp4Atom> child(const ReadFile& file, const Mp4Atom& parent, std::string_view type)
{
    std::optional<Mp4Atom> found;
    bytes::walkMp4Atoms(file, parent.bodyStart(), parent.endWithin(file.length()), [&](const Mp4Atom& a) {
        if (a.type == type)
            found = a;
        return !found;
    });
    return found;
}

// The body of a small atom (a header atom or an edit list), at most 4 KiB of it.
Bytes body(const ReadFile& file, const Mp4Atom& atom)
{
    std::uint64_t end = atom.endWithin(file.length());
    if (atom.bodyStart() >= end)
        return {};
    return file.read(atom.bodyStart(), std::size_t(std::min<std::uint64_t>(end - atom.bodyStart(), 4096)));
}

// A version 0 or 1 header's time scale and duration (mvhd, mdhd): version and flags, creation
// and modification times, then the two values.
std::optional<std::pair<std::uint32_t, std::uint64_t>> scaleAndDuration(const Bytes& b)
{
    if (b.empty())
        return std::nullopt;
    if (b[0] == 1) {
        auto scale = bytes::be32(b, 20);
        auto duration = bytes::be64(b, 24);
        if (scale && duration)
            return std::pair{*scale, *duration};
    } else {
        auto scale = bytes::be32(b, 12);
        auto duration = bytes::be32(b, 16);
        if (scale && duration)
            return std::pair{*scale, std::uint64_t(*duration)};
    }
    return std::nullopt;
}

// Edit list facts of the sound track: whether it has edits, and the exact frame count of a
// single edit that agrees with the media's duration.
void readEdits(const ReadFile& file, const Mp4Atom& moov, Mp4Gapless& out)
{
    std::optional<Mp4Atom> mvhd = child(file, moov, "mvhd");
    auto movie = mvhd ? scaleAndDuration(body(file, *mvhd)) : std::nullopt;
    bytes::walkMp4Atoms(file, moov.bodyStart(), moov.endWithin(file.length()), [&](const Mp4Atom& trak) {
        if (trak.type != "trak")
            return true;
        std::optional<Mp4Atom> mdia = child(file, trak, "mdia");
        std::optional<Mp4Atom> hdlr = mdia ? child(file, *mdia, "hdlr") : std::nullopt;
        if (!hdlr || !bytes::hasAt(body(file, *hdlr), 8, "soun"))
            return true;
        std::optional<Mp4Atom> edts = child(file, trak, "edts");
        std::optional<Mp4Atom> elst = edts ? child(file, *edts, "elst") : std::nullopt;
        if (!elst)
            return false;
        Bytes list = body(file, *elst);
        if (list.size() < 8)
            return false;
        auto count = bytes::be32(list, 4);
        out.hasEditList = count && *count > 0;
        std::optional<Mp4Atom> mdhd = mdia ? child(file, *mdia, "mdhd") : std::nullopt;
        auto media = mdhd ? scaleAndDuration(body(file, *mdhd)) : std::nullopt;
        if (!count || *count != 1 || !movie || !media || movie->first == 0 || media->first == 0)
            return false;
        // One entry: segment duration (movie scale) and media time (media scale).
        const bool wide = list[0] == 1;
        auto segment = wide ? bytes::be64(list, 8) : std::optional<std::uint64_t>(bytes::be32(list, 8));
        auto start = wide ? bytes::be64(list, 16) : std::optional<std::uint64_t>(bytes::be32(list, 12));
        if (!segment || !start || *start > media->second)
            return false;
        const double stated = double(*segment) * media->first / movie->first;
        const auto exact = int64_t(media->second - *start);
        // The media's own count is exact when it lies within one movie tick of the edit.
        if (exact > 0 && std::abs(double(exact) - stated) <= double(media->first) / movie->first + 1) {
            out.editFrames = exact;
            out.editStart = int64_t(*start);
        }
        return false;
    });
}

}

std::optional<Mp4Gapless> parseITunSMPB(std::string_view text)
{
    std::vector<int64_t> words;
    size_t at = 0;
    while (words.size() < 4) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (at >= text.size())
            return std::nullopt;
        uint64_t value = 0;
        auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value, 16);
        if (error != std::errc() || value > uint64_t(INT64_MAX) || (end < text.data() + text.size() && *end != ' '))
            return std::nullopt;
        words.push_back(int64_t(value));
        at = size_t(end - text.data());
    }
    if (words[3] == 0)
        return std::nullopt;
    Mp4Gapless gapless;
    gapless.priming = words[1];
    gapless.padding = words[2];
    gapless.frames = words[3];
    return gapless;
}

std::optional<Mp4Gapless> readMp4Gapless(const std::filesystem::path& path)
{
    std::optional<ReadFile> file = ReadFile::tryOpen(path);
    if (!file)
        return std::nullopt;
    return readMp4Gapless(*file, path);
}

std::optional<Mp4Gapless> readMp4Gapless(const ReadFile& opened, const std::filesystem::path& path)
{
    const ReadFile* file = &opened;
    try {
        std::optional<Mp4Atom> moov;
        bytes::walkMp4Atoms(*file, 0, file->length(), [&](const Mp4Atom& a) {
            if (a.type == "moov")
                moov = a;
            return !moov;
        });
        if (!moov)
            return std::nullopt;
        Mp4Gapless gapless;
        const std::vector<MetadataItem> items = readMp4Metadata(*file);
        for (const MetadataItem* item : itemsWithIdentifier(items, smpbIdentifier)) {
            if (!item->stringValue)
                continue;
            if (auto smpb = parseITunSMPB(*item->stringValue)) {
                gapless = *smpb;
                break;
            }
        }
        readEdits(*file, *moov, gapless);
        if (gapless.frames == 0 && !gapless.editFrames)
            return std::nullopt;
        return gapless;
    } catch (const std::exception&) {
        logQuietFailure(lcPlatform(), "Couldn't read the gapless facts of " + path.string() + "; FFmpeg's own view of it holds");
        // A file that cannot be read here is left to FFmpeg's own view of it.
    }
    return std::nullopt;
}

}
