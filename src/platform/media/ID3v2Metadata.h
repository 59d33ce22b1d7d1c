#pragma once

#include "bytes/Bytes.h"
#include "bytes/ReadFile.h"
#include "platform/media/MetadataItem.h"

#include <cstddef>
#include <vector>

namespace folvia::platform {

// The items of an ID3v2.3 or ID3v2.4 tag: text frames (T*** but TXXX, the first of their
// strings) and attached pictures (APIC, the picture bytes). Like the desktop framework it
// delivers nothing from ID3v2.2 tags, and passes over compressed and encrypted frames.
// `tag` is the whole tag, header included; anything malformed ends the walk with the items
// read before it.
std::vector<MetadataItem> parseID3v2Tag(bytes::ByteSpan tag);

// The most frames the ID3v2 tags at the start of a file may hold for the file to be read as
// media. Taggers write a few dozen, a few thousand at the very most (lyrics with a frame a
// line, many pictures); FFmpeg files each text frame in a list it searches whole for every new
// one, so a tag of 100,000 frames keeps it busy for minutes, where 10,000 cost it under a second.
constexpr std::size_t maxID3v2Frames = 10'000;

// How many frames the ID3v2 tags (2.2, 2.3 and 2.4) at the start of a file hold, every tag that
// follows the one before it counted as FFmpeg reads them all; counting stops past `limit`.
// Reads the tags, bounded by the file's length; throws only read errors.
std::size_t countLeadingID3v2Frames(const bytes::ReadFile& file, std::size_t limit);

// The items of the ID3v2 tag at the start of a file (none when there is none).
// Reads the header and the tag, bounded by the file's length; throws only read errors.
std::vector<MetadataItem> readID3v2Metadata(const bytes::ReadFile& file);

}
