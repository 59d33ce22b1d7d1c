/*
 * Runs the cleaner against a store and a music folder on disk, and checks that a song's row, its
 * file and the saved fixes stay in step. A test adds songs, calls a merge, a join, a genre change
 * or a refile, and then reads the rows again, because the tracks returned by add() are copies from
 * before the change. The text in a file shows which song's file ended up at a path. Folders left
 * empty must be gone, and songs outside the change must equal their earlier copies.
 */
#include "art/AlbumArtStore.h"
#include "art/ArtQueries.h"
#include "cleanup/CleanupFixture.h"
#include "cleanup/CleanupQueries.h"

#include <gmock/gmock.h>

#include <QLocale>

#include <thread>

namespace folvia::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A row of the edits table as the tests compare it. What scope and match hold depends on field:
// for "album" they are the artist and the old album name, for "albumArtistForAlbum" the album and
// the artist, for "genre" the artist and the album. The equality serves the matchers, and the
// stream operator makes a failed match readable.
struct SavedFix {
    std::string field, scope, match, value;
    bool operator==(const SavedFix&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const SavedFix& f)
    {
        return out << f.field << "|" << f.scope << "|" << f.match << "|" << f.value;
    }
};

class CleanerTest : public CleanupFixture {
protected:
    // Holds the store's lock for the whole query. Rows come in order of id, so the ElementsAre
    // lists below also check the order in which fixes were saved.
    std::vector<SavedFix> savedFixes()
    {
        auto guard = store->lock();
        return store->database().query("SELECT field, scope, match, value FROM edits ORDER BY id", {},
                                       [](const SQLiteDatabase::Row& row) {
                                           return SavedFix{row.text(0), row.text(1), row.text(2), row.text(3)};
                                       });
    }

    // Looks the song up by id, since its path and names may have changed; value() throws if the
    // row is gone.
    Track reread(const Track& song) { return trackWithID(song.id).value(); }

    // The qualified name is needed because this member hides the free function it calls.
    bool compilation(const Track& song) { return folvia::compilation(*store, song.id); }
};

TEST(CleanerOutcomeTest, SummaryCountsFixesAndNamesTheFirstThreeFailures)
{
    // The thousands separator in "1,234" comes from the default locale, so it is fixed here rather
    // than left to the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        Cleaner::Outcome outcome;
        std::string summary;
    };
    // Failures are listed as they come: an empty title and a repeated one each take up a place, so
    // five failures give "A, , A". The separator and the failure part are left out when nothing
    // failed.
    const std::vector<Case> cases = {
        {{0, {}}, "Fixed 0 songs"},
        {{1, {}}, "Fixed 1 song"},
        {{2, {"Blue"}}, "Fixed 2 songs \u00B7 1 couldn't be fixed: Blue"},
        {{0, {"A", "", "A", "D", "E"}}, "Fixed 0 songs \u00B7 5 couldn't be fixed: A, , A"},
        {{1234, {}}, "Fixed 1,234 songs"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.outcome.summary(), c.summary);
}

TEST_F(CleanerTest, MergingArtistsRefilesTheSongsAndSavesAFixPerName)
{
    Track come = add({.title = "Come Together", .artist = "Beatles", .album = "Abbey Road"});
    Track something = add({.title = "Something", .artist = "The Beatles", .album = "Abbey Road", .trackNumber = 2});
    Track other = add({.title = "Other", .artist = "Stones", .album = "Abbey Road"});
    ASSERT_EQ(come.storePath, "Beatles/Abbey Road/01 Come Together.mp3");

    // The third argument extends the merge to album artists, the fourth saves the fixes. The name
    // kept may stand in the list of names to merge.
    Cleaner::Outcome outcome = cleaner->mergeArtists({"Beatles", "The Beatles"}, "The Beatles", false, true);

    // Only the song by "Beatles" counts; the one that already has the name kept isn't written.
    EXPECT_EQ(outcome, (Cleaner::Outcome{1, {}}));
    Track moved = reread(come);
    EXPECT_EQ(moved.artist, "The Beatles");
    EXPECT_EQ(moved.groupArtist, "The Beatles");
    EXPECT_EQ(moved.storePath, "The Beatles/Abbey Road/01 Come Together.mp3");
    // add() writes the title into the file, so this shows that the file itself moved along with
    // the row.
    EXPECT_EQ(contentAt(moved.storePath), "Come Together");
    // The last song has left the artist's folder, so the folder is removed with it.
    EXPECT_FALSE(fs::exists(music.root / "Beatles"));
    EXPECT_EQ(reread(something), something);
    EXPECT_EQ(reread(other), other);
    // The name kept gets no fix onto itself, though it was among the names passed.
    EXPECT_THAT(savedFixes(), ElementsAre(SavedFix{"artist", "", "Beatles", "The Beatles"}));
}

