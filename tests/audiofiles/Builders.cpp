/*
 * Builds the exact bytes of tags, metadata blocks, atoms and frames that the tests join with
 * concat and write to disk. Size fields are computed from the body where the format has them, but
 * apeTag writes the number it is given, so that wrong sizes can be built too. Contents are largely
 * filler: enough to walk a file's structure, not to decode it.
 */
#include "Builders.h"

#include "support/Fixtures.h"

#include <openssl/evp.h>

namespace folvia::test {

using namespace bytes;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

void writeBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    // Building the string from iterators keeps zero bytes, which a C string would end at.
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string md5Hex(const Bytes& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Sets length to 16 for MD5; the buffer has room for the largest digest OpenSSL offers.
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 15]);
    }
    return out;
}

Bytes id3v2Tag(int version, const Bytes& body, std::uint8_t flags, bool footer)
{
    Bytes out = bytesOf("ID3");
    out.push_back(std::uint8_t(version));
    out.push_back(0);
    out.push_back(std::uint8_t(flags | (footer ? 0x10 : 0)));
    // The size covers the body without header or footer, seven bits to a byte: 700,000 becomes 00
    // 2A 5C 60.
    appendSyncsafe32(out, std::uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (footer) {
        appendText(out, "3DI");
        out.push_back(std::uint8_t(version));
        out.push_back(0);
        out.push_back(std::uint8_t(flags | 0x10));
        appendSyncsafe32(out, std::uint32_t(body.size()));
    }
    return out;
}

Bytes id3Frame(int version, std::string_view id, const Bytes& body, std::uint16_t flags)
{
    Bytes out = bytesOf(id);
    // The two forms agree below 128 bytes. A body of 200 is 00 00 01 48 in version 4 and 00 00 00
    // C8 otherwise.
    if (version == 4)
        appendSyncsafe32(out, std::uint32_t(body.size()));
    else
        appendBE32(out, std::uint32_t(body.size()));
    appendBE16(out, flags);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes id3Text(std::string_view text, std::uint8_t encoding)
{
    Bytes out = {encoding};
    appendText(out, text);
    return out;
}

Bytes id3v22Frame(std::string_view id, const Bytes& body)
{
    Bytes out = bytesOf(id);
    appendBE24(out, std::uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes id3v1Tag()
{
    Bytes out = bytesOf("TAG");
    out.resize(128, 0);
    return out;
}

Bytes apeTag(std::uint32_t sizeField, bool withHeader, std::size_t itemBytes)
{
    Bytes out;
    // Writes 32 bytes, as header or footer: 8 of marker, four 32-bit fields and 8 zero bytes. Bit
    // 31 of the flags says that the tag has a header, bit 29 that this block is it.
    auto block = [&](bool header) {
        appendText(out, "APETAGEX");
        appendLE32(out, 2000);
        appendLE32(out, sizeField);
        appendLE32(out, 1);
        appendLE32(out, (withHeader ? 0x80000000u : 0u) | (header ? 0x20000000u : 0u));
        out.resize(out.size() + 8, 0);
    };
    if (withHeader)
        block(true);
    out.resize(out.size() + itemBytes, 'i');
    block(false);
    return out;
}

Bytes flacBlock(int type, const Bytes& body, bool last)
{
    // The top bit marks the last block of the chain, and the low seven bits hold the type.
    Bytes out = {std::uint8_t(type | (last ? 0x80 : 0))};
    appendBE24(out, std::uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes vorbisBody(const std::vector<std::string>& comments, std::string_view vendor)
{
    Bytes out;
    // Vorbis lengths are little-endian, unlike the big-endian sizes of the FLAC block around them.
    // One comment "ARTIST=A" with the default vendor gives 24 bytes.
    appendLE32(out, std::uint32_t(vendor.size()));
    appendText(out, vendor);
    appendLE32(out, std::uint32_t(comments.size()));
    for (const auto& c : comments) {
        appendLE32(out, std::uint32_t(c.size()));
        appendText(out, c);
    }
    return out;
}

Bytes pictureBody(std::uint32_t type, const Bytes& image)
{
    Bytes out;
    appendBE32(out, type);
    // The length of "image/jpeg", stored in bytes 4 to 7 of the body. A test overwrites byte 7 to
    // make it run past the end.
    appendBE32(out, 10);
    appendText(out, "image/jpeg");
    appendBE32(out, 3);
    appendText(out, "art");
    // Width, height, colour depth and number of colours, left at zero.
    for (int i = 0; i < 4; ++i)
        appendBE32(out, 0);
    appendBE32(out, std::uint32_t(image.size()));
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

Bytes atom(std::string_view type, const Bytes& body)
{
    Bytes out;
    appendBE32(out, std::uint32_t(8 + body.size()));
    appendText(out, type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes wideAtom(std::string_view type, const Bytes& body)
{
    Bytes out;
    // A 32-bit size of 1 means that the real size follows the type in 64 bits, which makes the
    // header 16 bytes long.
    appendBE32(out, 1);
    appendText(out, type);
    appendBE64(out, 16 + body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes openAtom(std::string_view type, const Bytes& body)
{
    Bytes out;
    // Size 0 means "to the end of the file", so this atom has to come last.
    appendBE32(out, 0);
    appendText(out, type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes mpegFrame(std::string_view marker, std::size_t at, std::size_t length)
{
    Bytes out = {0xFF, 0xFB, 0x90, 0x00};  // MPEG-1 Layer III, 128 kbit/s, 44,100 Hz, no padding
    out.resize(length, 0x11);
    // A marker that would run over the end is clipped, so the frame keeps its length. The default
    // of 417 is 144 × 128,000 / 44,100, rounded down.
    for (std::size_t i = 0; i < marker.size() && at + i < out.size(); ++i)
        out[at + i] = std::uint8_t(marker[i]);
    return out;
}

}
