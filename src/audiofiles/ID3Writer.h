#pragma once

#include "audiofiles/TagChanges.h"

#include <cstdint>
#include <filesystem>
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

// Writes the changes into the MP3's ID3v2 tag (made when missing, 2.2 upgraded to 2.4) in
// place when they fit the old tag's space, else through a temporary file; then updates an
// existing ID3v1 tag.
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

// Updates the ID3v1 tag at the end of a file of `fileSize` bytes, when it has one.
void writeID3v1(const TagChanges& changes, const std::filesystem::path& song, uint64_t fileSize);

}
