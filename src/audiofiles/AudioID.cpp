/*
 * Computes the MD5 of a song's audio payload and of its whole file. The payload is found first: a
 * leading ID3v2 tag is passed, the bytes after it pick the container, and a walk specific to that
 * container yields one or more ranges, with everything after the tag as the usual fallback. Those
 * ranges are then fed in order into a single digest, as if they were joined. Files up to one chunk
 * are hashed from memory, while larger ones are read by two threads sharing one descriptor.
 */
#include "audiofiles/AudioID.h"

#include "bytes/Bytes.h"
#include "bytes/Mp4Atoms.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace folvia {

using namespace bytes;

namespace {

// Both the largest read buffer and the limit up to which identify() loads the whole file at once.
constexpr std::size_t chunkSize = 1 << 20;

// Positioned probes over the file, all clipped to the length measured at the start.
class Probe {
public:
    explicit Probe(const ReadFile& file) : file_(file), end_(file.length()) {}

    std::uint64_t end() const { return end_; }
    // A start at or past the end gives no bytes, which the walks below recognise by the short
    // size.
    Bytes bytes(std::uint64_t at, std::size_t count) const { return at >= end_ ? Bytes{} : file_.read(at, count); }

    // Past every ID3v2 tag starting at `p`. A size byte with its top bit set is not a tag.
    std::uint64_t id3v2End(std::uint64_t p) const
    {
        for (;;) {
            Bytes h = bytes(p, 10);
            if (h.size() < 10 || !hasAt(h, 0, "ID3"))
                return p;
            // A rejected size leaves `p` on the tag, so those bytes count as payload. Skipping
            // them would change the range and with it the audio ID.
            auto size = syncsafe32(h, 6);
            if (!size)
                return p;
            std::uint64_t tagEnd = p + 10 + *size + ((h[5] & 0x10) ? 10 : 0);
            // A tag claiming more than the file holds moves to the end, where the next probe comes
            // back empty and ends the loop. An accepted tag is at least 10 bytes long, so the loop
            // always advances.
            p = std::min(tagEnd, end_);
        }
    }

    // `p` is the first metadata block header, just after the "fLaC" marker. Each header is a byte
    // with the last-block flag on top and a 24-bit length: a single 34-byte block at 4 puts the
    // frames at 4 + 4 + 34 = 42.
    std::optional<AudioID::Range> flacFrames(std::uint64_t p) const
    {
        for (;;) {
            if (p > end_ || end_ - p < 4)
                return std::nullopt;
            Bytes h = bytes(p, 4);
            if (h.size() < 4)
                return std::nullopt;
            std::uint64_t next = p + 4 + *be24(h, 1);
            if (!(h[0] & 0x80)) {
                p = next;
                continue;
            }
            // A last block running past the end leaves no frames to find, and payloadRanges()
            // falls back to the whole range.
            if (next > end_)
                return std::nullopt;
            return AudioID::Range{next, end_};
        }
    }

    // RIFF (little-endian sizes) and FORM (big-endian) chunk walk for the sample chunk.
    std::optional<AudioID::Range> chunkBody(std::uint64_t g, std::string_view id, bool bigEndian) const
    {
        for (;;) {
            if (g > end_ || end_ - g < 8)
                return std::nullopt;
            Bytes h = bytes(g, 8);
            if (h.size() < 8)
                return std::nullopt;
            std::uint64_t size = bigEndian ? *be32(h, 4) : *le32(h, 4);
            // The body is cut at the end of the file, so a size that overstates the data still
            // gives a usable range.
            if (hasAt(h, 0, id))
                return AudioID::Range{g + 8, std::min(g + 8 + size, end_)};
            // Chunks are padded to an even length and the pad byte is not in the size: a size of 5
            // moves on by 8 + 5 + 1 = 14. Without it the walk would read the following headers one
            // byte off.
            g += 8 + size + (size & 1);
        }
    }

    std::vector<AudioID::Range> mdatBodies(std::uint64_t lo) const
    {
        std::vector<AudioID::Range> found;
        walkMp4Atoms(file_, lo, end_, [&](const Mp4Atom& a) {
            if (a.type == "mdat") {
                // The end is clipped first and the start then clipped to it, so a truncated atom
                // gives an empty range at worst, never an inverted one.
                std::uint64_t bodyEnd = a.endWithin(end_);
                std::uint64_t bodyStart = std::min(a.bodyStart(), bodyEnd);
                found.push_back({bodyStart, bodyEnd});
            }
            return true;
        });
        return found;
    }

