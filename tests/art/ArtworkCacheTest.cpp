/*
 * Checks how a song's cover picture is found, scaled and remembered by a cache that the whole
 * process shares. The fixture puts three things on disk: a song with a red picture embedded, a
 * song with none, and a blue album picture. The colour at the centre of an answer therefore shows
 * which source it came from. Tests ask through a helper that waits for the callback, then compare
 * the counts of loads, misses and images to tell a remembered answer from a new load. The cache
 * has to be emptied before each test for those counts to hold.
 */
#include "art/ArtworkCache.h"

#include "browse/BrowseTestSupport.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace folvia;
using namespace folvia::test;

namespace {

void savePicture(const std::filesystem::path& path, int width, int height, QColor colour)
{
    writeFile(path, pictureBytes(width, height, "png", colour).toStdString());
}

struct ArtworkCacheTest : testing::Test {
    TempDir dir;
    ArtworkCache& cache = ArtworkCache::shared();
    std::filesystem::path withArt = dir / "art.mp3";
    std::filesystem::path plain = dir / "plain.mp3";
    std::filesystem::path albumFile = dir / "album-art";

    void SetUp() override
    {
        // The cache outlives each test, so entries left by an earlier one would upset the exact
        // miss and image counts checked below.
        cache.forgetAll();
        savePicture(dir / "red.png", 600, 600, Qt::red);
        savePicture(albumFile, 1000, 800, Qt::blue);
        makeAudio(plain, 0.3);
        std::string log;
        // Both inputs are mapped and copied without re-encoding, so the song carries the very PNG
        // stream of red.png. A failed assertion here also keeps the test body from running on a
        // song that was never made.
        ASSERT_EQ(runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", plain.string(), "-i", (dir / "red.png").string(), "-map", "0", "-map", "1", "-c", "copy", "-id3v2_version", "3", withArt.string()},
                             &log),
                  0)
            << log;
    }

    // Asks the cache and waits for the answer.
    QImage ask(const std::filesystem::path& song, std::optional<std::filesystem::path> album, int size = 480)
    {
        // A remembered answer can arrive before image() returns and a loaded one arrives later;
        // waiting on this flag covers both.
        bool answered = false;
        QImage result;
        cache.image(song, album, size, nullptr, [&](const QImage& image) {
            answered = true;
            result = image;
        });
        EXPECT_TRUE(waitUntil([&] { return answered; }));
        return result;
    }
};

QColor centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

}

