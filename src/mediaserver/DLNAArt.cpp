/*
 * Finds an album's cover, scales it into a JPEG and keeps the result in a cache folder. A request
 * first checks the list of albums found to have no cover, then tries the pictures embedded in the
 * album's songs, then the saved album art file. Each candidate goes through cachedOrMade, which
 * reads the cache file or makes it. The list belongs to one library version and is guarded by
 * lock_, which is not held while files or the store are read.
 */
#include "mediaserver/DLNAArt.h"

#include "art/AlbumArtFile.h"
#include "art/ArtworkCache.h"
#include "mediaserver/ContentDirectory.h"
#include "mediaserver/DLNAEntry.h"
#include "mediaserver/MediaServerQueries.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <chrono>

namespace folvia {

std::string_view DLNAArt::rawValue(Size size)
{
    switch (size) {
    case Size::thumbnail: return "tn";
    case Size::small: return "sm";
    case Size::large: return "lg";
    }
    return "tn";
}

// The limit for both width and height. With 480, a small cover fits the 640 by 480 of JPEG_SM
// whichever side is longer.
int DLNAArt::pixels(Size size)
{
    switch (size) {
    case Size::thumbnail: return 160;
    case Size::small: return 480;
    case Size::large: return 1200;
    }
    return 160;
}

std::string_view DLNAArt::profile(Size size)
{
    // "JPEG_LRG" is the large profile's name in DLNA; players do not know "JPEG_LG".
    switch (size) {
    case Size::thumbnail: return "JPEG_TN";
    case Size::small: return "JPEG_SM";
    case Size::large: return "JPEG_LRG";
    }
    return "JPEG_TN";
}

std::optional<DLNAArt::Size> DLNAArt::size(std::string_view raw)
{
    for (const Size s : {Size::thumbnail, Size::small, Size::large})
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

// Undoes DIDLWriter::artPath. "/art/QQ/Qg.jpg" splits into "", "art", "QQ" and "Qg.jpg", which
// gives the artist "A" and the title "B". Another number of parts, or a suffix in capitals, gives
// none.
std::optional<std::pair<std::string, std::string>> DLNAArt::album(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    constexpr std::string_view suffix = ".jpg";
    // The length is tested before the subtraction, which would wrap round for a part shorter than
    // the suffix.
    if (parts.size() != 4 || !parts[0].empty() || parts[1] != "art" || parts[3].size() < suffix.size()
        || parts[3].substr(parts[3].size() - suffix.size()) != suffix)
        return std::nullopt;
    auto artist = ContentDirectory::decode(parts[2]);
    auto title = ContentDirectory::decode(parts[3].substr(0, parts[3].size() - suffix.size()));
    if (!artist || !title)
        return std::nullopt;
    return std::pair{std::move(*artist), std::move(*title)};
}

namespace {

std::string_view unitSeparator = "\x1F";

std::optional<QByteArray> readWhole(const std::filesystem::path& file)
{
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    // An empty file counts as none, so an empty cache file is made again and an empty saved cover
    // is passed over.
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

// The file clock may count from another epoch than the system clock, so the time is converted
// before prune compares it with the current time.
int64_t secondsOf(std::filesystem::file_time_type time)
{
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

}

std::filesystem::path DLNAArt::standardCache()
{
    return platform::Paths::cachesFolder() / "DLNA Art";
}

DLNAArt::DLNAArt(LibraryStore& store, MusicStore music, AlbumArtStore albumArt, std::filesystem::path cache)
    : store_(store), music_(std::move(music)), albumArt_(std::move(albumArt)), cache_(std::move(cache))
{
    std::error_code error;
    std::filesystem::create_directories(cache_, error);
    if (error)
        qCWarning(lcMediaServer) << "Cannot make the art cache folder" << QString::fromStdString(cache_.string())
                                 << QString::fromStdString(error.message());
    prune(cache_, std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Age counts from the last write, and reading a cached cover does not renew it. A cover still in
// use therefore goes in time too, and is made again when next asked for.
void DLNAArt::prune(const std::filesystem::path& folder, int64_t now)
{
    const int64_t cutoff = now - pruneAge;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error)
        return;
    for (const auto& entry : it) {
        std::error_code timeError;
        const auto written = std::filesystem::last_write_time(entry.path(), timeError);
        // A date that cannot be read counts as the distant past.
        if (timeError || secondsOf(written) < cutoff) {
            std::error_code removeError;
            std::filesystem::remove(entry.path(), removeError);
            if (removeError)
                qCDebug(lcMediaServer) << "Cannot prune" << QString::fromStdString(entry.path().string())
                                       << QString::fromStdString(removeError.message());
        }
    }
}

int64_t DLNAArt::modified(const std::filesystem::path& file)
{
    std::error_code error;
    const auto written = std::filesystem::last_write_time(file, error);
    return error ? 0 : secondsOf(written);
}

// The key is hashed, so a path inside it does not shape the file name. The pixel limit and quality
// are not part of the name: after a change to either, covers already cached are served as they
// were until they are pruned.
std::filesystem::path DLNAArt::file(const std::string& sourceKey, Size size) const
{
    return cache_ / (md5Hex(sourceKey) + "-" + std::string(rawValue(size)) + ".jpg");
}

std::optional<QByteArray> DLNAArt::encode(const QImage& image, double quality)
{
    if (image.isNull())
        return std::nullopt;
    // JPEG has no transparency, so the picture is drawn on white and its transparent parts come
    // out white.
    QImage canvas(image.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The painter must be gone before the canvas is written, hence the inner block.
        QPainter painter(&canvas);
        painter.drawImage(0, 0, image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(int(quality * 100 + 0.5), 0, 100));
    if (!writer.write(canvas)) {
        qCDebug(lcMediaServer) << "Cannot encode a cover:" << writer.errorString();
        return std::nullopt;
    }
    return bytes;
}

std::optional<QByteArray> DLNAArt::jpeg(const QByteArray& data, int maxPixels, double quality)
{
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The orientation is applied after the scaling below and may swap the sides; the limit is a
    // square, so the picture still fits.
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Setting the size before reading lets a format that can, such as JPEG, decode at less than
    // full size. Smaller pictures are not enlarged. With a limit of 480, 3000 by 2000 becomes 480
    // by 320.
    if (full.isValid() && (full.width() > maxPixels || full.height() > maxPixels))
        reader.setScaledSize(full.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) {
        qCDebug(lcMediaServer) << "Cannot read a cover:" << reader.errorString();
        return std::nullopt;
    }
    // Catches pictures whose size the reader could not tell beforehand.
    if (image.width() > maxPixels || image.height() > maxPixels)
        image = image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return encode(image, quality);
}

// picture is called only when no cached file can be read, so a hit does not have to extract
// anything from a song. Nothing is stored when there is no picture or it cannot be decoded, and
// the next request tries again.
std::optional<QByteArray> DLNAArt::cachedOrMade(const std::string& sourceKey, Size size,
                                                const std::function<std::optional<QByteArray>()>& picture)
{
    const std::filesystem::path cached = file(sourceKey, size);
    if (auto bytes = readWhole(cached))
        return bytes;
    const std::optional<QByteArray> source = picture();
    if (!source)
        return std::nullopt;
    std::optional<QByteArray> made = jpeg(*source, pixels(size), 0.85);
    if (!made)
        return std::nullopt;
    attempt(lcMediaServer(), "writing a cached cover",
            [&] { platform::writeFileAtomically(cached, std::string_view(made->constData(), size_t(made->size()))); });
    return made;
}

std::optional<QByteArray> DLNAArt::jpeg(const std::string& artist, const std::string& album, Size size, int64_t version)
{
    const std::string key = albumKey(artist, album);
    {
        std::lock_guard guard(lock_);
        // A miss holds for the album at each size, but only for one version: a changed library may
        // have gained a cover, so the list starts afresh.
        if (version != missVersion_) {
            missVersion_ = version;
            misses_.clear();
        }
        if (misses_.count(key))
            return std::nullopt;
    }
    const auto sources = attempt(lcMediaServer(), "listing an album's songs for its cover",
                                 [&] { return dlnaArtSources(store_, artist, album); });
    if (sources) {
        for (const auto& [storePath, md5] : *sources) {
            // A song whose path leads out of the music folder gives no cover; the next may.
            const auto file = music_.file(storePath);
            if (!file)
                continue;
            const std::filesystem::path& song = *file;
            // Songs with the same md5 share one cached cover. Without an md5, the path and
            // modification time make the key, so a song file written anew gets a new cover.
            const std::string sourceKey =
                md5 ? *md5 : storePath + std::string(unitSeparator) + std::to_string(modified(song));
            auto cover = cachedOrMade(sourceKey, size, [&] { return ArtworkCache::embeddedPicture(song); });
            if (cover)
                return cover;
        }
    }
    const std::filesystem::path saved = albumArt_.url(artist, album);
    std::error_code error;
    if (std::filesystem::exists(saved, error)) {
        // The time in the key makes a replaced cover file count as a new picture.
        const std::string sourceKey = "saved" + std::string(unitSeparator) + saved.filename().string()
                                      + std::string(unitSeparator) + std::to_string(modified(saved));
        if (auto cover = cachedOrMade(sourceKey, size, [&] { return readWhole(saved); }))
            return cover;
    }
    remember(key, version);
    return std::nullopt;
}

void DLNAArt::remember(const std::string& key, int64_t version)
{
    // Only albums of the library, for the version this request began in, and only so many: a
    // peer asking for made-up albums cannot grow the list.
    const size_t separator = key.find('\x1F');
    const auto exists = attempt(lcMediaServer(), "checking an album without a cover", [&] {
        // Takes the key apart at its first separator, so albumKey must join the artist and album
        // with that same byte.
        return dlnaAlbumExists(store_, key.substr(0, separator), key.substr(separator + 1));
    });
    if (!exists || !*exists)
        return;
    std::lock_guard guard(lock_);
    // If another request has moved missVersion_ on meanwhile, this miss is dropped, as it may not
    // hold for that version. A full list takes no more until a version change clears it, and
    // albums left out are searched again at each request.
    if (missVersion_ == version && misses_.size() < maxMisses)
        misses_.insert(key);
}

size_t DLNAArt::missCount()
{
    std::lock_guard guard(lock_);
    return misses_.size();
}

}