TEST_F(CleanerTest, ANameTypedDecomposedIsStoredAndFiledComposed)
{
    Track song = add({.title = "Song", .artist = "Chloe", .album = "Live"});
    // The new name ends in a plain "e" followed by a combining accent. It has to be stored as the
    // single character U+00E9, or two names that look alike would count as different artists and
    // folders.
    Cleaner::Outcome outcome = cleaner->mergeArtists({"Chloe"}, "Chloe\u0301", false, false);
    EXPECT_EQ(outcome.fixed, 1);
    Track moved = reread(song);
    EXPECT_EQ(moved.artist, "Chlo\u00E9");
    EXPECT_EQ(moved.groupArtist, "Chlo\u00E9");
    EXPECT_EQ(moved.storePath, "Chlo\u00E9/Live/01 Song.mp3");

    Track other = add({.title = "Other", .artist = "Ann", .album = "Live"});
    // Album names follow the same rule, and so does the genre below.
    cleaner->mergeAlbums("Ann", {"Live"}, "Vie\u0301", false);
    EXPECT_EQ(reread(other).album, "Vi\u00E9");

    // Only the song's id is filled in; its genre is left empty, so the song counts as one that
    // still needs the genre.
    GenreAlbum album{.groupArtist = "Ann", .album = "Vi\u00E9", .songs = {{.id = other.id}}};
    EXPECT_EQ(cleaner->setGenre(album, "Ye\u0301-ye\u0301", false), 1);
    EXPECT_EQ(reread(other).genre, "Y\u00E9-y\u00E9");
}

TEST_F(CleanerTest, MergingAlbumArtistsTooKeepsAnotherArtistAndRefilesUnderTheNameKept)
{
    // The album artist, not the artist, decides the group and so the folder.
    Track guest = add({.title = "Duet", .artist = "Guest", .albumArtist = "Beatles", .album = "Live"});
    ASSERT_EQ(guest.storePath, "Beatles/Live/01 Duet.mp3");

    // With album artists included, the song is refiled although its artist, "Guest", isn't being
    // merged.
    Cleaner::Outcome outcome = cleaner->mergeArtists({"Beatles"}, "The Beatles", true, true);

    EXPECT_EQ(outcome.fixed, 1);
    Track moved = reread(guest);
    EXPECT_EQ(moved.artist, "Guest");
    EXPECT_EQ(moved.albumArtist, "The Beatles");
    EXPECT_EQ(moved.groupArtist, "The Beatles");
    EXPECT_EQ(moved.storePath, "The Beatles/Live/01 Duet.mp3");
    // Including album artists saves two fixes for the one name, even though no song here has
    // "Beatles" as its artist.
    EXPECT_THAT(savedFixes(), ElementsAre(SavedFix{"artist", "", "Beatles", "The Beatles"},
                                          SavedFix{"albumArtist", "", "Beatles", "The Beatles"}));
}

