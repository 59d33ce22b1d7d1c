/*
 * Checks tag edits on songs already in the library, where one edit must change the database row
 * and also move the file to the path its new tags give. editTracks works through the songs with a
 * Cleaner and reports how many it changed and the titles of those it couldn't. The tests then read
 * the rows again and look at the disk, because row and file have to agree after success and
 * failure alike. An album's saved picture and art state must follow the same rename.
 */
#include "tagedit/LibraryEdit.h"

#include "art/AlbumArtStore.h"
#include "art/ArtQueries.h"

#include "cleanup/CleanupFixture.h"

#include <gmock/gmock.h>

namespace folvia::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LibraryEditTest : public CleanupFixture {
protected:
    // The Track a test holds still has the values from before the edit, so results are read back
    // by ID. A missing song throws here and fails the test.
    Track reread(const Track& song) { return trackWithID(song.id).value(); }
};

TEST_F(LibraryEditTest, AnEditChangesTheRowAndRefilesTheFile)
{
    Track song = add({.title = "Intro", .artist = "Ann", .album = "Blue"});
    // Fixes the starting path, so that the new path below is known to result from the edit.
    ASSERT_EQ(song.storePath, "Ann/Blue/01 Intro.mp3");
    const Cleaner::Outcome outcome = editTracks(*cleaner, {song},
                                                TagEdit{.title = "Opening", .albumArtist = "Band", .genre = "Jazz", .year = std::optional<int>(1999)});
    EXPECT_EQ(outcome, (Cleaner::Outcome{1, {}}));
    const Track edited = reread(song);
    EXPECT_EQ(edited.title, "Opening");
    EXPECT_EQ(edited.albumArtist, "Band");
    // The album artist takes precedence over the artist "Ann", and the Filed Under artist is the
    // first folder of the path.
    EXPECT_EQ(edited.groupArtist, "Band");
    EXPECT_EQ(edited.genre, "Jazz");
    EXPECT_EQ(edited.year, 1999);
    EXPECT_EQ(edited.storePath, "Band/Blue/01 Opening.mp3");
    // The content is still that of the song as added, so this is the same file under a new name.
    EXPECT_EQ(contentAt(edited.storePath), "Intro");
    // Folders left empty by the move are removed, here "Blue" and then "Ann".
    EXPECT_FALSE(fs::exists(music.root / "Ann"));
}

