/*
 * Checks two steps around importing: saved fixes applied to incoming tags, and songs held in
 * quarantine. The fixes are tested from a table of cases, each saved as rows of a fresh store and
 * then run through applyRules(). The quarantine tests place a file and its database row with
 * quarantine(), import or delete the songs, and then look at both the folder and the table,
 * because a song should stay or leave in both together.
 */
#include "ImportFixture.h"

#include "import/ImportQueries.h"
#include "import/Quarantine.h"

#include <QStandardPaths>

namespace folvia::test {
namespace {

// The text columns of one row in the edits table. What scope and match mean depends on field: an
// album or genre fix has the artist as scope and the album as match, albumArtistForAlbum has the
// album as scope and the artist as match, and an artist fix has an empty scope.
struct Fix {
    std::string field, scope, match, value;
};

TEST(SavedFixes, ApplyToIncomingTags)
{
    struct Case {
        std::string name;
        std::vector<Fix> fixes;  // saved oldest first
        AudioTags tags;
        bool compilation;
        // Empty when applyRules() has nothing to change; it doesn't return a copy of the same
        // tags.
        std::optional<AudioTags> expected;
    };
    const AudioTags plain{.title = "T", .artist = "Ann", .album = "Skies", .genre = "Pop"};
    // Changes a copy of plain, so each case states just its difference and none affects another.
    auto with = [&](auto change) {
        AudioTags t = plain;
        change(t);
        return t;
    };
    // The order of the steps shows in two cases. The artist fix turns Ann into Anne first, so the
    // album artist fix has to match Anne. The album fix turns Skies into Blue Skies before genres
    // are looked up, so Soul, saved for Blue Skies, applies and Jazz, saved for Skies, doesn't.
    // Names differing in case or by a trailing space don't match, while composed and decomposed
    // accents do.
    const std::vector<Case> cases{
        {"no fixes", {}, plain, false, std::nullopt},
        {"none matches", {{"artist", "", "Bo", "Bob"}}, plain, false, std::nullopt},
        {"fix to the same name", {{"artist", "", "Ann", "Ann"}}, plain, false, std::nullopt},
        {"scoped artist fix never applies", {{"artist", "x", "Ann", "Anne"}}, plain, false, std::nullopt},
        {"exact comparison", {{"artist", "", "ann", "Anne"}, {"album", "Ann", "Skies ", "S"}}, plain, false, std::nullopt},
        {"artist", {{"artist", "", "Ann", "Anne"}}, plain, false, with([](AudioTags& t) { t.artist = "Anne"; })},
        {"newest fix wins", {{"artist", "", "Ann", "Old"}, {"artist", "", "Ann", "New"}}, plain, false, with([](AudioTags& t) { t.artist = "New"; })},
        {"album artist of an album after the artist fix",
         {{"artist", "", "Ann", "Anne"}, {"albumArtistForAlbum", "Skies", "Anne", "Sky Band"}},
         plain,
         false,
         with([](AudioTags& t) { t.artist = "Anne"; t.albumArtist = "Sky Band"; })},
        {"no album artist fix over an album artist", {{"albumArtistForAlbum", "Skies", "Ann", "Sky Band"}}, with([](AudioTags& t) { t.albumArtist = "Own"; }), false, std::nullopt},
        {"album then genre under the new name",
         {{"album", "Ann", "Skies", "Blue Skies"}, {"genre", "Ann", "Skies", "Jazz"}, {"genre", "Ann", "Blue Skies", "Soul"}},
         plain,
         false,
         with([](AudioTags& t) { t.album = "Blue Skies"; t.genre = "Soul"; })},
        {"compilation fixes live under Various Artists", {{"genre", "Various Artists", "Skies", "Mixed"}}, plain, true, with([](AudioTags& t) { t.genre = "Mixed"; })},
        {"no album", {{"genre", "Ann", "", "Folk"}}, with([](AudioTags& t) { t.album = ""; }), false, with([](AudioTags& t) { t.album = ""; t.genre = "Folk"; })},
        {"canonically equal names", {{"artist", "", "Ame\u0301lie", "Amelie"}}, with([](AudioTags& t) { t.artist = "Am\u00E9lie"; }), false, with([](AudioTags& t) { t.artist = "Amelie"; })},
    };
    for (const Case& c : cases) {
        // A new store for each case, so that no fix from an earlier one is still saved.
        TempDir dir;
        LibraryStore store(dir / "Support");
        // Rises by one with each fix, which gives the rows a clear order: in "newest fix wins",
        // Old is saved at 1000 and New at 1001.
        double created = 1000;
        for (const Fix& fix : c.fixes) {
            // Held for one insert at a time and released at the end of the loop body, so the lock
            // is free again when applyRules() uses the store.
            auto guard = store.lock();
            store.database().run("INSERT OR REPLACE INTO edits (field, scope, match, value, created) VALUES (?, ?, ?, ?, ?)",
                                 {fix.field, fix.scope, fix.match, fix.value, created++});
        }
        EXPECT_EQ(applyRules(store, c.tags, c.compilation), c.expected) << c.name;
    }
}

// Fills the quarantine directly, without going through an import that failed. The row's title,
// artist and album are fixed placeholders, so tests tell songs apart by id and file name.
struct QuarantineTest : ImportFixture {
    // Puts a copy of `file` into the quarantine with a row; returns the song as listed.
    QuarantinedSong quarantine(const std::filesystem::path& file)
    {
        const auto folder = Quarantine::folder(music);
        std::filesystem::create_directories(folder);
        // Copies, so the source stays where it was. copy_file() throws when the name already
        // exists, so each call in a test needs a file name of its own.
        std::filesystem::copy_file(file, folder / file.filename());
        QuarantinedSong song;
        song.file = file.filename().string();
        auto guard = store->lock();
        song.id = store->database().run(
            "INSERT INTO quarantine (file, title, artist, album, duration, size, from_phone, added) "
            "VALUES (?, 'T', 'A', 'B', 1, 1, 'Phone', 0)",
            {song.file});
        return song;
    }
};

TEST_F(QuarantineTest, SongsThatDidNotFailLeaveTheQuarantine)
{
    const auto one = quarantine(song("one.mp3", "One", "X", 100));
    const auto two = quarantine(song("two.mp3", "Two", "X", 200));
    auto bad = sources / "bad.mp3";
    // 3000 letters under a song's name aren't audio, so this import has to fail.
    writeFile(bad, std::string(3000, 'z'));
    const auto broken = quarantine(bad);

    // The broken song stands between two good ones, which shows that a failure doesn't stop the
    // songs after it.
    const auto result = Quarantine::importSongs(importer, {one, broken, two});
    EXPECT_EQ(result.summary, "2 songs from the quarantine \u00B7 1 failed \u2014 see Import History");
    // Lists the ids that left the quarantine, in the order they were given; the failed one is
    // missing here and keeps its row and file below.
    EXPECT_EQ(result.left, (std::vector<int64_t>{one.id, two.id}));
    EXPECT_EQ(count("SELECT count(*) FROM quarantine"), 1);
    EXPECT_EQ(count("SELECT id FROM quarantine"), broken.id);
    EXPECT_FALSE(std::filesystem::exists(Quarantine::folder(music) / "one.mp3"));
    EXPECT_TRUE(std::filesystem::exists(Quarantine::folder(music) / "bad.mp3"));
    const auto runs = store->importRuns(std::nullopt);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].title, "Quarantine");
    // The stored summary leaves out the pointer to Import History that the returned one carries.
    EXPECT_EQ(runs[0].summary, "2 songs from the quarantine \u00B7 1 failed");
    EXPECT_EQ(runs[0].problems, 1);

