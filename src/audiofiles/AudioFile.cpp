/*
 * Sorts audio files by name and content, and tells whether an MP4 is copy-protected. Content is
 * judged from 12 bytes at the start, or from the 12 after a leading ID3 tag, and the resulting
 * extension feeds both the check for a misnamed file and the choice of demuxer. The protection
 * check walks the top-level atoms to "moov", loads its body and descends through the tracks to
 * their sample descriptions. For both questions the overload taking a path opens the file and
 * hands on to the one taking an open file, which logs an exception and gives the negative answer.
 */
#include "audiofiles/AudioFile.h"

#include "bytes/Bytes.h"
#include "bytes/Mp4Atoms.h"
#include "bytes/ReadFile.h"
#include "platform/Log.h"

#include <algorithm>

namespace folvia {

using namespace bytes;

namespace {

// The largest index examined for protection, header included.
constexpr std::uint64_t maxIndexSize = 0x3FFFFFF;

std::optional<std::string> sniffHead(const ReadFile& file)
{
    Bytes head = file.read(0, 12);
    if (head.size() < 4)
        return std::nullopt;
    // The bytes after the tag decide, since a tag can precede formats other than MP3. Each size
    // byte carries 7 bits: 00 00 02 01 is 2 × 128 + 1 = 257, so with the 10-byte header 267 bytes
    // are skipped, or 277 when flag 0x10 announces a footer.
    if (head.size() >= 10 && hasAt(head, 0, "ID3")) {
        // Only the first tag is skipped, and stray top bits in its size are dropped.
        std::uint64_t skip = 10 + *syncsafe32Masked(head, 6) + ((head[5] & 0x10) ? 10 : 0);
        head = file.read(skip, 12);
        if (head.size() < 4)
            return std::nullopt;
    }
    if (hasAt(head, 0, "fLaC"))
        return "flac";
    if (head.size() >= 8 && hasAt(head, 4, "ftyp"))
        return "m4a";
    if (hasAt(head, 0, "RIFF") && hasAt(head, 8, "WAVE"))
        return "wav";
    if (hasAt(head, 0, "FORM") && (hasAt(head, 8, "AIFF") || hasAt(head, 8, "AIFC")))
        return "aiff";
    if (hasAt(head, 0, "caff"))
        return "caf";
    // This must come before the MP3 test, which would accept the same bytes. The mask ignores the
    // version bit and the checksum bit but requires both layer bits to be 0: F1 & F6 = F0 is AAC,
    // while FB & F6 = F2 falls through to MP3.
    if (head[0] == 0xFF && (head[1] & 0xF6) == 0xF0)
        return "aac";
    if (head[0] == 0xFF && head[1] >= 0xE0)
        return "mp3";
    return std::nullopt;
}

bool fits(const std::string& sniffed, const std::string& ext)
{
    // One container goes by several extensions, so a sniffed "m4a" does not make an .m4b or .mp4
    // misnamed.
    if (sniffed == "m4a")
        return ext == "m4a" || ext == "mp4" || ext == "m4b" || ext == "m4p";
    if (sniffed == "aiff")
        return ext == "aif" || ext == "aiff" || ext == "aifc";
    return ext == sniffed;
}

// Bodies of the atoms on the path below `body`, through every matching atom at each level.
// Inside the index neither 64-bit nor size-0 atoms are followed.
void collectPath(ByteSpan index, const Mp4Atom& parent, const std::vector<std::string_view>& path, std::size_t depth,
                 std::vector<Mp4Atom>& out)
{
    if (depth == path.size()) {
        out.push_back(parent);
        return;
    }
    Mp4Rules strict{.sizeZeroRunsToEnd = false, .wideSizes = false};
    for (const Mp4Atom& child : findMp4Atoms(index, parent.bodyStart(), parent.end(), path[depth], strict))
        collectPath(index, child, path, depth + 1, out);
}

bool protectedIndex(ByteSpan index)
{
    // `index` is the body of "moov" without its header, so this stand-alone root starts at 0 with
    // a header of 0, and the offsets found below it count from the start of `index`.
    Mp4Atom root{.type = "moov", .offset = 0, .size = index.size(), .header = 0};
    std::vector<Mp4Atom> descriptions;
    collectPath(index, root, {"trak", "mdia", "minf", "stbl", "stsd"}, 0, descriptions);
    for (const Mp4Atom& stsd : descriptions) {
        ByteSpan body = mp4Body(index, stsd);
        // The body opens with 4 bytes of version and flags and a 4-byte entry count; the first
        // entry follows with its 4-byte size, which puts its type at 12 to 15. A shorter body has
        // no entry to judge, and the next track is tried.
        if (body.size() < 16)
            continue;
        std::string type = fourCC(body, 12);
        if (type == "drms" || type == "drmi" || type == "enca")
            return true;
    }
    return false;
}

}

const std::set<std::string>& AudioFile::extensions()
{
    static const std::set<std::string> set = {"mp3", "m4a", "aac", "flac", "wav", "aif", "aiff", "caf"};
    return set;
}

std::string AudioFile::lowerExtension(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    // Taking each byte as unsigned keeps tolower within its valid range, and bytes from 0x80 up
    // pass unchanged, so UTF-8 names stay intact.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        return c < 0x80 ? char(std::tolower(c)) : char(c);
    });
    return ext;
}

