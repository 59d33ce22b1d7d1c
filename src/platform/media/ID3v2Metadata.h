#pragma once

#include "bytes/Bytes.h"
#include "bytes/ReadFile.h"
#include "platform/media/MetadataItem.h"

#include <vector>

namespace folvia::platform {

// The items of an ID3v2.3 or ID3v2.4 tag: text frames (T*** but TXXX, the first of their
// strings) and attached pictures (APIC, the picture bytes). Like the desktop framework it
// delivers nothing from ID3v2.2 tags, and passes over compressed and encrypted frames.
// `tag` is the whole tag, header included; anything malformed ends the walk with the items
// read before it.
std::vector<MetadataItem> parseID3v2Tag(bytes::ByteSpan tag);

// The items of the ID3v2 tag at the start of a file (none when there is none).
// Reads the header and the tag, bounded by the file's length; throws only read errors.
std::vector<MetadataItem> readID3v2Metadata(const bytes::ReadFile& file);

}
