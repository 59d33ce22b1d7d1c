#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

class QMimeData;
class QNetworkAccessManager;

namespace folvia {

// Turns what the user drops on a cover (an image file, picture data dragged out of another
// app, a link to a picture on the web) into the bytes of one cover picture. JPEG and PNG
// pictures of at most 2,000 pixels pass unchanged; everything else is redrawn at no more than
// 2,000 pixels on its longer side and stored as JPEG at quality 90.
namespace DroppedImage {

constexpr int maxSide = 2000;
constexpr int jpegQuality = 90;
// A web link is fetched with a bound: a body larger than this, or one that takes longer than
// the time-out, is given up. A cover never needs more, and an unbounded download of whatever a
// link points at could exhaust memory.
constexpr qint64 downloadLimit = 20 * 1024 * 1024;
constexpr int downloadTimeoutMs = 30'000;

// The MIME formats a drop target accepts: file and web links, then image data.
const QStringList& types();
// True when the drop offers any of them.
bool accepts(const QMimeData& data);

// `size` shrunk to at most `maxPixels` on its longer side, aspect kept, sides rounded.
QSize fitted(QSize size, int maxPixels);

// The cover for these picture bytes, or none when they are no usable picture.
std::optional<QByteArray> cover(const QByteArray& bytes);

// What a drop carried, copied out of the drag's data (which dies with the drop).
struct Drop {
    QList<QUrl> urls;                                 // in drop order
    QList<std::pair<QString, QByteArray>> imageData;  // (MIME type, bytes) of image/* formats
};
Drop take(const QMimeData& data);

using Done = std::function<void(std::optional<QByteArray>)>;

// Tries the drop's image files (by extension), then its image data, then its http and https
// links, and calls `done` on the GUI thread with the first cover found, or none. `done` is not
// called when `context` is destroyed first.
void load(Drop drop, QObject* context, Done done, QNetworkAccessManager* network = nullptr);

// Fetches `url` with the size limit and time-out above; `done` gets the body, or none on a
// transport error, time-out or oversized body.
void fetch(const QUrl& url, QObject* context, std::function<void(std::optional<QByteArray>)> done,
           QNetworkAccessManager* network = nullptr, qint64 limit = downloadLimit, int timeoutMs = downloadTimeoutMs);

}

}
