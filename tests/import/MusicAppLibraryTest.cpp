/*
 * Checks how an exported Music app library is turned into import candidates, skipped songs, counts
 * and playlists. Tests of list() start from libraryIn(), which writes a copy of the committed XML
 * into a temporary folder beside small placeholder songs. A test may then change the songs or the
 * XML, and has to do so before list() runs, because the result depends on what is on disk at that
 * moment. Tests of read() write their own short XML, since they need only the parser and no songs.
 * Passing an AlbumArtStore to list() also brings in the saving of album pictures.
 */
#include "import/MusicAppLibrary.h"
#include "audiofiles/TagWriter.h"
#include "import/Importer.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <sys/stat.h>

#include <algorithm>

namespace folvia::test {
namespace {

namespace fs = std::filesystem;

// The committed library with its song locations pointing into `folder`.
fs::path libraryIn(const TempDir& folder)
{
    std::string xml = readFile(fs::path(FOLVIA_IMPORT_DATA) / "Library.xml");
    // Fully encoded, so that a temporary path with spaces or accents is written the way a file URL
    // in the XML has to be. The slash is added because the placeholder replaced below ends with
    // one.
    const std::string base =
        QUrl::fromLocalFile(QString::fromStdString(folder.path().string())).toString(QUrl::FullyEncoded).toStdString() + "/";
    for (size_t at; (at = xml.find("file:///FIXTURE/")) != std::string::npos;)
        xml.replace(at, 16, base);
    const auto file = folder / "Library.xml";
    writeFile(file, xml);
    // One byte is enough where just the name and presence of a file count; a test that needs real
    // audio overwrites it. Gone.mp3 is left out on purpose, as the listing test expects it to be
    // reported missing.
    for (const char* name : {"Song One.mp3", "Voice.OGG", "Locked.m4p", "Film.m4a", "Together.m4a"})
        writeFile(folder / name, "x");
    return file;
}

TEST(MusicAppLibrary, ListsTheSongsHereAndCountsTheRest)
{
    TempDir dir;
    const auto listing = MusicAppLibrary::list(libraryIn(dir));

    // The size is asserted, not just expected, because the lines below index into the list and
    // would read past its end.
    ASSERT_EQ(listing.candidates.size(), 2u);
    const ImportCandidate& one = listing.candidates[0];
    EXPECT_EQ(one.url, dir / "Song One.mp3");
    EXPECT_EQ(one.kind, SourceKind::musicApp);
    EXPECT_EQ(one.externalID, "255");
    EXPECT_EQ(one.playCount, 5);
    // As seconds since 1970 this is 2020-05-01 10:00:00 UTC.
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

    // The protected song appears as a count and has no entry among the three skipped songs below.
    EXPECT_EQ(listing.protectedCount, 1);
    EXPECT_EQ(listing.notDownloaded, 3);
    ASSERT_EQ(listing.skipped.size(), 3u);
    EXPECT_EQ(listing.skipped[0].path, (dir / "Gone.mp3").string());
    EXPECT_EQ(listing.skipped[0].reason, "The Music app says the file is here, but it isn't.");
    EXPECT_EQ(listing.skipped[1].reason, "Not a format Folvia plays (.OGG).");
    EXPECT_EQ(listing.skipped[1].title, "Odd Format");
    // The cloud song of an album that is here is listed; the cloud-only album is only counted.
    EXPECT_EQ(listing.skipped[2].title, "Song Two");
    // There is no local file to name, so the path is empty and the title has to identify the song.
    EXPECT_EQ(listing.skipped[2].path, "");
    EXPECT_EQ(listing.skipped[2].reason,
              "Not downloaded to this computer when Folvia looked, though other songs on its album were.");

    // Smart playlists and playlists with nothing here are reported as numbers; just one playlist,
    // Mix, comes through as a list.
    EXPECT_EQ(listing.smartPlaylists, 1);
    EXPECT_EQ(listing.playlistsWithNothingHere, 2);
    ASSERT_EQ(listing.playlists.size(), 1u);
    const PlaylistImport& mix = listing.playlists[0];
    EXPECT_EQ(mix.name, "Mix");
    EXPECT_EQ(mix.origin, PlaylistOrigin::musicApp);
    EXPECT_EQ(mix.key, "2563");
    ASSERT_EQ(mix.entries.size(), 2u);
    // A song that isn't on this computer keeps its place in the playlist, with an empty path and
    // its Music app ID, so the order of the entries survives.
    EXPECT_EQ(mix.entries[0].title, "Cloud Song");
    EXPECT_EQ(mix.entries[0].path, "");
    EXPECT_EQ(mix.entries[0].musicAppID, "259");
    EXPECT_DOUBLE_EQ(mix.entries[0].duration, 2.0);
    EXPECT_EQ(mix.entries[1].path, (dir / "Song One.mp3").string());
}

// A named pipe where the Music app says a song is: left out with its reason, never opened
// (reading it would wait for a writer for ever).
TEST(MusicAppLibrary, ANamedPipeWhereASongShouldBeIsLeftOut)
{
    TempDir dir;
    const auto library = libraryIn(dir);
    // The placeholder has to go first: mkfifo() fails when the name is already taken.
    fs::remove(dir / "Song One.mp3");
    ASSERT_EQ(::mkfifo((dir / "Song One.mp3").c_str(), 0644), 0);
    // With an art store list() also looks inside songs for a picture, so the pipe is tested
    // against that way of opening it too.
    const AlbumArtStore art(dir / "Artwork");
    MusicAppLibrary::Listing listing;
    runDespitePipes([&] { listing = MusicAppLibrary::list(library, &art); }, {dir / "Song One.mp3"});
    ASSERT_EQ(listing.candidates.size(), 1u);
    EXPECT_NE(listing.candidates[0].url, dir / "Song One.mp3");
    // Looked up by title because the library's other skipped songs are in the same list. The
    // assertion below protects the dereference of the iterator.
    const auto skip = std::find_if(listing.skipped.begin(), listing.skipped.end(),
                                   [](const ImportSkip& s) { return s.title == "Song One"; });
    ASSERT_NE(skip, listing.skipped.end());
    EXPECT_EQ(skip->path, (dir / "Song One.mp3").string());
    EXPECT_EQ(skip->reason, "Not a file Folvia can read: a folder, a named pipe or a device.");
}

TEST(MusicAppLibrary, ALocationSpelledInTheOtherUnicodeFormIsFound)
{
    // The Music app names the file decomposed ("Cafe" and a combining accent); the copy of its
    // folder here holds the name composed.
    TempDir dir;
    const fs::path library = libraryIn(dir);
    std::string xml = readFile(library);
    // No slash at the end here, unlike in libraryIn(); the two file names below bring their own.
    const std::string base = QUrl::fromLocalFile(QString::fromStdString(dir.path().string())).toString(QUrl::FullyEncoded).toStdString();
    const std::string written = base + "/Song%20One.mp3";
    const size_t at = xml.find(written);
    ASSERT_NE(at, std::string::npos);
    // %CC%81 is the UTF-8 form of U+0301, the combining acute accent, so the XML says "e" plus
    // accent while the file made below uses the single character U+00E9.
    xml.replace(at, written.size(), base + "/Cafe%CC%81.mp3");
    writeFile(library, xml);
    // Without the old file, the song can be found under the accented name alone.
    fs::remove(dir / "Song One.mp3");
    writeFile(dir / "Caf\u00E9.mp3", "x");

    const auto listing = MusicAppLibrary::list(library);
    ASSERT_EQ(listing.candidates.size(), 2u);
    // The result carries the spelling on disk, not the one in the XML, so later steps can open the
    // path as it is. The playlist entry below must agree with it.
    EXPECT_EQ(listing.candidates[0].url, dir / "Caf\u00E9.mp3");
    ASSERT_EQ(listing.playlists.size(), 1u);
    EXPECT_EQ(listing.playlists[0].entries[1].path, (dir / "Caf\u00E9.mp3").string());
}

TEST(MusicAppLibrary, AFileThatIsNoLibraryIsAnError)
{
    TempDir dir;
    EXPECT_THROW(MusicAppLibrary::read(dir / "missing.xml"), MusicAppLibrary::Error);
    // Cut off inside the first track: the XML is broken although its beginning looks like a
    // library.
    writeFile(dir / "bad.xml", "<plist><dict><key>Tracks</key><dict><key>1</key>");
    EXPECT_THROW(MusicAppLibrary::read(dir / "bad.xml"), MusicAppLibrary::Error);
    // Well-formed XML, but without a Tracks list it isn't accepted as an empty library.
    writeFile(dir / "none.xml", "<plist><dict><key>Major Version</key><integer>1</integer></dict></plist>");
    EXPECT_THROW(MusicAppLibrary::read(dir / "none.xml"), MusicAppLibrary::Error);
}

// A date past what the library's time points hold is no date, not an overflowed one.
TEST(MusicAppLibrary, DatesOutOfRangeAreNone)
{
    TempDir dir;
    struct Case {
        const char* date;
        bool kept;
    };
    // A signed 64-bit count of nanoseconds from 1970 reaches about 292 years each way, roughly
    // 1677 to 2262. 2021 lies inside, 4040 and 1500 outside at either end.
    const Case cases[] = {{"2021-05-01T10:00:00Z", true}, {"4040-05-01T10:00:00Z", false}, {"1500-01-01T00:00:00Z", false}};
    for (const auto& c : cases) {
        writeFile(dir / "dated.xml", std::string("<plist><dict><key>Tracks</key><dict><key>1</key><dict><key>Track ID</key>"
                                                 "<integer>1</integer><key>Date Added</key><date>")
                                         + c.date + "</date></dict></dict></dict></plist>");
        const auto library = MusicAppLibrary::read(dir / "dated.xml");
        // A date that can't be held costs the song just its date; the song itself is still read.
        ASSERT_EQ(library.items.size(), 1u);
        EXPECT_EQ(library.items[0].dateAdded.has_value(), c.kept) << c.date;
    }
}

// The reader descends once per nested list: a hostile file nested without end is refused
// with a reason, not read until the stack runs out; a real library's few levels read.
TEST(MusicAppLibrary, ListsNestedBeyondReasonAreRefused)
{
    TempDir dir;
    // Puts a valid one-song Tracks list first, then nests dicts and arrays in turn under Extra and
    // closes them in reverse order. nested(2) gives a dict whose key k holds an empty array. An
    // even count ends on an array, so each dict key has its value.
    auto nested = [](int levels) {
        std::string xml = "<plist><dict><key>Tracks</key><dict><key>1</key><dict><key>Track ID</key>"
                          "<integer>1</integer></dict></dict><key>Extra</key>";
        for (int i = 0; i < levels; ++i)
            xml += i % 2 ? "<array>" : "<dict><key>k</key>";
        for (int i = levels - 1; i >= 0; --i)
            xml += i % 2 ? "</array>" : "</dict>";
        return xml + "</dict></plist>";
    };
    // 40 levels and the dicts around them stay below the limit of 64, so the song before the
    // nested part must come through.
    writeFile(dir / "fine.xml", nested(40));
    EXPECT_EQ(MusicAppLibrary::read(dir / "fine.xml").items.size(), 1u);
    writeFile(dir / "deep.xml", nested(100000));
    // Caught by hand instead of with EXPECT_THROW, because the message must show that the depth
    // limit refused the file and not some other error.
    try {
        MusicAppLibrary::read(dir / "deep.xml");
        ADD_FAILURE() << "a library nested 100,000 levels deep was read";
    } catch (const MusicAppLibrary::Error& e) {
        EXPECT_NE(std::string(e.what()).find("nested more than 64 levels"), std::string::npos) << e.what();
    }
}

}
}

