#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <filesystem>
#include <functional>
#include <optional>

namespace folvia {

// The one app-wide store of decoded cover pictures. Every cover asks it for a song file's
// picture (and, as a fallback, the album's saved picture file); each picture is decoded once,
// downsized off the GUI thread, and kept. Requests that found nothing are remembered and
// answered at once until forgetMisses(), so albums without art cost no file access on redraws.
// GUI thread only: cache and misses are touched nowhere else.
class ArtworkCache : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QImage&)>;

    static ArtworkCache& shared();

    // The picture of `song` at most `maxPixels` on its longer side: the song's own embedded
    // picture (none for an empty `song`), else (when given) the album's picture file. `done`
    // gets a null image when there
    // is none. A hit or a known miss calls `done` before returning, without touching the disk;
    // otherwise the file work runs on a worker thread and `done` runs later on the GUI thread,
    // unless `receiver` is gone by then (the load still completes and is stored).
    void image(const std::filesystem::path& song, const std::optional<std::filesystem::path>& albumArt,
               int maxPixels, QObject* receiver, Done done);

    // The key text: the song's path, then U+001F "own" when no album file is given, then
    // U+001F and the size unless it is 480.
    static QString key(const std::filesystem::path& song, bool hasAlbumArt, int maxPixels);

    // Decodes picture bytes downsized to `maxPixels` on the longer side, stored orientation
    // applied; null when the bytes are no picture. Any thread.
    static QImage thumbnail(const QByteArray& bytes, int maxPixels);
    // The bytes of the first picture embedded in `song` that decodes, as the file stores them:
    // what serving or copying a song's own cover takes, so that it is the picture the cache
    // shows for the song. None when no picture decodes. Any thread.
    static std::optional<QByteArray> embeddedPicture(const std::filesystem::path& song);
    // The file work of one request; any thread.
    static QImage loadPicture(const std::filesystem::path& song, const std::optional<std::filesystem::path>& albumArt,
                              int maxPixels);

    void forgetMisses();
    void forgetAll();

    // For tests: how many images and misses are held, and how many file loads were started.
    int imageCount() const { return int(cache_.count()); }
    int missCount() const { return int(misses_.size()); }
    int loadsStarted() const { return loadsStarted_; }

private:
    ArtworkCache();
    void store(const QString& key, const QImage& image);

    // On a Mac the system empties this kind of cache under memory pressure; Linux gives no such
    // signal, so the cache is bounded by the bytes of its pixels instead. 256 MiB holds some
    // 280 covers at 480 pixels (about 0.9 MiB each), several screens of the album grid on a
    // large display, and stays small beside a desktop's memory; an evicted cover is simply
    // decoded again the next time it is asked for.
    static constexpr int costLimitKiB = 256 * 1024;

    QCache<QString, QImage> cache_{costLimitKiB};
    QSet<QString> misses_;
    QThreadPool pool_;
    int loadsStarted_ = 0;
};

}
