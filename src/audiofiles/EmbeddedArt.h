#pragma once

#include "bytes/Bytes.h"

#include <filesystem>
#include <optional>

namespace folvia {

namespace platform {
class MediaAsset;
}

// Pictures embedded in song files, handed out as the stored bytes. FLAC files (by extension)
// are read here; everything else through the media layer's artwork items. Never throws.
class EmbeddedArt {
public:
    static bool hasArt(const std::filesystem::path& path);
    // The same, for a file already open as `asset` (whose path is `path`).
    static bool hasArt(platform::MediaAsset& asset, const std::filesystem::path& path);
    // The front cover of a FLAC file, else its first valid picture; for other files the first
    // artwork item with bytes. None when there is none.
    static std::optional<bytes::Bytes> data(const std::filesystem::path& path);

    struct Picture {
        std::uint32_t type = 0;
        bytes::Bytes image;
    };
    // A FLAC PICTURE block body; none unless every field lies inside the body and the data is not empty.
    static std::optional<Picture> pictureBody(bytes::ByteSpan body);
};

}