namespace folvia::test {
namespace {

TEST(MusicAppLibrary, AnAlbumWithoutASavedPictureGetsTheOneInItsFirstSong)
{
    TempDir dir;
    const auto library = libraryIn(dir);
    // Must follow libraryIn(), which wrote a one-byte placeholder under this name, and come before
    // the tag is written, which needs real audio to hold it.
    makeAudio(dir / "Song One.mp3", 0.2);
    TagChanges cover;
    cover.artwork = "\xFF\xD8 picture of the first album";
    TagWriter::write(cover, dir / "Song One.mp3");
    const AlbumArtStore art{dir / "support" / "Artwork"};

    const auto listing = MusicAppLibrary::list(library, &art);
    ASSERT_EQ(listing.candidates.size(), 2u);
    // Builds the pair under which the store files a picture. The compilation flag goes into the
    // group artist, so the raw artist tag could point to another picture.
    auto albumOf = [](const ImportCandidate& c) {
        return std::pair(Importer::groupArtist(*c.metadata, c.compilation), c.metadata->album);
    };
    const auto [artist, album] = albumOf(listing.candidates[0]);
    EXPECT_EQ(AlbumArtStore::read(art.url(artist, album)), QByteArray("\xFF\xD8 picture of the first album"));
    // A song without a picture saves nothing; a picture saved before stays.
    const auto [otherArtist, otherAlbum] = albumOf(listing.candidates[1]);
    EXPECT_FALSE(fs::exists(art.url(otherArtist, otherAlbum)));
    // Replaces the saved picture with different bytes while the song still holds its own, so the
    // second listing would show up here if it overwrote what was saved.
    art.save("kept", artist, album);
    MusicAppLibrary::list(library, &art);
    EXPECT_EQ(AlbumArtStore::read(art.url(artist, album)), QByteArray("kept"));
}

}
}
