#pragma once

#include "audiofiles/AudioTags.h"
#include "bytes/Bytes.h"
#include "bytes/ReadFile.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace folvia::platform {
class MediaAsset;
}

namespace folvia {

// Reads a song file's tags. The media layer supplies the duration and the items of ID3v2.3/2.4
// and MP4 tags; the Vorbis comments of FLAC files and ID3v2.2 frames are read here.
class TagReader {
public:
    // Never fails and never changes the file; `fallbackTitle` stands when the file has no title.
    static AudioTags read(const std::filesystem::path& path, const std::string& fallbackTitle);
    // The same from the file `path` already opened as `asset`, whose stream facts can then be
    // read from it without opening the file again.
    static AudioTags read(platform::MediaAsset& asset, const std::filesystem::path& path,
                          const std::string& fallbackTitle);
    // The tags alone, as read() gives them with no fallback title but without the duration,
    // whose working out may analyse the stream: what comparing a file's tags with a record needs.
    static AudioTags readTags(const std::filesystem::path& path);

    // The first VORBIS_COMMENT block of a FLAC file, keys upper-cased, first occurrence winning.
    // Empty for anything that does not begin "fLaC". Throws std::system_error for file errors.
    static std::map<std::string, std::string> vorbisComments(const std::filesystem::path& path);
    static std::map<std::string, std::string> vorbisComments(const bytes::ReadFile& file);
    // The text frames of an ID3v2.2 tag at the start of the file, first of each id winning.
    // Throws std::system_error for file errors.
    static std::map<std::string, std::string> id3v22Frames(const std::filesystem::path& path);
    static std::map<std::string, std::string> id3v22Frames(const bytes::ReadFile& file);

    // The parsers of those two, over bytes in memory: a VORBIS_COMMENT block body, and an
    // ID3v2.2 tag body (the bytes after its 10-byte header).
    static std::map<std::string, std::string> parseVorbisComments(bytes::ByteSpan body);
    static std::map<std::string, std::string> parseID3v22Frames(bytes::ByteSpan body);

    // An ID3v2.2 genre with its ID3v1 reference resolved: "(13)" is "Pop", "(13)Britpop" "Britpop".
    static std::string id3Genre(const std::string& genre);
    // The ID3v1 genre name for a number written bare or in parentheses, 0 to 79; none otherwise.
    static std::optional<std::string> id3v1Name(const std::string& genre);

    static const std::array<std::string_view, 80> id3v1Genres;

    // A decimal integer with an optional sign and nothing around it; none when it does not fit.
    static std::optional<int> parseInteger(std::string_view text);
    // ID3v2.2 text: encoding 1 is UTF-16 (byte-order mark, else big-endian), anything else
    // ISO Latin-1; trimmed of NULs, spaces and tabs; "" when the bytes do not decode.
    static std::string decodeText(bytes::ByteSpan bytes, std::uint8_t encoding);

private:
    // Sets the tags the asset's file holds over `tags`; false, leaving them, when the file
    // can't be opened as media.
    static bool fillTags(AudioTags& tags, platform::MediaAsset& asset, const std::filesystem::path& path);
};

}
