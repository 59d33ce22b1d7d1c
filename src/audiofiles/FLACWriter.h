#pragma once

#include "audiofiles/TagChanges.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace folvia::FLACTags {

struct Block {
    uint8_t type = 0;  // without the last-block flag
    std::string data;
};

struct Comment {
    std::string vendor;
    std::vector<std::string> fields;  // "NAME=value", UTF-8
};

// Writes the changes into the FLAC's Vorbis comment and pictures: in place when the new
// metadata fits the old metadata's space, else through a temporary file with 4 KiB padding.
void write(const TagChanges& changes, const std::filesystem::path& song);

// The vendor and fields of a VORBIS_COMMENT body; nothing when the body is cut short or its
// counts run past its end (writing then would lose every field the app does not own).
std::optional<Comment> parse(const std::string& body);
std::string serialize(const Comment& comment);
std::string picture(const std::string& bytes);
// The blocks with their 4-byte headers, the last-block flag on the final one.
std::string encode(const std::vector<Block>& blocks);

}