TEST_F(CleanerTest, NothingToMergeChangesNothingAndNamesWithoutSongsStillSaveFixes)
{
    Track song = add({.title = "T", .artist = "Beyonc\u00E9"});

    // The same name in decomposed form is the name kept.
    Cleaner::Outcome none = cleaner->mergeArtists({"Beyonce\u0301", "Beyonc\u00E9"}, "Beyonc\u00E9", true, true);
    // Both names are equal to the name kept once composed, so nothing is left to merge, and no fix
    // is saved although saving was asked for.
    EXPECT_EQ(none, Cleaner::Outcome{});
    EXPECT_EQ(none.summary(), "Fixed 0 songs");
    EXPECT_THAT(savedFixes(), IsEmpty());

    Cleaner::Outcome unmatched = cleaner->mergeArtists({"Nobody", "Noone"}, "Beyonc\u00E9", false, true);
    EXPECT_EQ(unmatched, Cleaner::Outcome{});
    // Saving doesn't depend on a match: no song bears these names, yet each gets its fix, in the
    // order given.
    EXPECT_THAT(savedFixes(), ElementsAre(SavedFix{"artist", "", "Nobody", "Beyonc\u00E9"},
                                          SavedFix{"artist", "", "Noone", "Beyonc\u00E9"}));
    EXPECT_EQ(reread(song), song);
}

TEST_F(CleanerTest, ASongThatEndsUpWithAnotherSongsNamesGetsTheNumberedName)
{
    Track first = add({.title = "T", .artist = "A", .album = "Alb"});
    Track second = add({.title = "T", .artist = "B", .album = "Alb"});

    // The merge would file the second song as "A/Alb/01 T.mp3", where the first one already is, so
    // it takes the next number instead of replacing that file.
    EXPECT_EQ(cleaner->mergeArtists({"B"}, "A", false, false).fixed, 1);

    EXPECT_EQ(reread(first).storePath, "A/Alb/01 T.mp3");
    EXPECT_EQ(reread(second).storePath, "A/Alb/01 T 2.mp3");
    EXPECT_EQ(contentAt("A/Alb/01 T.mp3"), "T");
    EXPECT_FALSE(fs::exists(music.root / "B"));
}

TEST_F(CleanerTest, RefilingASongAlreadyInPlaceMovesNothing)
{
    Track first = add({.title = "T", .artist = "A", .album = "Alb"});
    Track second = add({.title = "T", .artist = "A", .album = "Alb"});
    // Both files would otherwise hold "T"; a text of its own lets the second one be told apart
    // after the moves.
    writeSong(second.storePath, "second");
    ASSERT_EQ(second.storePath, "A/Alb/01 T 2.mp3");
    // These tags lead to "A/Alb/01 T.mp3", the plain name both songs would like to have.
    AudioTags tags;
    tags.title = "T";
    tags.album = "Alb";
    tags.trackNumber = 1;

    EXPECT_EQ(cleaner->refile(first, tags, "A"), first.storePath);
    // Its numbered name is its own while the plain name is taken: no move to "… 3".
    EXPECT_EQ(cleaner->refile(second, tags, "A"), "A/Alb/01 T 2.mp3");
    EXPECT_EQ(contentAt("A/Alb/01 T 2.mp3"), "second");

    // Once the plain name is free, the song takes it.
    sql("DELETE FROM tracks WHERE id=" + std::to_string(first.id));
    // Row and file both have to go, as either one alone keeps the name taken.
    fs::remove(music.root / first.storePath);
    EXPECT_EQ(cleaner->refile(second, tags, "A"), "A/Alb/01 T.mp3");
    EXPECT_EQ(contentAt("A/Alb/01 T.mp3"), "second");
}

