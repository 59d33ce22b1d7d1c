#include "import/MusicAppLibrary.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace folvia::test {
namespace {

namespace fs = std::filesystem;

// The committed library with its song locations pointing into `folder`.
fs::path libraryIn(const TempDir& folder)
{
    std::string xml = readFile(fs::path(FOLVIA_IMPORT_DATA) / "Library.xml");
    const std::string base =
        QUrl::fromLocalFile(QString::fromStdString(folder.path().string())).toString(QUrl::FullyEncoded).toStdString() + "/";
    for (size_t at; (at = xml.find("file:///FIXTURE/")) != std::string::npos;)
        xml.replace(at, 16, base);
    const auto file = folder / "Library.xml";
    writeFile(file, xml);
    for (const char* name : {"Song One.mp3", "Voice.OGG", "Locked.m4p", "Film.m4a", "Together.m4a"})
        writeFile(folder / name, "x");
    return file;
}

TEST(MusicAppLibrary, ListsTheSongsHereAndCountsTheRest)
{
    TempDir dir;
    const auto listing = MusicAppLibrary::list(libraryIn(dir));

    ASSERT_EQ(listing.candidates.size(), 2u);
    const ImportCandidate& one = listing.candidates[0];
    EXPECT_EQ(one.url, dir / "Song One.mp3");
    EXPECT_EQ(one.kind, SourceKind::musicApp);
    EXPECT_EQ(one.externalID, "255");
    EXPECT_EQ(one.playCount, 5);
    EXPECT_EQ(one.dateAdded, dateFromSeconds(1'588'327'200));
    EXPECT_FALSE(one.compilation);
    ASSERT_TRUE(one.metadata);
    EXPECT_EQ(one.metadata->title, "Song One");
    EXPECT_EQ(one.metadata->album, "Here Album");
    EXPECT_EQ(one.metadata->genre, "Pop");
    EXPECT_FALSE(one.metadata->trackNumber);
    EXPECT_EQ(one.metadata->discNumber, 2);
    EXPECT_EQ(one.metadata->year, 1999);
    EXPECT_DOUBLE_EQ(one.metadata->duration, 61.5);
    EXPECT_TRUE(listing.candidates[1].compilation);
    EXPECT_FALSE(listing.candidates[1].metadata->year);

    EXPECT_EQ(listing.protectedCount, 1);
    EXPECT_EQ(listing.notDownloaded, 3);
    ASSERT_EQ(listing.skipped.size(), 3u);
    EXPECT_EQ(listing.skipped[0].path, (dir / "Gone.mp3").string());
    EXPECT_EQ(listing.skipped[0].reason, "The Music app says the file is here, but it isn't.");
    EXPECT_EQ(listing.skipped[1].reason, "Not a format Folvia plays (.OGG).");
    EXPECT_EQ(listing.skipped[1].title, "Odd Format");
    // The cloud song of an album that is here is listed; the cloud-only album is only counted.
    EXPECT_EQ(listing.skipped[2].title, "Song Two");
    EXPECT_EQ(listing.skipped[2].path, "");
    EXPECT_EQ(listing.skipped[2].reason,
              "Not downloaded to this computer when Folvia looked, though other songs on its album were.");

    EXPECT_EQ(listing.smartPlaylists, 1);
    EXPECT_EQ(listing.playlistsWithNothingHere, 2);
    ASSERT_EQ(listing.playlists.size(), 1u);
    const PlaylistImport& mix = listing.playlists[0];
    EXPECT_EQ(mix.name, "Mix");
    EXPECT_EQ(mix.origin, PlaylistOrigin::musicApp);
    EXPECT_EQ(mix.key, "2563");
    ASSERT_EQ(mix.entries.size(), 2u);
    EXPECT_EQ(mix.entries[0].title, "Cloud Song");
    EXPECT_EQ(mix.entries[0].path, "");
    EXPECT_EQ(mix.entries[0].musicAppID, "259");
    EXPECT_DOUBLE_EQ(mix.entries[0].duration, 2.0);
    EXPECT_EQ(mix.entries[1].path, (dir / "Song One.mp3").string());
}

TEST(MusicAppLibrary, AFileThatIsNoLibraryIsAnError)
{
    TempDir dir;
    EXPECT_THROW(MusicAppLibrary::read(dir / "missing.xml"), MusicAppLibrary::Error);
    writeFile(dir / "bad.xml", "<plist><dict><key>Tracks</key><dict><key>1</key>");
    EXPECT_THROW(MusicAppLibrary::read(dir / "bad.xml"), MusicAppLibrary::Error);
    writeFile(dir / "none.xml", "<plist><dict><key>Major Version</key><integer>1</integer></dict></plist>");
    EXPECT_THROW(MusicAppLibrary::read(dir / "none.xml"), MusicAppLibrary::Error);
}

}
}