TEST(ArtworkCacheKey, Parts)
{
    // The default size of 480 and the use of album art add nothing to the key; any other choice
    // adds a part after a 0x1F separator. The literals are split there because a hex escape
    // swallows the hex digits that follow it, so 481 written directly after \x1F would become part
    // of the escape.
    const struct {
        bool albumArt;
        int size;
        QString key;
    } cases[] = {
        {true, 480, QStringLiteral("/m/a.mp3")},
        {false, 480, QStringLiteral("/m/a.mp3\x1F"
                                    "own")},
        {true, 481, QStringLiteral("/m/a.mp3\x1F"
                                   "481")},
        {false, 1000, QStringLiteral("/m/a.mp3\x1F"
                                     "own\x1F"
                                     "1000")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArtworkCache::key("/m/a.mp3", c.albumArt, c.size), c.key);
}

TEST_F(ArtworkCacheTest, EmbeddedPictureWinsOverTheAlbumFile)
{
    const QImage image = ask(withArt, albumFile);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(centre(image), QColor(Qt::red));
    EXPECT_EQ(image.size(), QSize(480, 480));
}

TEST_F(ArtworkCacheTest, AlbumFileDownsizedWhenTheSongHasNone)
{
    const QImage image = ask(plain, albumFile);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(centre(image), QColor(Qt::blue));
    // The longer side is brought down to 480 and the shape kept: 800 x 480 / 1000 = 384.
    EXPECT_EQ(image.size(), QSize(480, 384));
    // A small picture is not blown up.
    EXPECT_EQ(ask(plain, albumFile, 2400).size(), QSize(1000, 800));
}

TEST_F(ArtworkCacheTest, HitsAreAnsweredAtOnce)
{
    ask(withArt, std::nullopt);
    const int loads = cache.loadsStarted();
    bool answered = false;
    // There is no wait here on purpose: the flag is checked straight after the call, so a hit has
    // to run its callback before image() returns.
    cache.image(withArt, std::nullopt, 480, nullptr, [&](const QImage& image) { answered = !image.isNull(); });
    EXPECT_TRUE(answered);
    EXPECT_EQ(cache.loadsStarted(), loads);
}

TEST_F(ArtworkCacheTest, MissesAreRememberedUntilForgotten)
{
    const auto later = dir / "later-art";
    // The album file does not exist yet and the song has no picture, so this first question
    // records a miss.
    EXPECT_TRUE(ask(plain, later).isNull());
    EXPECT_EQ(cache.missCount(), 1);
    const int loads = cache.loadsStarted();

    // A picture that appears meanwhile is not seen: the miss is answered from memory.
    savePicture(later, 100, 100, Qt::green);
    bool answered = false;
    cache.image(plain, later, 480, nullptr, [&](const QImage& image) { answered = image.isNull(); });
    EXPECT_TRUE(answered);
    EXPECT_EQ(cache.loadsStarted(), loads);

    cache.forgetMisses();
    EXPECT_EQ(centre(ask(plain, later)), QColor(Qt::green));
    // Exactly one more load shows that the miss was dropped and the file looked at again.
    EXPECT_EQ(cache.loadsStarted(), loads + 1);
}

TEST_F(ArtworkCacheTest, OwnArtOnlyAndSizesAreSeparateEntries)
{
    EXPECT_TRUE(ask(plain, std::nullopt).isNull());  // own art only: nothing
    EXPECT_FALSE(ask(plain, albumFile).isNull());    // with the album file: its picture
    EXPECT_FALSE(ask(plain, albumFile, 481).isNull());
    // The one miss belongs to the question without an album file. The two images are the same
    // picture kept once for 480 and once for 481.
    EXPECT_EQ(cache.missCount(), 1);
    EXPECT_EQ(cache.imageCount(), 2);

    cache.forgetAll();
    EXPECT_EQ(cache.missCount(), 0);
    EXPECT_EQ(cache.imageCount(), 0);
}

TEST_F(ArtworkCacheTest, BytesThatAreNoPictureGiveNothing)
{
    // This overwrites the blue picture from SetUp, so the file exists but cannot be decoded; the
    // next question covers files that do not exist at all.
    writeFile(albumFile, "not a picture");
    EXPECT_TRUE(ask(plain, albumFile).isNull());
    EXPECT_TRUE(ask(dir / "missing.mp3", dir / "missing-art").isNull());
}

// Each embedded picture is tried in turn: one that doesn't decode gives way to the next, in
// every format that carries several, and the bytes handed to those who serve or copy the cover
// are those of the picture shown.
TEST_F(ArtworkCacheTest, APictureThatDoesNotDecodeGivesWayToTheNext)
{
    const auto good = dir / "green.png";
    savePicture(good, 300, 300, Qt::green);
    for (const char* name : {"spoiled.mp3", "spoiled.m4a", "spoiled.flac"}) {
        const auto song = dir / name;
        makeAudioWithPictures(song, {dir / "red.png", good});
        spoilEmbeddedPicture(song, dir / "red.png");
        // The blue album file is offered too, so a lookup that gave up after the first spoiled
        // picture would show blue instead of green.
        const QImage image = ask(song, albumFile);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(centre(image), QColor(Qt::green)) << name;
        EXPECT_EQ(ArtworkCache::embeddedPicture(song), QByteArray::fromStdString(readFile(good))) << name;
    }
    // None decodes: nothing of the song's own, and the album's picture file stands in.
    const auto bad = dir / "bad.mp3";
    makeAudioWithPictures(bad, {dir / "red.png"});
    spoilEmbeddedPicture(bad, dir / "red.png");
    EXPECT_EQ(ArtworkCache::embeddedPicture(bad), std::nullopt);
    EXPECT_EQ(centre(ask(bad, albumFile)), QColor(Qt::blue));
}