TEST_F(CleanerTest, RefileNumbersPastNamesTakenByRowsOrFiles)
{
    // The title has a dot in it, so the number must go before the real extension and not after
    // "No".
    Track song = add({.title = "No. 5", .artist = "Old", .album = "B", .ext = "flac"});
    // This song takes the plain name with its row and file; the stray file below takes number 2
    // without a row. The first free number is therefore 3.
    add({.title = "No. 5", .artist = "A", .album = "B", .ext = "flac"});
    writeSong("A/B/01 No. 5 2.flac", "a file no song knows");
    AudioTags tags;
    tags.title = "No. 5";
    tags.album = "B";
    tags.trackNumber = 1;

    EXPECT_EQ(cleaner->refile(song, tags, "A"), "A/B/01 No. 5 3.flac");
    EXPECT_EQ(contentAt("A/B/01 No. 5 3.flac"), "No. 5");
    // The stray file is neither replaced nor moved.
    EXPECT_EQ(contentAt("A/B/01 No. 5 2.flac"), "a file no song knows");
    EXPECT_FALSE(fs::exists(music.root / "Old"));
    // The row is the caller's to write.
    EXPECT_EQ(reread(song).storePath, "Old/B/01 No. 5.flac");
}

TEST_F(CleanerTest, ASongWhoseFileIsMissingFailsAloneAndKeepsItsRow)
{
    Track one = add({.title = "One", .artist = "Old", .album = "First"});
    // This row has no file behind it, so its move must fail.
    Track two = add({.title = "Two", .artist = "Old", .album = "Second", .withFile = false});
    Track three = add({.title = "Three", .artist = "Old", .album = "Third"});

    Cleaner::Outcome outcome = cleaner->mergeArtists({"Old"}, "New", false, false);

    // The failure is reported by title and doesn't stop the merge: the song after it is still
    // fixed.
    EXPECT_EQ(outcome, (Cleaner::Outcome{2, {"Two"}}));
    EXPECT_EQ(reread(one).storePath, "New/First/01 One.mp3");
    EXPECT_EQ(reread(three).storePath, "New/Third/01 Three.mp3");
    // The row is unchanged as a whole, artist included, so it doesn't claim a name or a path that
    // the file never got.
    EXPECT_EQ(reread(two), two);
    EXPECT_TRUE(hasFile("New/First/01 One.mp3"));
    EXPECT_TRUE(hasFile("New/Third/01 Three.mp3"));
    // No empty folder is left where the song would have gone.
    EXPECT_FALSE(fs::exists(music.root / "New/Second"));
}

