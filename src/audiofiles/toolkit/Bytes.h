#pragma once

// Bounded reads of numbers and markers from byte buffers. Every read checks that all of
// its bytes lie inside the buffer and answers nothing otherwise, so a size field from a
// file can be followed without first proving it sane.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folvia::audiofiles {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

inline ByteSpan asBytes(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string_view asText(ByteSpan b)
{
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// True when `count` bytes starting at `at` lie inside a buffer of `size` bytes (overflow-safe).
constexpr bool fits(std::size_t size, std::size_t at, std::size_t count)
{
    return at <= size && count <= size - at;
}

// The bytes [at, at + count), or nothing when they are not all inside.
inline std::optional<ByteSpan> slice(ByteSpan b, std::size_t at, std::size_t count)
{
    if (!fits(b.size(), at, count))
        return std::nullopt;
    return b.subspan(at, count);
}

inline bool hasAt(ByteSpan b, std::size_t at, std::string_view marker)
{
    if (!fits(b.size(), at, marker.size()))
        return false;
    return asText(b.subspan(at, marker.size())) == marker;
}

// Four bytes as text (an MP4 atom type, a RIFF chunk id, an ID3v2.3 frame id); "" when short.
inline std::string fourCC(ByteSpan b, std::size_t at)
{
    if (!fits(b.size(), at, 4))
        return {};
    return std::string(asText(b.subspan(at, 4)));
}

namespace detail {
template <typename T, std::size_t N, bool Big>
std::optional<T> readUnsigned(ByteSpan b, std::size_t at)
{
    if (!fits(b.size(), at, N))
        return std::nullopt;
    T v = 0;
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t k = Big ? i : N - 1 - i;
        v = T(v << 8) | T(b[at + k]);
    }
    return v;
}
}

inline std::optional<std::uint16_t> be16(ByteSpan b, std::size_t at) { return detail::readUnsigned<std::uint16_t, 2, true>(b, at); }
inline std::optional<std::uint32_t> be24(ByteSpan b, std::size_t at) { return detail::readUnsigned<std::uint32_t, 3, true>(b, at); }
inline std::optional<std::uint32_t> be32(ByteSpan b, std::size_t at) { return detail::readUnsigned<std::uint32_t, 4, true>(b, at); }
inline std::optional<std::uint64_t> be64(ByteSpan b, std::size_t at) { return detail::readUnsigned<std::uint64_t, 8, true>(b, at); }
inline std::optional<std::uint16_t> le16(ByteSpan b, std::size_t at) { return detail::readUnsigned<std::uint16_t, 2, false>(b, at); }
inline std::optional<std::uint32_t> le32(ByteSpan b, std::size_t at) { return detail::readUnsigned<std::uint32_t, 4, false>(b, at); }
inline std::optional<std::uint64_t> le64(ByteSpan b, std::size_t at) { return detail::readUnsigned<std::uint64_t, 8, false>(b, at); }

// A 28-bit syncsafe number (four 7-bit groups, most significant first). Strict: nothing
// when any byte has its top bit set, which marks the bytes as not an ID3v2 size.
inline std::optional<std::uint32_t> syncsafe32(ByteSpan b, std::size_t at)
{
    if (!fits(b.size(), at, 4))
        return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (b[at + i] & 0x80)
            return std::nullopt;
        v = (v << 7) | b[at + i];
    }
    return v;
}

// The same number with each byte's top bit dropped, for readers that tolerate set bits.
inline std::optional<std::uint32_t> syncsafe32Masked(ByteSpan b, std::size_t at)
{
    if (!fits(b.size(), at, 4))
        return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 7) | (b[at + i] & 0x7F);
    return v;
}

// Appending numbers, for building tags and test fixtures.
inline void appendBE16(Bytes& out, std::uint16_t v) { out.push_back(std::uint8_t(v >> 8)); out.push_back(std::uint8_t(v)); }
inline void appendBE24(Bytes& out, std::uint32_t v) { for (int s = 16; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s)); }
inline void appendBE32(Bytes& out, std::uint32_t v) { for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s)); }
inline void appendBE64(Bytes& out, std::uint64_t v) { for (int s = 56; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s)); }
inline void appendLE16(Bytes& out, std::uint16_t v) { out.push_back(std::uint8_t(v)); out.push_back(std::uint8_t(v >> 8)); }
inline void appendLE32(Bytes& out, std::uint32_t v) { for (int s = 0; s <= 24; s += 8) out.push_back(std::uint8_t(v >> s)); }
inline void appendSyncsafe32(Bytes& out, std::uint32_t v) { for (int s = 21; s >= 0; s -= 7) out.push_back(std::uint8_t((v >> s) & 0x7F)); }
inline void appendText(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

inline void putBE32(Bytes& out, std::size_t at, std::uint32_t v) { for (int i = 0; i < 4; ++i) out.at(at + i) = std::uint8_t(v >> (24 - 8 * i)); }
inline void putBE64(Bytes& out, std::size_t at, std::uint64_t v) { for (int i = 0; i < 8; ++i) out.at(at + i) = std::uint8_t(v >> (56 - 8 * i)); }

// Reads a buffer front to back; every read fails (nothing, or false) rather than passing the end,
// and a failed read leaves the position where it was.
class ByteCursor {
public:
    explicit ByteCursor(ByteSpan bytes, std::size_t position = 0) : bytes_(bytes), pos_(position) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return pos_ <= bytes_.size() ? bytes_.size() - pos_ : 0; }
    bool atEnd() const { return remaining() == 0; }

    bool skip(std::size_t count)
    {
        if (!fits(bytes_.size(), pos_, count))
            return false;
        pos_ += count;
        return true;
    }
    std::optional<ByteSpan> take(std::size_t count)
    {
        auto s = slice(bytes_, pos_, count);
        if (s)
            pos_ += count;
        return s;
    }
    std::optional<std::uint8_t> u8() { auto s = take(1); return s ? std::optional<std::uint8_t>((*s)[0]) : std::nullopt; }
    std::optional<std::uint16_t> be16() { return advance(audiofiles::be16(bytes_, pos_), 2); }
    std::optional<std::uint32_t> be24() { return advance(audiofiles::be24(bytes_, pos_), 3); }
    std::optional<std::uint32_t> be32() { return advance(audiofiles::be32(bytes_, pos_), 4); }
    std::optional<std::uint64_t> be64() { return advance(audiofiles::be64(bytes_, pos_), 8); }
    std::optional<std::uint32_t> le32() { return advance(audiofiles::le32(bytes_, pos_), 4); }

private:
    template <typename T>
    std::optional<T> advance(std::optional<T> v, std::size_t n)
    {
        if (v)
            pos_ += n;
        return v;
    }
    ByteSpan bytes_;
    std::size_t pos_;
};

}
