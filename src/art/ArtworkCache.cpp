/*
 * Answers requests for covers from memory, or loads them on a thread pool and remembers the
 * outcome. image() looks up its key among the decoded pictures, then among the known misses, and
 * otherwise runs loadPicture() on a worker; the completion passes the result to store() before
 * handing it to the caller. thumbnail() is the decoder behind both loadPicture() and
 * embeddedPicture(), which is why the two settle on the same embedded picture.
 */
#include "art/ArtworkCache.h"

#include "art/DroppedImage.h"
#include "audiofiles/EmbeddedArt.h"
#include "platform/Tasks.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QThread>

namespace folvia {

ArtworkCache& ArtworkCache::shared()
{
    // Never deleted, so no destructor of the cache or its pool runs during static teardown at
    // exit.
    static ArtworkCache* cache = new ArtworkCache;
    return *cache;
}

ArtworkCache::ArtworkCache()
{
    // Covers decode at low priority so that they never compete with loading the lists.
    pool_.setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
    pool_.setThreadPriority(QThread::LowPriority);
}

// Requests with and without an album file need separate keys: a song without a picture of its own
// is a miss alone but may be a hit with the fallback. The album file's path is not part of the
// key.
QString ArtworkCache::key(const std::filesystem::path& song, bool hasAlbumArt, int maxPixels)
{
    QString text = QString::fromStdString(song.string());
    if (!hasAlbumArt)
        text += QStringLiteral("\x1F"
                               "own");
    if (maxPixels != 480)
        text += QChar(0x1F) + QString::number(maxPixels);
    return text;
}

QImage ArtworkCache::thumbnail(const QByteArray& bytes, int maxPixels)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // This is the size before the stored orientation is applied. A quarter turn swaps the sides
    // but keeps the longer one, so the bound still holds afterwards. A `maxPixels` of 0 or less
    // means full size.
    const QSize size = reader.size();
    if (size.isValid() && maxPixels > 0 && std::max(size.width(), size.height()) > maxPixels)
        reader.setScaledSize(DroppedImage::fitted(size, maxPixels));
    QImage image = reader.read();
    // Readers without scaled reading hand back the full picture; downsize it here.
    if (!image.isNull() && maxPixels > 0 && std::max(image.width(), image.height()) > maxPixels)
        image = image.scaled(DroppedImage::fitted(image.size(), maxPixels), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    return image;
}

namespace {

// The picture's bytes for decoding, without a copy; valid while `picture` is.
QByteArray borrowed(bytes::ByteSpan picture)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(picture.data()), qsizetype(picture.size()));
}

// Whether a picture decodes only needs it decoded small.
constexpr int checkPixels = 64;

}

std::optional<QByteArray> ArtworkCache::embeddedPicture(const std::filesystem::path& song)
{
    // The test decodes at 64 pixels merely to learn whether the picture is readable, so a damaged
    // first picture is passed over for the next one.
    const auto own = EmbeddedArt::firstPicture(
        song, [](bytes::ByteSpan picture) { return !thumbnail(borrowed(picture), checkPixels).isNull(); });
    if (!own)
        return std::nullopt;
    // This constructor copies, unlike borrowed(), because `own` ends with this call.
    return QByteArray(reinterpret_cast<const char*>(own->data()), qsizetype(own->size()));
}

QImage ArtworkCache::loadPicture(const std::filesystem::path& song, const std::optional<std::filesystem::path>& albumArt,
                                 int maxPixels)
{
    QImage image;
    // No song path (its place was refused): only the album's picture is tried.
    if (!song.empty())
        EmbeddedArt::firstPicture(song, [&](bytes::ByteSpan picture) {
            // A refused picture leaves `image` null, so null after the search means that none
            // decoded.
            image = thumbnail(borrowed(picture), maxPixels);
            return !image.isNull();
        });
    if (!image.isNull())
        return image;
    if (!albumArt)
        return {};
    QFile file(QString::fromStdString(albumArt->string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return thumbnail(file.readAll(), maxPixels);
}

void ArtworkCache::image(const std::filesystem::path& song, const std::optional<std::filesystem::path>& albumArt,
                         int maxPixels, QObject* receiver, Done done)
{
    const QString k = key(song, albumArt.has_value(), maxPixels);
    if (const QImage* hit = cache_.object(k)) {
        done(*hit);
        return;
    }
    if (misses_.contains(k)) {
        done(QImage());
        return;
    }
    ++loadsStarted_;
    QPointer<QObject> guard(receiver);
    // A null guard alone could mean either that no receiver was given or that it has been
    // destroyed; this flag tells the two apart.
    const bool hasReceiver = receiver != nullptr;
    tasks::run(
        &pool_, this, [song, albumArt, maxPixels] { return loadPicture(song, albumArt, maxPixels); },
        [this, k, guard, hasReceiver, done = std::move(done)](const QImage& image) {
            // Stored before `done` runs, so asking again from within `done` is answered from
            // memory.
            store(k, image);
            if (!hasReceiver || guard)
                done(image);
        });
}

void ArtworkCache::store(const QString& key, const QImage& image)
{
    if (image.isNull()) {
        misses_.insert(key);
        return;
    }
    // Costs are in KiB to match the limit: 480 x 480 at 4 bytes a pixel is 921,600 bytes, or 900.
    // The minimum of 1 keeps tiny pictures from counting as free.
    const int costKiB = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
    // The cache owns the new QImage, which shares its pixels with `image` instead of copying them.
    cache_.insert(key, new QImage(image), costKiB);
}

// Decoded pictures stay; just the keys that gave nothing are loaded again when next asked for.
void ArtworkCache::forgetMisses() { misses_.clear(); }

void ArtworkCache::forgetAll()
{
    misses_.clear();
    cache_.clear();
}

}