    // Already in the library: none added, and it still leaves.
    const auto again = quarantine(song("again.mp3", "Again", "X", 100));
    // Again was made like One apart from its file name and title, so the difference in title
    // doesn't make it a new song.
    const auto second = Quarantine::importSongs(importer, {again});
    EXPECT_EQ(second.summary, "0 songs from the quarantine");
    EXPECT_EQ(second.left, std::vector<int64_t>{again.id});
    EXPECT_EQ(Quarantine::summary(ImportProgress{.added = 1}), "1 song from the quarantine");
}

TEST_F(QuarantineTest, AFailedPlanKeepsEverySong)
{
    const auto one = quarantine(song("one.mp3", "One", "X", 100));
    // The music folder can't be made: a file stands where a folder above it should be.
    std::filesystem::remove_all(music.root);
    // With a plain file at the root no folder can be created below it, so planning fails before a
    // song is tried.
    writeFile(music.root, "not a folder");
    const auto result = Quarantine::importSongs(importer, {one});
    // A failed plan gives an error and no summary, and reports no song as having left.
    EXPECT_FALSE(result.summary);
    ASSERT_TRUE(result.planError);
    EXPECT_TRUE(result.left.empty());
    EXPECT_EQ(count("SELECT count(*) FROM quarantine"), 1);
    // The failure is still recorded as a run, with the same error text as the one returned.
    const auto runs = store->importRuns(std::nullopt);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].failed);
    EXPECT_EQ(runs[0].summary, "Couldn't import: " + *result.planError);
}

