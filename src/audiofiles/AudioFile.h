#pragma once

#include "bytes/ReadFile.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace folvia {

// What a file on disk is, judged by its name and its first bytes, without decoding it.
// Nothing here throws or changes a file: failures give the negative answer.
class AudioFile {
public:
    // The extensions the app takes in, lower case, without the dot.
    static const std::set<std::string>& extensions();
    // Whether the file name's extension, lower-cased, is one of `extensions()`.
    static bool isAccepted(const std::filesystem::path& path);

    // The extension the content calls for: "flac", "m4a", "wav", "aiff", "caf", "aac", "mp3"; or none.
    static std::optional<std::string> sniffedExtension(const std::filesystem::path& path);
    // The same for the file `path` already open as `file`.
    static std::optional<std::string> sniffedExtension(const bytes::ReadFile& file, const std::filesystem::path& path);
    // The sniffed extension when the file's own extension does not fit it; none otherwise.
    static std::optional<std::string> misnamed(const std::filesystem::path& path);
    // The same for a file named `path` whose content calls for `sniffed`.
    static std::optional<std::string> misnamed(const std::filesystem::path& path, const std::optional<std::string>& sniffed);
    // Whether the file is an MP4 with a copy-protected first sample description in some track.
    static bool isProtected(const std::filesystem::path& path);
    // The same for the file `path` already open as `file`.
    static bool isProtected(const bytes::ReadFile& file, const std::filesystem::path& path);

    // FFmpeg's demuxer for content sniffed as `sniffed`, for the kinds most files are; none for
    // the rest, which FFmpeg then recognises itself.
    static std::string demuxerFor(const std::optional<std::string>& sniffed);

    // The path's extension without the dot, lower-cased (ASCII only).
    static std::string lowerExtension(const std::filesystem::path& path);
};

}
