#pragma once

#include "bytes/Bytes.h"

#include <filesystem>
#include <functional>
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

    // Whether a caller can use a picture's bytes (decode them, say).
    using Usable = std::function<bool(bytes::ByteSpan image)>;
    // The first picture `usable` takes, trying each in turn in the order data() prefers them:
    // a FLAC file's front covers, then its other valid pictures, each in block order; for other
    // files the artwork items with bytes, in the media layer's order. So a first picture that
    // doesn't decode gives way to the next. Holds one picture in memory at a time.
    static std::optional<bytes::Bytes> firstPicture(const std::filesystem::path& path, const Usable& usable);

    struct Picture {
        std::uint32_t type = 0;
        bytes::Bytes image;
    };
    // A FLAC PICTURE block body; none unless every field lies inside the body and the data is not empty.
    static std::optional<Picture> pictureBody(bytes::ByteSpan body);
};

}