TEST_F(QuarantineTest, DeletingTrashesFilesAndDropsRowsEvenWhenTheFileIsGone)
{
    const auto one = quarantine(song("one.mp3", "One", "X", 100));
    const auto two = quarantine(song("two.mp3", "Two", "X", 200));
    // The row now points to a file that doesn't exist; deleting must still drop it.
    std::filesystem::remove(Quarantine::folder(music) / "two.mp3");
    const std::filesystem::path trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/Trash/files";
    // Going up twice from Trash/files leads to the data folder. Just that is made here; the Trash
    // itself is left for the delete to create.
    std::filesystem::create_directories(trash.parent_path().parent_path());
    // The returned list holds the ids that could not be deleted, so empty means both rows went,
    // including the one without a file.
    EXPECT_TRUE(Quarantine::deleteSongs(store.get(), music, {one, two}).empty());
    EXPECT_EQ(count("SELECT count(*) FROM quarantine"), 0);
    EXPECT_FALSE(std::filesystem::exists(Quarantine::folder(music) / "one.mp3"));
    // The only copy of the song is in the Trash, where the user can still take it back.
    EXPECT_TRUE(std::filesystem::exists(trash / "one.mp3"));
    // An empty list and a missing store must both be accepted; reaching the end without a crash is
    // the check.
    Quarantine::deleteSongs(store.get(), music, {});
    Quarantine::deleteSongs(nullptr, music, {one});
}

TEST_F(QuarantineTest, ASongThatCantBeTrashedStaysInTheQuarantine)
{
    const auto one = quarantine(song("one.mp3", "One", "X", 100));
    // No Trash can be made below a plain file; Qt would file the song in the working folder.
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    writeFile(sources / "blocker", "");
    // The data folder is placed below a plain file, so creating it is bound to fail.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((sources / "blocker/share").string()));
    std::filesystem::create_directories(sources / "work");
    const auto savedWorkingFolder = std::filesystem::current_path();
    // Moves to an empty folder inside the test's own sources, so a file that ends up in the
    // working folder doesn't land among the developer's files.
    std::filesystem::current_path(sources / "work");
    const auto kept = Quarantine::deleteSongs(store.get(), music, {one});
    // Both settings belong to the whole process, so they are put back before the checks and later
    // tests don't inherit them.
    std::filesystem::current_path(savedWorkingFolder);
    qputenv("XDG_DATA_HOME", savedDataHome);
    // The id comes back as kept, and file and row both stay, so the song is still listed and can
    // be deleted later.
    EXPECT_EQ(kept, std::vector<int64_t>{one.id});
    EXPECT_TRUE(std::filesystem::exists(Quarantine::folder(music) / "one.mp3"));
    EXPECT_EQ(count("SELECT count(*) FROM quarantine"), 1);
}

}
}
