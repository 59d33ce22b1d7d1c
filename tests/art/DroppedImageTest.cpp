/*
 * Checks how something dropped by the user becomes the bytes of a cover. Image data, local files
 * and web links go through DroppedImage, which hands back either the original bytes, a JPEG scaled
 * to at most 2000 pixels a side, or nothing. Small helpers encode and decode pictures with Qt so
 * that results can be compared by bytes, format and size. Loading answers through a callback, so
 * those tests wait for it, and downloads come from a local stub server that counts its requests.
 */
#include "art/DroppedImage.h"

#include "HttpStub.h"
#include "browse/BrowseTestSupport.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QNetworkAccessManager>

using namespace folvia;
using namespace folvia::test;

namespace {

struct Facts {
    QByteArray format;
    QSize size;
};

// The format is asked for before read() moves the buffer on. Stored orientation is applied, so the
// size is that of the picture as a viewer shows it, and bytes that do not decode give an empty
// size.
Facts facts(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    return {format, reader.read().size()};
}

// A quality of -1 leaves the choice to the writer. The transformation is stored as orientation
// data beside the pixels, which stay as they were in the image.
QByteArray encode(const QImage& image, const char* format, int quality = -1,
                  QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setTransformation(transform);
    writer.write(image);
    return bytes;
}

QImage plainImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return image;
}

}

TEST(DroppedImage, CoverPassesOrReencodes)
{
    // A JPEG or PNG with no side over 2000 comes back byte for byte; a BMP is turned into a JPEG
    // even when it fits. Scaling follows the longer side: 2500 x 1000 becomes 2000 x 800, and 2001
    // x 100 keeps its height because 99.95 rounds to 100.
    const struct {
        const char* name;
        QByteArray bytes;
        bool unchanged;
        QSize size;  // of the result, upright
    } cases[] = {
        {"JPEG 2000x1500 passes", pictureBytes(2000, 1500, "jpeg"), true, {2000, 1500}},
        {"PNG 300x300 passes", pictureBytes(300, 300, "png"), true, {300, 300}},
        {"PNG 2001x100 scaled", pictureBytes(2001, 100, "png"), false, {2000, 100}},
        {"JPEG 3000x3000 scaled", pictureBytes(3000, 3000, "jpeg"), false, {2000, 2000}},
        {"BMP 500x500 re-encoded", pictureBytes(500, 500, "bmp"), false, {500, 500}},
        {"BMP 2500x1000 scaled", pictureBytes(2500, 1000, "bmp"), false, {2000, 800}},
    };
    for (const auto& c : cases) {
        const auto cover = DroppedImage::cover(c.bytes);
        ASSERT_TRUE(cover) << c.name;
        EXPECT_EQ(*cover == c.bytes, c.unchanged) << c.name;
        const Facts f = facts(*cover);
        EXPECT_EQ(f.size, c.size) << c.name;
        if (!c.unchanged) {
            EXPECT_EQ(f.format, "jpeg") << c.name;
        }
    }
    // Empty input, an error page and plain filler all give no cover rather than an empty one.
    for (const QByteArray& junk : {QByteArray(), QByteArray("<html>Not Found</html>"), QByteArray(5000, 'x')})
        EXPECT_EQ(DroppedImage::cover(junk), std::nullopt);
}

TEST(DroppedImage, ReencodesAtQuality90)
{
    const QImage source = plainImage(500, 500);
    // BMP loses no pixels, so the cover is made from exactly the source image and can be compared
    // byte for byte with a JPEG written here at quality 90.
    const auto cover = DroppedImage::cover(encode(source, "bmp"));
    ASSERT_TRUE(cover);
    EXPECT_EQ(*cover, encode(source, "jpeg", 90));
    // Guards the check above: if the quality made no difference to the bytes, equality at 90 would
    // prove nothing.
    EXPECT_NE(*cover, encode(source, "jpeg", 50));
}