    // Returns the position after a first MP3 frame that holds encoder information instead of
    // sound, or `s` unchanged when the frame is not recognised as one.
    std::uint64_t skipInfoFrame(std::uint64_t s) const
    {
        Bytes f = bytes(s, 64);
        if (f.size() < 64 || f[0] != 0xFF || f[1] < 0xE0)
            return s;
        int version = (f[1] >> 3) & 3;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
        int layer = (f[1] >> 1) & 3;
        int bitrateIndex = f[2] >> 4;
        int rateIndex = (f[2] >> 2) & 3;
        // Layer value 1 means Layer III. Index 15 and rate index 3 lie outside the tables below,
        // and bit rate index 0 names no rate from which a length could be computed.
        if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            return s;
        static constexpr std::array<int, 3> rates = {44100, 48000, 32000};
        static constexpr std::array<int, 15> mpeg1 = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
        static constexpr std::array<int, 15> mpeg2 = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
        int rate = rates[std::size_t(rateIndex)] / (version == 3 ? 1 : version == 2 ? 2
                                                                                    : 4);
        int bitrate = (version == 3 ? mpeg1 : mpeg2)[std::size_t(bitrateIndex)];
        // The integer division drops the fraction before the padding bit is added: MPEG-1 at 128
        // kbit/s and 44100 Hz gives 144000 × 128 / 44100 = 417, or 418 with padding.
        std::uint64_t length = std::uint64_t((version == 3 ? 144000 : 72000) * std::int64_t(bitrate) / rate) + ((f[2] >> 1) & 1);
        // The marker's place varies with version and channel mode, so each offset after the 4-byte
        // header is tried. The last, 60, is where a 4-byte marker still fits in the 64 bytes read.
        for (std::size_t i = 4; i <= 60; ++i)
            for (std::string_view tag : {"Xing", "Info", "VBRI"})
                if (hasAt(f, i, tag))
                    return std::min(s + length, end_);
        return s;
    }

    // Where trailing ID3v1 and APE tags begin, removing them in any order and number.
    std::uint64_t mp3TrailerStart(std::uint64_t a) const
    {
        if (a >= end_)
            return end_;
        std::uint64_t n = end_;
        bool found = true;
        // Removing one tag can expose another, so passes repeat until one removes nothing. Each
        // removal takes at least 32 bytes and is checked against the room left above `a`, so `n`
        // falls steadily and never drops below `a`.
        while (found && a < n) {
            found = false;
            std::uint64_t before = n;
            if (n - a >= 128 && hasAt(bytes(n - 128, 3), 0, "TAG")) {
                n -= 128;
                found = true;
            }
            if (n - a >= 32) {
                Bytes footer = bytes(n - 32, 32);
                if (footer.size() == 32 && hasAt(footer, 0, "APETAGEX")) {
                    // The stored size counts the items and the footer but not the header, whose
                    // presence is the top flag bit. A size of 200 with a header therefore takes
                    // off 232 bytes.
                    std::uint64_t total = std::uint64_t(*le32(footer, 12)) + ((footer[23] & 0x80) ? 32 : 0);
                    // A size that does not even cover its own footer is no APE tag: following it
                    // would cut into the footer, or with 0 never move at all.
                    if (total >= 32 && n - a >= total) {
                        n -= total;
                        found = true;
                    }
                }
            }
            if (n == before)
                break;
        }
        return n;
    }

private:
    // Held by reference, so the file must outlive the probe.
    const ReadFile& file_;
    std::uint64_t end_;
};

struct DigestDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

Digest startMD5()
{
    Digest d(EVP_MD_CTX_new());
    if (!d || EVP_DigestInit_ex(d.get(), EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    return d;
}

void feed(const Digest& d, const std::uint8_t* bytes, std::size_t count)
{
    // An empty piece is skipped, so a null pointer with a count of 0 never reaches the digest.
    if (count && EVP_DigestUpdate(d.get(), bytes, count) != 1)
        throw std::runtime_error("MD5 update failed");
}

std::string finish(const Digest& d)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(d.get(), out, &length) != 1)
        throw std::runtime_error("MD5 finish failed");
    return AudioID::hex(out, length);
}

// Reads [from, to) of the file in pieces of up to 1 MiB (to the real end of the file when `to`
// is UINT64_MAX) and feeds them to `digest`. Stops early only at the end of the file.
void digestSpan(const ReadFile& file, const std::filesystem::path& path, std::uint64_t from, std::uint64_t to,
                const Digest& digest, std::vector<std::uint8_t>& buffer)
{
    std::uint64_t position = from;
    while (position < to) {
        std::size_t want = std::size_t(std::min<std::uint64_t>(buffer.size(), to - position));
        // pread takes its own position and leaves the descriptor's offset alone, which lets both
        // threads of identify() read through the same descriptor. It may return less than asked,
        // so the position moves by what arrived.
        ssize_t n = ::pread(file.descriptor(), buffer.data(), want, off_t(position));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because building the message could overwrite errno.
            int saved = errno;
            throw std::system_error(saved, std::generic_category(), "cannot read " + path.string());
        }
        if (n == 0)
            return;
        feed(digest, buffer.data(), std::size_t(n));
        position += std::uint64_t(n);
    }
}