bool AudioFile::isAccepted(const std::filesystem::path& path)
{
    return extensions().count(lowerExtension(path)) > 0;
}

std::optional<std::string> AudioFile::sniffedExtension(const std::filesystem::path& path)
{
    auto file = ReadFile::tryOpen(path);
    return file ? sniffedExtension(*file, path) : std::nullopt;
}

std::optional<std::string> AudioFile::sniffedExtension(const ReadFile& file, const std::filesystem::path& path)
{
    try {
        return sniffHead(file);
    } catch (...) {
        logQuietFailure(lcAudioFiles(), "Couldn't read the first bytes of " + path.string());
        return std::nullopt;
    }
}

std::optional<std::string> AudioFile::misnamed(const std::filesystem::path& path)
{
    return misnamed(path, sniffedExtension(path));
}

std::optional<std::string> AudioFile::misnamed(const std::filesystem::path& path, const std::optional<std::string>& sniffed)
{
    if (!sniffed || fits(*sniffed, lowerExtension(path)))
        return std::nullopt;
    return sniffed;
}

std::string AudioFile::demuxerFor(const std::optional<std::string>& sniffed)
{
    // An absent `sniffed` equals no string, so it falls through to the empty result without being
    // dereferenced.
    if (sniffed == "mp3" || sniffed == "flac")
        return *sniffed;
    if (sniffed == "m4a")
        return "mov";
    return {};
}

bool AudioFile::isProtected(const std::filesystem::path& path)
{
    auto file = ReadFile::tryOpen(path);
    return file && isProtected(*file, path);
}

bool AudioFile::isProtected(const ReadFile& file, const std::filesystem::path& path)
{
    try {
        // The top level is walked without a bound of its own: the first malformed atom, or
        // one of size 0, ends the search.
        std::uint64_t at = 0;
        for (;;) {
            Bytes head = file.read(at, 16);
            Mp4Atom atom;
            Mp4Rules rules{.sizeZeroRunsToEnd = false, .wideSizes = true};
            if (head.size() < 8 || !parseMp4Header(head, at, UINT64_MAX, rules, atom))
                return false;
            if (atom.type != "moov") {
                // A 64-bit size could wrap `at` around to an earlier offset and repeat the walk,
                // so the sum is checked before it is made.
                if (atom.size > UINT64_MAX - at)
                    return false;
                at += atom.size;
                continue;
            }
            // The size comes from the file, so it is bounded before that much memory is requested
            // for the body.
            if (atom.size > maxIndexSize)
                return false;
            Bytes body = file.read(atom.bodyStart(), std::size_t(atom.size - atom.header));
            return protectedIndex(body);
        }
    } catch (...) {
        logQuietFailure(lcAudioFiles(), "Couldn't look for protection in " + path.string());
        return false;
    }
}

}
