#pragma once

// Small byte builders for crafted audio fixtures: exact bytes where a test needs them.

#include "bytes/Bytes.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace folvia::test {

using bytes::Bytes;

Bytes bytesOf(std::string_view text);
Bytes concat(std::initializer_list<Bytes> parts);
Bytes repeat(std::uint8_t value, std::size_t count);
void writeBytes(const std::filesystem::path& path, const Bytes& bytes);
std::string md5Hex(const Bytes& bytes);

// An ID3v2 tag: header (version, flags) and the given body; `footer` adds the 10-byte footer.
Bytes id3v2Tag(int version, const Bytes& body, std::uint8_t flags = 0, bool footer = false);
// An ID3v2.3 (plain size) or ID3v2.4 (syncsafe size) frame.
Bytes id3Frame(int version, std::string_view id, const Bytes& body, std::uint16_t flags = 0);
// A text frame body: encoding byte then the text bytes as given.
Bytes id3Text(std::string_view text, std::uint8_t encoding = 3);
// An ID3v2.2 frame: 3-byte id, 24-bit size.
Bytes id3v22Frame(std::string_view id, const Bytes& body);

// An ID3v1 tag (128 bytes) and an APE tag footer (with items of `itemBytes` bytes before it).
Bytes id3v1Tag();
Bytes apeTag(std::uint32_t sizeField, bool withHeader, std::size_t itemBytes);

// A FLAC metadata block and a VORBIS_COMMENT body.
Bytes flacBlock(int type, const Bytes& body, bool last);
Bytes vorbisBody(const std::vector<std::string>& comments, std::string_view vendor = "test");
Bytes pictureBody(std::uint32_t type, const Bytes& image);

// An MP4 atom with a 32-bit size, a 64-bit size, or size 0 (runs to the end).
Bytes atom(std::string_view type, const Bytes& body);
Bytes wideAtom(std::string_view type, const Bytes& body);
Bytes openAtom(std::string_view type, const Bytes& body);

// A 64-byte MPEG-1 Layer III frame start at 128 kbit/s, 44,100 Hz, with `marker` at `at`.
Bytes mpegFrame(std::string_view marker = "", std::size_t at = 36, std::size_t length = 417);

}