TEST(DroppedImage, StoredOrientationKeptWhenPassingAppliedWhenScaled)
{
    // Stored as 1000 x 400 this is within the limit, so it must come back untouched with its
    // orientation data still in place.
    const QByteArray small = encode(plainImage(1000, 400), "jpeg", 95, QImageIOHandler::TransformationRotate90);
    // Stored as 3000 x 1000 and turned by 90 degrees, this is shown as 1000 x 3000. Scaling the
    // height to 2000 gives a width of 666.67, rounded to 667.
    const QByteArray large = encode(plainImage(3000, 1000), "jpeg", 95, QImageIOHandler::TransformationRotate90);
    EXPECT_EQ(DroppedImage::cover(small), small);
    const auto upright = DroppedImage::cover(large);
    ASSERT_TRUE(upright);
    // The rotation is baked into the pixels: a plain reader sees it tall.
    QBuffer buffer;
    buffer.setData(*upright);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // With the automatic turn switched off, a tall result can only come from the pixels
    // themselves.
    reader.setAutoTransform(false);
    EXPECT_EQ(reader.read().size(), QSize(667, 2000));
}

namespace {

// Turns the callback of load() into a return value. The context object is a local declared ahead
// of the call, so it stays alive throughout the wait.
std::optional<QByteArray> loadDrop(DroppedImage::Drop drop, QNetworkAccessManager* network = nullptr)
{
    bool finished = false;
    std::optional<QByteArray> result;
    QObject context;
    DroppedImage::load(
        std::move(drop), &context, [&](std::optional<QByteArray> cover) {
            finished = true;
            result = std::move(cover);
        },
        network);
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    return result;
}

}

TEST(DroppedImage, FilesTriedInOrderByExtension)
{
    TempDir dir;
    const QByteArray png = pictureBytes(200, 100, "png");
    writeFile(dir / "notes.txt", "hello");
    writeFile(dir / "cover.png", png.toStdString());
    // These are real PNG bytes under a text name, so a refusal can only be due to the extension.
    writeFile(dir / "picture-as-text.txt", png.toStdString());
    auto file = [&](const char* name) { return QUrl::fromLocalFile(QString::fromStdString((dir / name).string())); };

    // The text file is passed over and the next link is used. The first list of a drop holds
    // links, the second holds image data. The picture fits the limits, so its bytes come back
    // unchanged.
    EXPECT_EQ(loadDrop({{file("notes.txt"), file("cover.png")}, {}}), png);
    // A file whose extension is no image type is not read, whatever it holds.
    EXPECT_EQ(loadDrop({{file("picture-as-text.txt")}, {}}), std::nullopt);
    EXPECT_EQ(loadDrop({{file("notes.txt")}, {}}), std::nullopt);
    EXPECT_EQ(loadDrop({{file("missing.png")}, {}}), std::nullopt);
}

TEST(DroppedImage, TakesWhatTheDragCarries)
{
    QMimeData data;
    const QByteArray png = pictureBytes(20, 20, "png");
    data.setData(QStringLiteral("image/png"), png);
    data.setUrls({QUrl(QStringLiteral("https://example.invalid/a.png"))});
    EXPECT_TRUE(DroppedImage::accepts(data));
    // Both kinds of content are kept, the image bytes and the link, so the choice between them is
    // left to loading.
    const DroppedImage::Drop drop = DroppedImage::take(data);
    ASSERT_EQ(drop.imageData.size(), 1);
    EXPECT_EQ(drop.imageData[0].second, png);
    EXPECT_EQ(drop.urls.size(), 1);
    QMimeData text;
    text.setText(QStringLiteral("words"));
    EXPECT_FALSE(DroppedImage::accepts(text));
}