std::string digestWholeFile(const ReadFile& file, const std::filesystem::path& path, std::size_t pieceSize)
{
    Digest digest = startMD5();
    std::vector<std::uint8_t> buffer(pieceSize);
    digestSpan(file, path, 0, UINT64_MAX, digest, buffer);
    return finish(digest);
}

}

std::string AudioID::hex(const unsigned char* digest, std::size_t length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 15]);
    }
    return out;
}

std::vector<AudioID::Range> AudioID::payloadRanges(const ReadFile& file)
{
    Probe probe(file);
    const std::uint64_t end = probe.end();
    const std::uint64_t start = probe.id3v2End(0);
    // The fallback still leaves out a leading ID3v2 tag, so editing that tag does not alter the
    // audio ID even when the container cannot be walked.
    const std::vector<Range> whole = {{start, end}};
    Bytes head = probe.bytes(start, 12);

    if (hasAt(head, 0, "fLaC")) {
        auto frames = probe.flacFrames(start + 4);
        return frames ? std::vector<Range>{*frames} : whole;
    }
    if (head.size() == 12) {
        if (hasAt(head, 0, "RIFF") && hasAt(head, 8, "WAVE")) {
            auto data = probe.chunkBody(start + 12, "data", false);
            return data ? std::vector<Range>{*data} : whole;
        }
        if (hasAt(head, 0, "FORM") && (hasAt(head, 8, "AIFF") || hasAt(head, 8, "AIFC"))) {
            auto data = probe.chunkBody(start + 12, "SSND", true);
            return data ? std::vector<Range>{*data} : whole;
        }
    }
    if (head.size() >= 8 && hasAt(head, 4, "ftyp")) {
        auto bodies = probe.mdatBodies(start);
        return bodies.empty() ? whole : bodies;
    }
    // After a leading tag, content that matched nothing above is treated as MPEG audio even
    // without a sync pattern. Otherwise the sync bytes are required, and an ADTS AAC stream passes
    // this test too.
    bool mpeg = start != 0 || (head.size() >= 2 && head[0] == 0xFF && head[1] >= 0xE0);
    if (!mpeg)
        return whole;
    std::uint64_t s = probe.skipInfoFrame(start);
    // The search is bounded below by `s`, so no trailer can reach back into the frame just
    // skipped.
    std::uint64_t t = probe.mp3TrailerStart(s);
    return {{s, std::max(s, t)}};
}

std::string AudioID::fileMD5(const std::filesystem::path& path)
{
    const ReadFile file = ReadFile::open(path);
    return digestWholeFile(file, path, std::size_t(std::clamp<std::uint64_t>(file.length(), 4096, chunkSize)));
}

AudioIdentity AudioID::identify(const std::filesystem::path& path)
{
    return identify(ReadFile::open(path), path);
}

AudioIdentity AudioID::identify(const ReadFile& file, const std::filesystem::path& path)
{
    const std::vector<Range> ranges = payloadRanges(file);
    // The lower bound keeps the buffer from being empty, as a read of 0 bytes would look like the
    // end of the file.
    const std::size_t pieceSize = std::size_t(std::clamp<std::uint64_t>(file.length(), 4096, chunkSize));

    // A file of one piece is read once, and both digests are made from memory.
    if (file.length() <= chunkSize) {
        std::vector<std::uint8_t> bytes(std::size_t(file.length()));
        bytes.resize(file.readInto(0, bytes));
        Digest whole = startMD5();
        feed(whole, bytes.data(), bytes.size());
        Digest audio = startMD5();
        for (const Range& r : ranges) {
            // The ranges rest on the length measured earlier, so they are clipped to what was
            // actually read before being used as offsets into memory.
            const std::uint64_t end = std::min<std::uint64_t>(r.end, bytes.size());
            if (r.start < end)
                feed(audio, bytes.data() + r.start, std::size_t(end - r.start));
        }
        std::string audioDigest = finish(audio);
        return {std::move(audioDigest), finish(whole)};
    }

    // The two digests run side by side, each reading the (cached) file at its own pace, so
    // they cost the time of one; handing pieces from one thread to the other stalls badly
    // on a busy machine.
    std::future<std::string> whole = std::async(std::launch::async, digestWholeFile, std::cref(file), std::cref(path), pieceSize);

    // The task holds references to `file` and `path`. Should this thread throw, the future's
    // destructor waits for the task to end, so both remain valid while it runs.
    Digest audio = startMD5();
    std::vector<std::uint8_t> buffer(pieceSize);
    for (const Range& r : ranges)
        digestSpan(file, path, r.start, r.end, audio, buffer);
    std::string audioDigest = finish(audio);
    // get() waits for the other digest and rethrows here whatever its thread threw.
    return {std::move(audioDigest), whole.get()};
}

}
