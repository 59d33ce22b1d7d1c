/*
 * Exercises the making, caching and pruning of album covers against real audio and image files in
 * a temporary folder. A test adds a song row and its file, optionally saves a separate album
 * picture, then asks for a cover by artist, album, size and version. The cover comes from the
 * song's embedded pictures or from the saved picture, is scaled down to a JPEG and is kept in the
 * cache folder. Albums that have no cover are remembered per version, so the version passed in
 * decides whether the sources are looked at again. The last test covers the reading of art paths
 * and size names, which needs no files.
 */
#include "mediaserver/DLNAArt.h"

#include "../store/StoreTestSupport.h"
#include "audiofiles/TagChanges.h"
#include "audiofiles/TagWriter.h"
#include "mediaserver/ContentDirectory.h"
#include "support/Fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace folvia {
namespace {

namespace fs = std::filesystem;

QByteArray imageBytes(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Bytes that do not decode give a null image of size 0 by 0, so a bad cover fails the size checks
// that follow.
QImage decoded(const QByteArray& jpeg)
{
    return QImage::fromData(jpeg, "JPEG");
}

// Counts the entries directly inside the folder without descending. The iterator throws when the
// folder does not exist, so call it after something has been cached.
size_t filesIn(const fs::path& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

// Members are built in the order they are declared. The cover maker comes last because it is
// handed the store, both folders and the cache path.
struct DLNAArtTest : test::StoreFixture {
    MusicStore music{dir.path() / "Music"};
    AlbumArtStore art{dir.path() / "Artwork"};
    fs::path cache = dir.path() / "Cache" / "DLNA Art";
    DLNAArt served{*store, music, art, cache};

    // Without a picture the file is plain audio with no cover. With one, the bytes are written
    // into the tags after the audio exists.
    int64_t addSong(const std::string& album, std::optional<QByteArray> picture = std::nullopt)
    {
        return addSong(album, [&](const fs::path& file) {
            test::makeAudio(file, 0.2);
            if (picture) {
                TagChanges changes;
                changes.artwork = picture->toStdString();
                TagWriter::write(changes, file);
            }
        });
    }

    // The album's one song, its file made by `make`.
    int64_t addSong(const std::string& album, const std::function<void(const fs::path&)>& make)
    {
        test::SongSpec spec;
        spec.title = "Song";
        spec.artist = "Ann";
        spec.album = album;
        // The path is relative to the music folder, and the same string gives both the file's
        // place and the row's storePath, so the two cannot drift apart.
        spec.storePath = "Ann/" + album + "/01 Song.mp3";
        const fs::path file = music.url(spec.storePath);
        fs::create_directories(file.parent_path());
        // The file is complete before its row is added, so the store does not name a song that is
        // not there yet.
        make(file);
        return add(spec);
    }

    // Puts a picture where the artwork store looks for this album, outside the audio file. PNG
    // keeps transparency, which the test of the white background depends on.
    void savePicture(const std::string& album, const QImage& image)
    {
        fs::create_directories(art.directory);
        test::writeFile(art.url("Ann", album), imageBytes(image, "PNG").toStdString());
    }
};

TEST_F(DLNAArtTest, AnEmbeddedCoverIsMadeOncePerSizeAndReadFromTheCacheAfter)
{
    // Twice as wide as high, so the thumbnail shows that proportions are kept: 600 shrinks to 160
    // and 300 to 80.
    QImage red(600, 300, QImage::Format_RGB32);
    red.fill(Qt::red);
    addSong("Red", imageBytes(red, "JPEG"));
    const auto first = served.jpeg("Ann", "Red", DLNAArt::Size::thumbnail, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(decoded(*first).size(), QSize(160, 80));
    EXPECT_EQ(filesIn(cache), 1u);
    // The cached file is what is served: change it and the change comes back.
    for (const auto& e : fs::directory_iterator(cache))
        test::writeFile(e.path(), "cached");
    EXPECT_EQ(served.jpeg("Ann", "Red", DLNAArt::Size::thumbnail, 1), QByteArray("cached"));
    // The thumbnail in the cache must not answer for another size. The large cover is made from
    // the song again and gets a cache file of its own.
    const auto large = served.jpeg("Ann", "Red", DLNAArt::Size::large, 1);
    ASSERT_TRUE(large);
    EXPECT_EQ(decoded(*large).size(), QSize(600, 300));  // never enlarged
    EXPECT_EQ(filesIn(cache), 2u);
}

// The cover is made from the first of a song's pictures that decodes.
TEST_F(DLNAArtTest, ASongsPictureThatDoesNotDecodeGivesWayToItsNext)
{
    const fs::path spoiled = dir.path() / "spoiled.png";
    const fs::path good = dir.path() / "good.png";
    // Two plain colours tell which picture was used: red is the one that gets spoiled, green the
    // one that should be served.
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    test::writeFile(spoiled, imageBytes(picture, "PNG").toStdString());
    picture.fill(Qt::green);
    test::writeFile(good, imageBytes(picture, "PNG").toStdString());
    addSong("Two", [&](const fs::path& file) {
        // The order of the list matters. The red picture goes in first, so the search has to get
        // past it to reach the green one.
        test::makeAudioWithPictures(file, {spoiled, good});
        test::spoilEmbeddedPicture(file, spoiled);
    });
    const auto cover = served.jpeg("Ann", "Two", DLNAArt::Size::thumbnail, 1);
    ASSERT_TRUE(cover);
    // The cover is not enlarged and stays 40 by 40, which puts this pixel in the middle. The
    // limits below leave room for the small colour shifts of JPEG.
    const QRgb centre = decoded(*cover).pixel(20, 20);
    EXPECT_GT(qGreen(centre), 200);
    EXPECT_LT(qRed(centre), 60);
}

TEST_F(DLNAArtTest, SongsWithoutPicturesFallBackToTheSavedPictureOnWhite)
{
    const int64_t id = addSong("Saved");
    {
        // The inner block gives up the locked store before the cover is asked for, since the cover
        // maker works on the same store.
        auto locked = store->locked();
        locked.db.run("UPDATE tracks SET has_art = 0 WHERE id = ?", {id});
    }
    // Scaled to a width of 480 the factor is 0.16, so the height becomes 2000 * 0.16 = 320. The
    // blue square lands on x 160 to 320 and y 80 to 240, which puts pixel (240, 160) inside it and
    // (2, 2) in the transparent part.
    QImage picture(3000, 2000, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        // The painter must be gone before the picture is encoded, hence the block.
        QPainter painter(&picture);
        painter.fillRect(1000, 500, 1000, 1000, Qt::blue);
    }
    savePicture("Saved", picture);
    const auto small = served.jpeg("Ann", "Saved", DLNAArt::Size::small, 1);
    ASSERT_TRUE(small);
    const QImage image = decoded(*small);
    EXPECT_EQ(image.size(), QSize(480, 320));
    // JPEG has no alpha channel, so transparent areas need a background before encoding.
    EXPECT_GT(qGray(image.pixel(2, 2)), 245);  // transparent corners come out white
    EXPECT_GT(qBlue(image.pixel(240, 160)), 200);
}

TEST_F(DLNAArtTest, AlbumsWithoutCoversAreRememberedForOneVersionOnlyWhenTheyExist)
{
    // The song exists but has neither an embedded nor a saved picture, which is the case that gets
    // remembered.
    addSong("Bare");
    EXPECT_FALSE(served.jpeg("Ann", "Bare", DLNAArt::Size::thumbnail, 1));
    EXPECT_EQ(served.missCount(), 1u);
    QImage green(100, 100, QImage::Format_RGB32);
    green.fill(Qt::green);
    // The picture arrives after the miss was noted. Version 1 still answers from the remembered
    // miss, and version 2 finds it.
    savePicture("Bare", green);
    EXPECT_FALSE(served.jpeg("Ann", "Bare", DLNAArt::Size::thumbnail, 1));  // remembered as missing
    EXPECT_TRUE(served.jpeg("Ann", "Bare", DLNAArt::Size::thumbnail, 2));   // a new version looks again
    // Made-up albums are never remembered, so peers cannot grow the list.
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(served.jpeg("Ann", "Nothing " + std::to_string(i), DLNAArt::Size::small, 2));
    // Moving to version 2 dropped the miss noted under version 1, and the fifty unknown albums
    // added nothing.
    EXPECT_EQ(served.missCount(), 0u);
}

TEST_F(DLNAArtTest, PruningDeletesCoversWrittenOver90DaysAgo)
{
    const auto now = fs::file_time_type::clock::now();
    test::writeFile(cache / "old-tn.jpg", "x");
    test::writeFile(cache / "recent-tn.jpg", "x");
    // The ages of 91 and 89 days lie on both sides of the limit. The write times are set by hand
    // because both files are new.
    fs::last_write_time(cache / "old-tn.jpg", now - std::chrono::hours(24 * 91));
    fs::last_write_time(cache / "recent-tn.jpg", now - std::chrono::hours(24 * 89));
    // Pruning happens on construction. The fixture's own instance was made before these files
    // existed, so a second one is built on the same cache folder.
    DLNAArt again(*store, music, art, cache);
    EXPECT_FALSE(fs::exists(cache / "old-tn.jpg"));
    EXPECT_TRUE(fs::exists(cache / "recent-tn.jpg"));
}

TEST(DLNAArtPaths, OnlyArtPathsOfEncodedNamesReadAsAlbums)
{
    using Album = std::optional<std::pair<std::string, std::string>>;
    // QQ and Qg are A and B in base64 without padding, and ~ stands for an empty name.
    EXPECT_EQ(DLNAArt::album("/art/QQ/Qg.jpg"), Album(std::pair<std::string, std::string>{"A", "B"}));
    EXPECT_EQ(DLNAArt::album("/art/~/~.jpg"), Album(std::pair<std::string, std::string>{"", ""}));
    // The refused paths include a wrong ending, a segment too many or too few, a missing leading
    // slash and another prefix. A lone Q is refused because one base64 character carries 6 bits,
    // less than a byte, and the percent signs are outside the alphabet.
    for (const char* path : {"/art/QQ/Qg.png", "/art/QQ/Qg/x.jpg", "/art/QQ.jpg", "/art/Q/Qg.jpg", "/art/../../etc/passwd.jpg",
                             "/art/QQ/%2e%2e%2f.jpg", "art/QQ/Qg.jpg", "/media/QQ/Qg.jpg", "/art/QQ/.jpg/x"})
        EXPECT_EQ(DLNAArt::album(path), std::nullopt) << path;
    EXPECT_EQ(DLNAArt::size("lg"), DLNAArt::Size::large);
    // Size names are matched with their case.
    EXPECT_EQ(DLNAArt::size("LG"), std::nullopt);
    EXPECT_EQ(DLNAArt::profile(DLNAArt::Size::large), "JPEG_LRG");
}

}
}