TEST_F(CleanerTest, ARowThatCantBeWrittenGetsItsFileBack)
{
    Track one = add({.title = "One", .artist = "Old", .album = "First"});
    Track two = add({.title = "Two", .artist = "Old", .album = "Second"});
    Track three = add({.title = "Three", .artist = "Old", .album = "Third"});
    // SQLite refuses an update that sets store_path for this one title, which stands in for a
    // failing write. RAISE(ABORT) undoes the statement, so the old row stays.
    sql("CREATE TRIGGER refuse BEFORE UPDATE OF store_path ON tracks WHEN NEW.title='Two' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    Cleaner::Outcome outcome = cleaner->mergeArtists({"Old"}, "New", false, false);

    EXPECT_EQ(outcome, (Cleaner::Outcome{2, {"Two"}}));
    EXPECT_EQ(reread(two), two);
    // The file is back at the path its row still gives, and the folder for the new place is gone
    // again.
    EXPECT_EQ(contentAt(two.storePath), "Two");
    EXPECT_FALSE(fs::exists(music.root / "New/Second"));
    EXPECT_EQ(reread(one).storePath, "New/First/01 One.mp3");
    EXPECT_EQ(reread(three).storePath, "New/Third/01 Three.mp3");
    // The two songs that were moved leave their old folders empty, so those are removed;
    // "Old/Second" stays because its song came back.
    EXPECT_FALSE(fs::exists(music.root / "Old/First"));
    EXPECT_TRUE(fs::exists(music.root / "Old/Second"));
}

TEST_F(CleanerTest, MergingAlbumsRenamesOnlyThatArtistsAlbums)
{
    Track song = add({.title = "T", .artist = "A", .album = "Abbey road"});
    Track kept = add({.title = "U", .artist = "A", .album = "Abbey Road", .trackNumber = 2});
    // The same album name under another artist, which must stay as it is.
    Track elsewhere = add({.title = "V", .artist = "B", .album = "Abbey road"});

    Cleaner::Outcome outcome = cleaner->mergeAlbums("A", {"Abbey Road", "Abbey road"}, "Abbey Road", true);

    EXPECT_EQ(outcome, (Cleaner::Outcome{1, {}}));
    EXPECT_EQ(reread(song).album, "Abbey Road");
    EXPECT_EQ(reread(song).storePath, "A/Abbey Road/01 T.mp3");
    // The two spellings differ only in case, so this check needs a file system that tells them
    // apart.
    EXPECT_FALSE(fs::exists(music.root / "A/Abbey road"));
    EXPECT_EQ(reread(kept), kept);
    EXPECT_EQ(reread(elsewhere), elsewhere);
    // The fix carries the artist as its scope, so it applies to the albums of "A" and not to the
    // one of "B".
    EXPECT_THAT(savedFixes(), ElementsAre(SavedFix{"album", "A", "Abbey road", "Abbey Road"}));
}

TEST_F(CleanerTest, JoiningUnderVariousArtistsMakesACompilation)
{
    Track a = add({.title = "One", .artist = "A", .album = "Mix"});
    Track b = add({.title = "Two", .artist = "B", .album = "Mix", .trackNumber = 2});
    // This song already has an album artist of its own, so the join passes it over: two songs are
    // fixed, not three.
    Track credited = add({.title = "Three", .artist = "B", .albumArtist = "B", .album = "Mix", .trackNumber = 3});
    SplitAlbum split{"Mix", {{"A", 1}, {"B", 2}}, "Various Artists", true};

    // Joining writes the album artist and leaves each song's own artist alone. That moves the
    // songs into one folder and marks them as a compilation.
    Cleaner::Outcome outcome = cleaner->join(split, "Various Artists", true);

    EXPECT_EQ(outcome, (Cleaner::Outcome{2, {}}));
    for (const Track& song : {a, b}) {
        Track joined = reread(song);
        EXPECT_EQ(joined.albumArtist, "Various Artists");
        EXPECT_EQ(joined.groupArtist, "Various Artists");
        EXPECT_EQ(joined.artist, song.artist);
        EXPECT_TRUE(compilation(song));
    }
    EXPECT_EQ(reread(a).storePath, "Various Artists/Mix/01 One.mp3");
    EXPECT_EQ(reread(b).storePath, "Various Artists/Mix/02 Two.mp3");
    EXPECT_EQ(reread(credited), credited);
    // One fix for each artist in the split, with the album as its scope.
    EXPECT_THAT(savedFixes(), ElementsAre(SavedFix{"albumArtistForAlbum", "Mix", "A", "Various Artists"},
                                          SavedFix{"albumArtistForAlbum", "Mix", "B", "Various Artists"}));
}

TEST_F(CleanerTest, JoiningUnderAnArtistWritesNoCompilationAndSavesNoFixForThatArtist)
{
    Track main = add({.title = "One", .artist = "Artist", .album = "Album"});
    Track guest = add({.title = "Two", .artist = "Artist feat. Guest", .album = "Album", .trackNumber = 2});
    // A song without an artist is listed in the split as "Unknown Artist"; the join has to find it
    // by that name although its artist is empty.
    Track unnamed = add({.title = "Three", .artist = "", .album = "Album", .trackNumber = 3});
    // The mark is set beforehand, so the check below proves that the join clears it and doesn't
    // merely leave it unset.
    sql("UPDATE tracks SET compilation=1 WHERE id=" + std::to_string(guest.id));
    SplitAlbum split{"Album", {{"Artist", 1}, {"Artist feat. Guest", 1}, {"Unknown Artist", 1}}, "Artist", false};

    Cleaner::Outcome outcome = cleaner->join(split, "Artist", true);

    // The main artist's song counts too: it already has the right artist, but its album artist is
    // still to be written.
    EXPECT_EQ(outcome.fixed, 3);
    EXPECT_EQ(reread(guest).storePath, "Artist/Album/02 Two.mp3");
    EXPECT_EQ(reread(unnamed).storePath, "Artist/Album/03 Three.mp3");
    EXPECT_EQ(reread(main).albumArtist, "Artist");
    EXPECT_FALSE(compilation(guest));
    // Of the three names in the split, one gets a fix: the name kept needs none, and neither does
    // "Unknown Artist", which stands for an empty artist.
    EXPECT_THAT(savedFixes(), ElementsAre(SavedFix{"albumArtistForAlbum", "Album", "Artist feat. Guest", "Artist"}));
}

TEST_F(CleanerTest, MergesAndJoinsCarryAnAlbumsArtToItsNewName)
{
    const AlbumArtStore art{temp / "support" / "Artwork"};
    // This cleaner is given the art directory, so that it can move the pictures along with the
    // songs.
    Cleaner withArt(*store, music, art.directory);
    add({.title = "T", .artist = "A", .album = "Abbey road"});
    add({.title = "One", .artist = "B", .album = "Mix"});
    add({.title = "Two", .artist = "C", .album = "Mix", .trackNumber = 2});
    art.save("abbey", "A", "Abbey road");
    // Only the artist "B" has a picture for this album; it becomes the picture of the joined one.
    art.save("mix", "B", "Mix");
    AlbumSummary abbey;
    abbey.artist = "A";
    abbey.title = "Abbey road";
    // The art state is kept in the store, apart from the picture file, so it has to be carried
    // over as well.
    setArtState(*store, abbey, {AlbumArtState::Status::applied, "chosen"});

    withArt.mergeAlbums("A", {"Abbey road"}, "Abbey Road", false);
    withArt.join(SplitAlbum{"Mix", {{"B", 1}, {"C", 1}}, "Various Artists", true}, "Various Artists", false);

    EXPECT_EQ(AlbumArtStore::read(art.url("A", "Abbey Road")), QByteArray("abbey"));
    EXPECT_FALSE(fs::exists(art.url("A", "Abbey road")));
    // The key is the artist and the title with the byte 0x1F between them. The literal is split
    // because "A" and the letters after it are hex digits and would be read as part of the escape.
    EXPECT_EQ(artStates(*store).at("A\x1F"
                                   "Abbey Road"),
              (AlbumArtState{AlbumArtState::Status::applied, "chosen"}));
    EXPECT_EQ(artStates(*store).count("A\x1F"
                                      "Abbey road"),
              0u);
    // The join changes the artist under which the album is filed, not its title, so here the
    // picture moves from "B" to "Various Artists".
    EXPECT_EQ(AlbumArtStore::read(art.url("Various Artists", "Mix")), QByteArray("mix"));
    EXPECT_FALSE(fs::exists(art.url("B", "Mix")));
}

TEST_F(CleanerTest, SettingAGenreChangesOnlySongsWithoutItAndSavesTheFixRegardless)
{
    Track rock = add({.title = "R", .artist = "A", .album = "Alb"});
    Track bare = add({.title = "B", .artist = "A", .album = "Alb", .trackNumber = 2});
    sql("UPDATE tracks SET genre='Rock' WHERE id=" + std::to_string(rock.id));
    // The album lists its songs with the genres they had when it was put together: "Rock" for the
    // first, none for the second.
    GenreAlbum album{"A", "Alb", false, {{rock.id, "R", "A", {}, 1, "Rock"}, {bare.id, "B", "A", {}, 2, ""}}, {}};

    // Only the song without the genre is counted and written.
    EXPECT_EQ(cleaner->setGenre(album, "Rock", false), 1);
    EXPECT_EQ(reread(bare).genre, "Rock");
    // The genre has no part in the path, so the file stays where it is.
    EXPECT_EQ(reread(bare).storePath, bare.storePath);
    EXPECT_THAT(savedFixes(), IsEmpty());

    // The list is a copy and is brought up to date by hand, so the next call finds no song to
    // change and returns 0. The fix is saved all the same.
    album.songs[1].genre = "Rock";
    EXPECT_EQ(cleaner->setGenre(album, "Rock", true), 0);
    EXPECT_THAT(savedFixes(), ElementsAre(SavedFix{"genre", "A", "Alb", "Rock"}));
}

TEST_F(CleanerTest, SavingAFixAgainReplacesItsValue)
{
    add({.title = "T", .artist = "Beatles"});
    cleaner->mergeArtists({"Beatles"}, "The Beatles", false, true);
    // The first merge left no song under "Beatles", so this one only saves its fix.
    cleaner->mergeArtists({"Beatles"}, "Beatles, The", false, true);
    // Field, scope and match identify a fix, so the second value takes the place of the first and
    // no second row appears.
    EXPECT_THAT(savedFixes(), ElementsAre(SavedFix{"artist", "", "Beatles", "Beatles, The"}));
}

TEST_F(CleanerTest, CallsFromSeveralThreadsRunOneAtATime)
{
    std::vector<Track> songs;
    // Four songs each go to "Old0" and "Old1". All share the default album and track number, so
    // only their titles keep the paths apart in the end.
    for (int i = 0; i < 8; ++i)
        songs.push_back(add({.title = "T" + std::to_string(i), .artist = "Old" + std::to_string(i % 2)}));

    // Both merges file into the same "New/Album" folder, so they would meet there if they ran at
    // the same time.
    std::thread first([&] { cleaner->mergeArtists({"Old0"}, "New", false, false); });
    std::thread second([&] { cleaner->mergeArtists({"Old1"}, "New", false, false); });
    // Both threads must have ended before the rows and files are read, and a std::thread still
    // joinable when destroyed would end the program.
    first.join();
    second.join();

    for (const Track& song : songs) {
        Track moved = reread(song);
        EXPECT_EQ(moved.storePath, "New/Album/01 " + song.title + ".mp3");
        EXPECT_EQ(contentAt(moved.storePath), song.title);
    }
    // Each merge clears away its own old folder, so neither is left.
    EXPECT_FALSE(fs::exists(music.root / "Old0"));
    EXPECT_FALSE(fs::exists(music.root / "Old1"));
}

}
}