TEST_F(LibraryEditTest, TheFiledUnderArtistFollowsTheCompilationFlag)
{
    struct Case {
        const char* name;
        bool stored;
        TagEdit edit;
        std::string groupArtist;
    };
    // Without names the flag chooses between the two fallback names. With only an artist, a set
    // flag still files the song under "Various Artists". An edit that doesn't mention the flag
    // leaves the stored one in force.
    const std::vector<Case> cases = {
        {"no names, no flag", false, TagEdit{.artist = "", .albumArtist = ""}, "Unknown Artist"},
        {"no names, flag set by the edit", false, TagEdit{.artist = "", .albumArtist = "", .compilation = true}, "Various Artists"},
        {"the stored flag decides", true, TagEdit{.artist = "Solo"}, "Various Artists"},
        {"the flag cleared by the edit", true, TagEdit{.artist = "Solo", .compilation = false}, "Solo"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case a title of its own, so the songs of different cases don't
        // compete for one path.
        Track song = add({.title = "Song " + std::to_string(n++), .artist = "Ann", .compilation = c.stored});
        EXPECT_EQ(editTracks(*cleaner, {song}, c.edit).fixed, 1) << c.name;
        const Track edited = reread(song);
        EXPECT_EQ(edited.groupArtist, c.groupArtist) << c.name;
        EXPECT_TRUE(hasFile(edited.storePath)) << c.name;
    }
}

TEST_F(LibraryEditTest, NumbersComeFromTitlesOfSongsGivenAnAlbum)
{
    Track alpha = add({.title = "01 Alpha", .album = "", .trackNumber = std::nullopt});
    Track beta = add({.title = "02 Beta", .album = "", .trackNumber = std::nullopt});
    Track kept = add({.title = "03 Gamma", .album = "Old", .trackNumber = std::nullopt});
    // Only songs without an album have their titles read. Gamma already has one, so its "03" may
    // belong to the title and stays there.
    const auto outcome = editTracks(*cleaner, {alpha, beta, kept}, TagEdit{.album = "New", .numbersFromTitles = true});
    EXPECT_EQ(outcome.fixed, 3);
    EXPECT_EQ(reread(alpha).title, "Alpha");
    EXPECT_EQ(reread(alpha).trackNumber, 1);
    // The path is built after the number has left the title: "02" comes from the track number and
    // "Beta" from the title. In the other order the number would appear twice.
    EXPECT_EQ(reread(beta).storePath, "Artist/New/02 Beta.mp3");
    EXPECT_EQ(reread(kept).title, "03 Gamma");
    EXPECT_EQ(reread(kept).trackNumber, std::nullopt);
}

// The song's row fails to take the edit after its file moved: the file goes back, so the row
// still names where the file is.
TEST_F(LibraryEditTest, AFileWhoseRowCantBeWrittenGoesBack)
{
    Track one = add({.title = "One", .album = "Blue"});
    Track two = add({.title = "Two", .album = "Blue", .trackNumber = 2});
    Track three = add({.title = "Three", .album = "Blue", .trackNumber = 3});
    // Fails the update of the middle song only, so the test can see what happens to the songs
    // before and after it.
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON tracks WHEN OLD.title='Two' BEGIN SELECT RAISE(ABORT, 'refused'); END");

    const auto outcome = editTracks(*cleaner, {one, two, three}, TagEdit{.album = "Green"});

    // One failure doesn't stop the batch: One and Three are still edited.
    EXPECT_EQ(outcome.fixed, 2);
    EXPECT_THAT(outcome.failures, ElementsAre("Two"));
    // The whole record is compared, so no part of the edit may remain in the row.
    EXPECT_EQ(reread(two), two);
    EXPECT_TRUE(hasFile(two.storePath));
    EXPECT_EQ(contentAt(two.storePath), "Two");
    // Together with the checks above this shows a move back, not a copy left at the new path.
    EXPECT_FALSE(hasFile("Artist/Green/02 Two.mp3"));
    EXPECT_EQ(reread(three).storePath, "Artist/Green/03 Three.mp3");
    EXPECT_TRUE(hasFile(reread(one).storePath));
}

// A record read before another change doesn't undo that change: each song is edited as the
// library has it at its turn.
TEST_F(LibraryEditTest, EditsApplyToTheSongAsTheLibraryHasItNow)
{
    Track song = add({.title = "Song", .album = "Blue"});
    ASSERT_EQ(editTracks(*cleaner, {song}, TagEdit{.album = "Green"}).fixed, 1);
    // The record passed here still says "Blue" and names the old path. Writing it back whole would
    // undo the first edit and lose track of the file.
    const auto outcome = editTracks(*cleaner, {song}, TagEdit{.genre = "Jazz"});
    EXPECT_EQ(outcome.fixed, 1);
    const Track edited = reread(song);
    EXPECT_EQ(edited.album, "Green");
    EXPECT_EQ(edited.genre, "Jazz");
    EXPECT_TRUE(hasFile(edited.storePath));

    // A song gone meanwhile is a failure by its title.
    Track gone = song;
    gone.id = 9999;
    EXPECT_THAT(editTracks(*cleaner, {gone}, TagEdit{.genre = "Pop"}).failures, ElementsAre("Song"));
    // No songs means no failures.
    EXPECT_THAT(editTracks(*cleaner, {}, TagEdit{.genre = "Pop"}).failures, IsEmpty());
}

// An album renamed by an edit keeps its saved picture and art state under its new name.
TEST_F(LibraryEditTest, AnEditedAlbumKeepsItsArt)
{
    const AlbumArtStore art{temp / "support" / "Artwork"};
    // Works on the fixture's store and music but is also told where pictures are kept, so it can
    // move them.
    Cleaner withArt(*store, music, art.directory);
    Track one = add({.title = "One", .artist = "Ann", .album = "Blue"});
    Track two = add({.title = "Two", .artist = "Ann", .album = "Blue", .trackNumber = 2});
    art.save("blue", "Ann", "Blue");
    AlbumSummary blue;
    blue.artist = "Ann";
    blue.title = "Blue";
    // The picture is a file and the state is in the store. Both are found by artist and album
    // title, so a rename has to carry each of them over.
    setArtState(*store, blue, {AlbumArtState::Status::applied, "chosen"});

    // Both songs of the album are in the edit, so nothing remains under the old name.
    EXPECT_EQ(editTracks(withArt, {one, two}, TagEdit{.album = "Blue Harbour"}).fixed, 2);

    EXPECT_EQ(AlbumArtStore::read(art.url("Ann", "Blue Harbour")), QByteArray("blue"));
    // The key is artist and title joined by \x1F. The literal is split because the B of "Blue"
    // would be read as part of the hex escape.
    EXPECT_EQ(artStates(*store).at("Ann\x1F"
                                   "Blue Harbour")
                  .status,
              AlbumArtState::Status::applied);
}
}
}
