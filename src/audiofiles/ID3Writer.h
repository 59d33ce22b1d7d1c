#pragma once

#include "audiofiles/TagChanges.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace folvia::ID3 {

// One ID3v2.3/2.4 frame as it will be written back: frames the writer does not own keep
// their flags and body byte for byte.
struct Frame {
    std::string id;
    std::string flags = std::string(2, '\0');
    std::string data;

    bool operator==(const Frame&) const = default;
};

// Writes the changes into the MP3's ID3v2 tag (made when missing, 2.2 upgraded to 2.4) and
// into an existing ID3v1 tag at its end, in one step: in place through one journal when they
// fit the old tag's space, else through a temporary file.
void write(const TagChanges& changes, const std::filesystem::path& song);

// Frames of a 2.3 or 2.4 tag body (the bytes after the 10-byte header). Throws malformed.
std::vector<Frame> parseFrames(const std::string& body, int major);
// Identifier and body of each frame of a 2.2 tag body. Throws malformed.
std::vector<std::pair<std::string, std::string>> parseFrames22(const std::string& body);
// 2.2 frames as 2.4 frames; those without a counterpart are dropped.
std::vector<Frame> upgrade(const std::vector<std::pair<std::string, std::string>>& frames);

// UTF-8 text of a text frame body, up to its first NUL; "" when it does not decode.
std::string frameText(const std::string& data);
std::string textFrame(const std::string& text, int major);
std::string tagHeader(int major, uint32_t size);
std::string syncsafeBytes(uint32_t value);

// The ID3v1 tag (the last 128 bytes of a file) with the changes made; nothing when the bytes
// are not an ID3v1 tag.
std::optional<std::string> updatedID3v1(const TagChanges& changes, std::string tag);

}
