/*
 * Finds one usable cover in a drop and normalises it. take() copies the drag's data while it is
 * alive, and load() then works through local files, picture data and web links, stopping at the
 * first one that cover() accepts. The first two ways finish inside the call; links are fetched one
 * after another through tryLinks() and fetch(), whose callback moves on to the next link. cover()
 * judges by the bytes, so a wrong file name or an error page sent in place of a picture does no
 * harm to the search.
 */
#include "art/DroppedImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <cmath>
#include <memory>

namespace folvia::DroppedImage {

const QStringList& types()
{
    static const QStringList list{QStringLiteral("text/uri-list"), QStringLiteral("image/*")};
    return list;
}

// A URL of any kind is enough here, since whether it leads to a picture is not known until load()
// tries it.
bool accepts(const QMimeData& data)
{
    if (data.hasUrls())
        return true;
    for (const QString& format : data.formats()) {
        if (format.startsWith(QLatin1String("image/")))
            return true;
    }
    return false;
}

QSize fitted(QSize size, int maxPixels)
{
    // The test for 0 or less also keeps an empty size from dividing by zero below.
    const int larger = std::max(size.width(), size.height());
    if (larger <= maxPixels || larger <= 0)
        return size;
    // The minimum of 1 matters for extreme shapes: 10000 x 1 fitted to 2000 has a scale of 0.2,
    // and its height would round to 0, an empty picture.
    const double scale = double(maxPixels) / larger;
    // Rounded, not truncated, so that 2001 x 100 becomes 2000 x 100.
    return QSize(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))));
}

std::optional<QByteArray> cover(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The buffer has no file name, so the format is recognised from the content.
    const QByteArray format = reader.format();
    if (format.isEmpty())
        return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    const int larger = std::max(size.width(), size.height());
    // Pictures that already fit pass byte for byte, stored orientation included.
    if ((format == "jpeg" || format == "png") && larger <= maxSide)
        return bytes;

    // The JPEG written below does not carry the orientation mark over, so the turn has to go into
    // the pixels; otherwise a sideways photo would stay sideways.
    reader.setAutoTransform(true);
    if (larger > maxSide)
        reader.setScaledSize(fitted(size, maxSide));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Catches readers that ignored the scaled size and returned the full picture.
    if (std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(fitted(image.size(), maxSide), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // JPEG has no alpha: flatten on white rather than let transparent pixels turn black.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        flat.setDevicePixelRatio(image.devicePixelRatio());
        // The blend below needs colours that are not premultiplied by alpha, which this format
        // guarantees.
        QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            const QRgb* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            QRgb* dst = reinterpret_cast<QRgb*>(flat.scanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
                // Each channel is weighted against white: red 100 at alpha 51 gives (5100 + 52020)
                // / 255 = 224, alpha 0 gives 255, and alpha 255 leaves the colour as it was.
                const int a = qAlpha(src[x]);
                dst[x] = qRgb((qRed(src[x]) * a + 255 * (255 - a)) / 255, (qGreen(src[x]) * a + 255 * (255 - a)) / 255,
                              (qBlue(src[x]) * a + 255 * (255 - a)) / 255);
            }
        }
        image = flat;
    }
    QByteArray out;
    QBuffer outBuffer(&out);
    outBuffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&outBuffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(image))
        return std::nullopt;
    return out;
}

Drop take(const QMimeData& data)
{
    Drop drop;
    drop.urls = data.urls();
    // A drag may offer the same picture in several formats; they are kept in the order offered,
    // and load() uses the first that decodes.
    for (const QString& format : data.formats()) {
        if (format.startsWith(QLatin1String("image/")))
            drop.imageData.append({format, data.data(format)});
    }
    return drop;
}

