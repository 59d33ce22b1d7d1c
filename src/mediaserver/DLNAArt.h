#pragma once

#include "art/AlbumArtStore.h"
#include "store/MusicStore.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace folvia {

class LibraryStore;

// The album covers players fetch from "/art/<artist>/<album>.jpg?size=tn|sm|lg": taken from up to
// three of the album's song files, else from its saved picture, scaled, made JPEG and kept in a
// cache folder. Albums without a cover are remembered until the version changes. One object per
// start of serving; thread-safe.
class DLNAArt {
public:
    enum class Size { thumbnail,
                      small,
                      large };
    static std::string_view rawValue(Size size);
    static int pixels(Size size);
    // The DLNA image profile: "JPEG_TN", "JPEG_SM", "JPEG_LRG".
    static std::string_view profile(Size size);
    // Exactly "tn", "sm" or "lg".
    static std::optional<Size> size(std::string_view rawValue);

    // Covers and misses: the miss list holds at most this many albums.
    static constexpr size_t maxMisses = 10'000;
    // Cache files not written for this long are deleted when serving starts.
    static constexpr int64_t pruneAge = 7'776'000;  // 90 days in seconds

    // "~/.cache/Folvia/DLNA Art" (the XDG cache home).
    static std::filesystem::path standardCache();

    // Makes the cache folder (with its parents) and prunes it.
    DLNAArt(LibraryStore& store, MusicStore music, AlbumArtStore albumArt,
            std::filesystem::path cache = standardCache());
    DLNAArt(const DLNAArt&) = delete;
    DLNAArt& operator=(const DLNAArt&) = delete;

    const std::filesystem::path& cache() const { return cache_; }

    // The album's cover as JPEG at `size`, or none. Never throws.
    std::optional<QByteArray> jpeg(const std::string& artist, const std::string& album, Size size, int64_t version);

    // (artist, album) of "/art/<encoded artist>/<encoded album>.jpg"; none for any other path.
    static std::optional<std::pair<std::string, std::string>> album(std::string_view path);
    // The image on white (transparent parts come out white) as JPEG bytes; none when it fails.
    static std::optional<QByteArray> encode(const QImage& image, double quality);
    // Image file bytes scaled so the largest side is at most `maxPixels`, oriented, as JPEG.
    static std::optional<QByteArray> jpeg(const QByteArray& data, int maxPixels, double quality);
    // Deletes the folder's files last written more than pruneAge seconds before `now`.
    static void prune(const std::filesystem::path& folder, int64_t now);

    // How many albums the miss list holds (for tests).
    size_t missCount();

private:
    std::filesystem::path file(const std::string& sourceKey, Size size) const;
    static int64_t modified(const std::filesystem::path& file);
    std::optional<QByteArray> cachedOrMade(const std::string& sourceKey, Size size,
                                           const std::function<std::optional<QByteArray>()>& picture);
    void remember(const std::string& key, int64_t version);

    LibraryStore& store_;
    MusicStore music_;
    AlbumArtStore albumArt_;
    std::filesystem::path cache_;

    std::mutex lock_;
    std::set<std::string> misses_;
    int64_t missVersion_ = -1;
};

}