namespace folvia::test {
namespace {

// A file system that ignores case finds "ABBA/…" at the file of "abba/…"; a link from one
// folder name to the other makes the same collision here.
TEST_F(CleanupFixture, AFixOfTheCaseAloneKeepsTheSongsOwnNameOnAFileSystemThatIgnoresCase)
{
    const Track song = add({.title = "Waterloo", .artist = "abba", .album = "Gold"});
    ASSERT_EQ(song.storePath.substr(0, 5), "abba/");
    // The link is made after add() has created "abba". Its target is relative and is resolved from
    // the music folder, so "ABBA" leads to the same files.
    std::filesystem::create_directory_symlink("abba", music.root / "ABBA");
    const Cleaner::Outcome outcome = cleaner->mergeArtists({"abba", "ABBA"}, "ABBA", true, false);
    EXPECT_EQ(outcome.fixed, 1);
    const Track fixed = trackWithID(song.id).value();
    EXPECT_EQ(fixed.artist, "ABBA");
    // substr(4) drops "abba" and keeps the rest from the slash on. The new path already exists
    // through the link, but it is the song's own file, so it must not count as taken by another.
    EXPECT_EQ(fixed.storePath, "ABBA" + song.storePath.substr(4)) << "not a numbered name";
    EXPECT_EQ(contentAt(fixed.storePath), "Waterloo");
    size_t files = 0;
    // The walk starts in the real folder. A walk from the root would not enter the link, as the
    // iterator doesn't follow directory links by default.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(music.root / "abba"))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

}
}