TEST(DroppedImage, ImageDataWinsOverItsWebAddress)
{
    HttpStub stub;
    // The stub offers a different picture from the one in the drag, so taking the wrong source
    // would show in the bytes as well as in the request count.
    stub.body = pictureBytes(50, 50, "png", Qt::green);
    const QByteArray png = pictureBytes(20, 20, "png");
    EXPECT_EQ(loadDrop({{QUrl(stub.url())}, {{QStringLiteral("image/png"), png}}}), png);
    EXPECT_EQ(stub.requests, 0);
}

TEST(DroppedImage, WebLinks)
{
    HttpStub stub;
    const QByteArray png = pictureBytes(50, 50, "png");
    stub.body = png;
    QNetworkAccessManager network;

    EXPECT_EQ(loadDrop({{QUrl(stub.url())}, {}}, &network), png);
    EXPECT_EQ(stub.requests, 1);
    // The scheme's letter case does not matter; other schemes are never fetched.
    EXPECT_EQ(loadDrop({{QUrl(stub.url().replace(QLatin1String("http:"), QLatin1String("HTTP:")))}, {}}, &network), png);
    EXPECT_EQ(loadDrop({{QUrl(QStringLiteral("ftp://127.0.0.1/cover.png"))}, {}}, &network), std::nullopt);
    // Two requests, from the lower-case and the upper-case link; the ftp link added none.
    EXPECT_EQ(stub.requests, 2);

    // An error page is no picture.
    stub.status = 404;
    stub.contentType = "text/html";
    stub.body = "<html>Not Found</html>";
    EXPECT_EQ(loadDrop({{QUrl(stub.url())}, {}}, &network), std::nullopt);
    // The status is not looked at: a picture that comes with an odd status is still a picture.
    stub.body = png;
    EXPECT_EQ(loadDrop({{QUrl(stub.url())}, {}}, &network), png);
}

TEST(DroppedImage, DownloadsAreBoundedInSize)
{
    HttpStub stub;
    QNetworkAccessManager network;
    const QByteArray png = pictureBytes(50, 50, "png");
    // The body starts with a whole PNG, so a refusal must come from the size and not from a
    // failure to decode.
    stub.body = png + QByteArray(DroppedImage::downloadLimit, '\0');  // a picture padded past the limit

    // With a Content-Length the excess is announced in the headers; without one it only shows as
    // the bytes come in. Both ways have to end with no cover.
    for (HttpStub::Mode mode : {HttpStub::Mode::normal, HttpStub::Mode::noLength}) {
        stub.mode = mode;
        EXPECT_EQ(loadDrop({{QUrl(stub.url())}, {}}, &network), std::nullopt) << int(mode);
    }
    // Under the limit the same picture arrives.
    stub.body = png + QByteArray(1024, '\0');
    stub.mode = HttpStub::Mode::noLength;
    bool finished = false;
    std::optional<QByteArray> body;
    // Calling fetch() directly gives the downloaded bytes as they came, so the check can include
    // the 1024 bytes of padding.
    DroppedImage::fetch(
        QUrl(stub.url()), nullptr, [&](std::optional<QByteArray> b) {
            finished = true;
            body = std::move(b);
        },
        &network);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(body, stub.body);
}

TEST(DroppedImage, DownloadsTimeOut)
{
    HttpStub stub;
    stub.mode = HttpStub::Mode::stall;
    stub.body = pictureBytes(50, 50, "png");
    QNetworkAccessManager network;
    bool finished = false;
    // Starts with a value so that finding nullopt afterwards proves the callback delivered it.
    std::optional<QByteArray> body = QByteArray("unset");
    DroppedImage::fetch(
        QUrl(stub.url()), nullptr, [&](std::optional<QByteArray> b) {
            finished = true;
            body = std::move(b);
        },
        &network, DroppedImage::downloadLimit, 300);
    // The download is given a limit of 300, far below the 10000 allowed for this wait, so the
    // callback should arrive long before the wait runs out.
    ASSERT_TRUE(waitUntil([&] { return finished; }, 10000));
    EXPECT_EQ(body, std::nullopt);
}
