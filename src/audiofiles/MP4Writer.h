#pragma once

#include "audiofiles/TagChanges.h"

#include <filesystem>
#include <string>
#include <vector>

namespace folvia::MP4Tags {

// One metadata item of an M4A's index, named like the platform names them: "itsk/" and the
// iTunes item's four type bytes ("itsk/\xA9nam"), "mdta/" and the key of a QuickTime metadata
// item ("mdta/com.apple.quicktime.title"), or "udta/" and the type of a QuickTime user-data atom.
struct Item {
    std::string identifier;
    std::string atom;  // the item atom as stored; a QuickTime item's type is renumbered on save
};

// Writes the changes as iTunes metadata: a copy of the song with the edited item list, every
// other atom and the media data byte for byte, the index in front of the media data and chunk
// offsets moved with it, is written beside the song and swapped in in one step.
void write(const TagChanges& changes, const std::filesystem::path& song);

// The metadata items of an index ("moov" atom bytes), in their order.
std::vector<Item> items(const std::string& index);
// The index with its metadata edited as the changes say; every other atom is kept as it was.
std::string editedIndex(const std::string& index, const TagChanges& changes);

}
