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

namespace folvia::bytes {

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

// Appending and placing numbers, for building tags and test fixtures, in a byte vector or a
// std::string. A number placed at a position must lie inside the buffer (checked: throws
// std::out_of_range).
template <typename T>
concept ByteBuffer = requires(T b, std::size_t i)
{
    b.push_back(typename T::value_type());
    b.at(i) = typename T::value_type();
}
&&sizeof(typename T::value_type) == 1;

namespace detail {
template <std::size_t N, bool Big, ByteBuffer Out>
void appendUnsigned(Out& out, std::uint64_t v)
{
    for (std::size_t i = 0; i < N; ++i)
        out.push_back(typename Out::value_type(v >> (8 * (Big ? N - 1 - i : i))));
}
template <std::size_t N, ByteBuffer Out>
void putUnsigned(Out& out, std::size_t at, std::uint64_t v)
{
    for (std::size_t i = 0; i < N; ++i)
        out.at(at + i) = typename Out::value_type(v >> (8 * (N - 1 - i)));
}
}

template <ByteBuffer Out>
void appendBE16(Out& out, std::uint16_t v)
{
    detail::appendUnsigned<2, true>(out, v);
}
template <ByteBuffer Out>
void appendBE24(Out& out, std::uint32_t v)
{
    detail::appendUnsigned<3, true>(out, v);
}
template <ByteBuffer Out>
void appendBE32(Out& out, std::uint32_t v)
{
    detail::appendUnsigned<4, true>(out, v);
}
template <ByteBuffer Out>
void appendBE64(Out& out, std::uint64_t v)
{
    detail::appendUnsigned<8, true>(out, v);
}
template <ByteBuffer Out>
void appendLE16(Out& out, std::uint16_t v)
{
    detail::appendUnsigned<2, false>(out, v);
}
template <ByteBuffer Out>
void appendLE32(Out& out, std::uint32_t v)
{
    detail::appendUnsigned<4, false>(out, v);
}
template <ByteBuffer Out>
void appendSyncsafe32(Out& out, std::uint32_t v)
{
    for (int s = 21; s >= 0; s -= 7)
        out.push_back(typename Out::value_type((v >> s) & 0x7F));
}
template <ByteBuffer Out>
void appendText(Out& out, std::string_view s)
{
    out.insert(out.end(), s.begin(), s.end());
}

template <ByteBuffer Out>
void putBE32(Out& out, std::size_t at, std::uint32_t v)
{
    detail::putUnsigned<4>(out, at, v);
}
template <ByteBuffer Out>
void putBE64(Out& out, std::size_t at, std::uint64_t v)
{
    detail::putUnsigned<8>(out, at, v);
}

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
    std::optional<std::uint8_t> u8()
    {
        auto s = take(1);
        return s ? std::optional<std::uint8_t>((*s)[0]) : std::nullopt;
    }
    std::optional<std::uint16_t> be16() { return advance(bytes::be16(bytes_, pos_), 2); }
    std::optional<std::uint32_t> be24() { return advance(bytes::be24(bytes_, pos_), 3); }
    std::optional<std::uint32_t> be32() { return advance(bytes::be32(bytes_, pos_), 4); }
    std::optional<std::uint64_t> be64() { return advance(bytes::be64(bytes_, pos_), 8); }
    std::optional<std::uint32_t> le32() { return advance(bytes::le32(bytes_, pos_), 4); }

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
