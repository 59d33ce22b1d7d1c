#pragma once

#include "bytes/Bytes.h"
#include "bytes/ReadFile.h"
#include "platform/media/MetadataItem.h"

#include <vector>

namespace folvia::platform {

// The items of an MP4 file's metadata: the iTunes list (moov/udta/meta/ilst, identifiers
// "itsk/<key>") and QuickTime metadata (moov/meta with its keys, identifiers "mdta/<key>").
// Each "data" value of an item becomes one item: text as a string, integers and floats as a
// number, pictures and untyped values as data. Atoms are walked with sizes checked against
// their parents; a meta atom larger than 64 MiB is not read.
std::vector<MetadataItem> readMp4Metadata(const bytes::ReadFile& file);

// The items of one meta atom's body held in memory (`fullAtom`: it starts with version and flags).
std::vector<MetadataItem> parseMp4Meta(bytes::ByteSpan metaBody, bool fullAtom);

}