namespace {

// The file way: only files whose extension names an image type are read.
std::optional<QByteArray> fromFile(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    // The extension decides merely whether the file is opened. Its format is then detected from
    // the content, so a PNG named .jpg still works.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || !type.name().startsWith(QLatin1String("image/")))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return cover(file.readAll());
}

bool isWebLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Each round takes one link off the list, so the chain ends with a cover or with an empty list and
// none. If `context` dies during a fetch, the callback is dropped and the chain stops there.
void tryLinks(QList<QUrl> links, QObject* context, Done done, QNetworkAccessManager* network)
{
    if (links.isEmpty()) {
        done(std::nullopt);
        return;
    }
    const QUrl first = links.takeFirst();
    fetch(
        first, context,
        [links, context, done, network](std::optional<QByteArray> body) mutable {
            if (body) {
                if (auto picture = cover(*body)) {
                    done(std::move(picture));
                    return;
                }
            }
            tryLinks(std::move(links), context, std::move(done), network);
        },
        network);
}

}

// `done` may run before this returns, when a file or picture data gives a cover or there are no
// web links to try, so callers must be ready for both immediate and later calls.
void load(Drop drop, QObject* context, Done done, QNetworkAccessManager* network)
{
    for (const QUrl& url : drop.urls) {
        if (auto picture = fromFile(url)) {
            done(std::move(picture));
            return;
        }
    }
    for (const auto& [type, bytes] : drop.imageData) {
        if (auto picture = cover(bytes)) {
            done(std::move(picture));
            return;
        }
    }
    QList<QUrl> links;
    for (const QUrl& url : drop.urls) {
        if (isWebLink(url))
            links.append(url);
    }
    tryLinks(std::move(links), context, std::move(done), network);
}

void fetch(const QUrl& url, QObject* context, std::function<void(std::optional<QByteArray>)> done,
           QNetworkAccessManager* network, qint64 limit, int timeoutMs)
{
    // Created on first use and kept for later fetches. A network manager must be used from the
    // thread it was created on, so calls that rely on this one belong on a single thread.
    static QNetworkAccessManager* sharedNetwork = nullptr;
    if (!network) {
        if (!sharedNetwork)
            sharedNetwork = new QNetworkAccessManager;
        network = sharedNetwork;
    }
    QNetworkRequest request(url);
    // The timer measures time without progress, so a slow download that keeps delivering bytes is
    // not cut off by it.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = network->get(request);
    // The reading lambda is copied into several connections; shared pointers let the copies fill
    // one body and see one flag.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;

    auto read = [reply, body, tooLarge, limit] {
        if (*tooLarge)
            return;
        // A declared length over the limit ends the download before the body is collected. The
        // header may be absent, so the running total is checked as well.
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > limit) {
            *tooLarge = true;
            // abort() makes `finished` fire, so the flag has to be set first for that handler to
            // see it.
            reply->abort();
            return;
        }
        const QByteArray chunk = reply->readAll();
        // Tested before appending, so the body never grows past the limit: with 20,971,000 bytes
        // held and a limit of 20,971,520, a chunk of 1,000 is refused. A body of exactly the limit
        // passes.
        if (body->size() + chunk.size() > limit) {
            *tooLarge = true;
            body->clear();
            reply->abort();
            return;
        }
        body->append(chunk);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, read);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, read);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, tooLarge, guard, hasContext, read, done = std::move(done)] {
        // Deleted later, not at once, because the reply is still emitting this signal.
        reply->deleteLater();
        // Picks up bytes that arrived with the end of the transfer. This can still push the body
        // over the limit, so the outcome is worked out afterwards.
        if (!*tooLarge && reply->error() == QNetworkReply::NoError)
            read();
        // The status and content type are not looked at: cover() refuses whatever is no
        // picture, such as an error page. Only a transport failure ends the link.
        const int error = reply->error();
        // Qt reports HTTP error statuses as errors too: 404 falls in this range and 503 in the
        // next, and both still deliver their body. A time-out is reported as a cancelled
        // operation, outside both ranges, and gives none.
        const bool httpStatus = error >= QNetworkReply::ContentAccessDenied && error < QNetworkReply::ProtocolUnknownError;
        const bool serverStatus = error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError;
        const bool failed = *tooLarge || (error != QNetworkReply::NoError && !httpStatus && !serverStatus);
        // The reply is already due for deletion here, so leaving early leaks nothing.
        if (hasContext && !guard)
            return;
        done(failed ? std::nullopt : std::optional<QByteArray>(*body));
    });
}

}
