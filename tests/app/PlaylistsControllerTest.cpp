/*
 * Checks that the playlists controller carries imports, edits and exports between its callers and
 * the library store. Most tests put songs or playlists straight into the store, call the
 * controller, wait for its background work, and then compare its list, its version counter and the
 * songs it reads back. The counter goes up by one for each reload, so it serves both to wait for
 * an edit and to prove that nothing was reloaded. Playlists written straight into the store stay
 * out of the controller's list until it reloads.
 */
#include "app/AppTestSupport.h"
#include "app/LibraryModel.h"
#include "app/library/LibraryController.h"
#include "app/playlists/PlaylistsController.h"
#include "playlists/M3U.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"
#include "store/StoreTestSupport.h"
#include "support/Fixtures.h"
#include "support/BackgroundWork.h"

#include <gtest/gtest.h>

using namespace folvia;

namespace {

// Waits for the future and hands back its value. The check is EXPECT because gtest's ASSERT macros
// need a function that returns void; if the wait fails, result() still blocks until the future is
// done.
template <typename T>
T await(QFuture<T> future)
{
    EXPECT_TRUE(test::waitUntil([&] { return future.isFinished(); }));
    // A QFuture<void> has no value to return, so that branch is dropped at compile time.
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

// The playlists controller with only the library it is handed.
struct PlaylistsControllerTest : testing::Test {
    // Order matters: the controller is built on the rig's library, and the store reference is
    // taken through its pointer, so the library must already have a store.
    test::LibraryRig rig;
    PlaylistsController controller{rig.library};
    LibraryStore& store = *rig.library.store();

    // Inserts the song directly into the store and returns its id. The controller is not told, so
    // nothing is healed or reloaded by this.
    int64_t add(const test::SongSpec& spec)
    {
        auto track = test::newTrack(spec);
        return store.insert(track, test::sourceFor("/source/" + track.storePath));
    }

    // Waits until the playlist list has been reloaded `times` more times.
    void waitForReloads(int64_t before, int times = 1)
    {
        // The count starts from a version read before the edit: with before at 4 and times at 2 it
        // waits for 6. A failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(test::waitUntil([&] { return controller.playlistVersion() >= before + times; }));
    }

    // Searches the list the controller last loaded, not the store, and returns a copy of the first
    // match.
    std::optional<PlaylistSummary> named(const std::string& name)
    {
        for (const auto& p : controller.playlists())
            if (p.name == name)
                return p;
        return std::nullopt;
    }

    // Returns song ids in playlist order, as read through the controller.
    std::vector<int64_t> songsOf(int64_t playlist)
    {
        std::vector<int64_t> ids;
        for (const auto& t : await(controller.tracksOfPlaylist(playlist)))
            ids.push_back(t.id);
        return ids;
    }

    // An import without entries whose key stays the same between imports, so a later one can bring
    // a new name for the same playlist.
    static PlaylistImport keyed(std::string key, std::string name)
    {
        return PlaylistImport{PlaylistOrigin::musicApp, std::move(key), std::move(name), {}};
    }
};

}

TEST(PlaylistsControllerSummary, CountsInTheUsersLocaleWithPlurals)
{
    // Fixes the number format, so that 1200 reads "1,200" on any machine.
    test::useEnglishNumbers();
    struct Case {
        int64_t created, updated, kept;
        std::optional<QString> expected;
    };
    // A count of zero leaves its part out, and three zeros give no text at all. Only the noun
    // changes with the number; "left as they are" stays even for one playlist.
    const Case cases[] = {
        {0, 0, 0, std::nullopt},
        {2, 1, 1, QString::fromUtf8("2 new playlists \u00B7 1 playlist updated \u00B7 1 playlist changed here, left as they are")},
        {1, 0, 0, "1 new playlist"},
        {1'200, 0, 0, "1,200 new playlists"},
        {0, 3, 0, "3 playlists updated"},
        {0, 0, 2, "2 playlists changed here, left as they are"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaylistsController::playlistImportSummary(c.created, c.updated, c.kept), c.expected);
}

TEST_F(PlaylistsControllerTest, WritingImportsCountsWhatChangedAndReloads)
{
    int64_t song = add({.title = "One", .artist = "A"});
    EXPECT_EQ(await(controller.writePlaylists({keyed("a", "A"), keyed("b", "B")})), "2 new playlists");
    ASSERT_EQ(controller.playlists().size(), 2u);
    int64_t b = named("B")->id;
    // Renaming in the store makes this playlist differ from what was imported, so the next import
    // must leave it alone.
    renamePlaylist(store, b, "Mine");

    auto changedA = keyed("a", "A2");
    auto changedB = keyed("b", "B2");
    auto withSong = keyed("c", "C");
    // Title and artist are enough here to match the entry to the song added above.
    withSong.entries.push_back({"One", "A", 0, "", std::nullopt, std::nullopt, std::nullopt});
    int64_t before = controller.playlistVersion();
    // Keys c and d are new, a has a new name and is updated, and b was renamed here and is kept:
    // 2, 1 and 1 in the summary.
    auto summary = await(controller.writePlaylists({withSong, keyed("d", "D"), changedA, changedB}));
    EXPECT_EQ(summary, QString::fromUtf8("2 new playlists \u00B7 1 playlist updated \u00B7 1 playlist changed here, "
                                         "left as they are"));
    // Four playlists are written, but the list is reloaded once for the whole batch.
    EXPECT_EQ(controller.playlistVersion(), before + 1);
    EXPECT_TRUE(named("A2"));
    EXPECT_TRUE(named("Mine"));
    EXPECT_EQ(songsOf(named("C")->id), std::vector<int64_t>{song});

    // Nothing counted: no text, but the list is still healed and reloaded.
    deletePlaylist(store, named("D")->id);
    // Key a brings no change, and d, deleted just above, is not counted as new again, so all
    // counts are zero.
    EXPECT_EQ(await(controller.writePlaylists({keyed("a", "A2"), keyed("d", "D")})), std::nullopt);
    EXPECT_EQ(controller.playlistVersion(), before + 2);
}

TEST_F(PlaylistsControllerTest, WritingHealsEveryPlaylist)
{
    // No such song is in the library yet, so the entry is stored but counts as missing.
    PlaylistImport waiting{PlaylistOrigin::file, std::nullopt, "Waiting", {{"Later", "Z", 0, "", std::nullopt, "aid-later", std::nullopt}}};
    await(controller.writePlaylists({waiting}));
    EXPECT_EQ(controller.playlists().at(0).missingCount, 1);
    int64_t later = add({.title = "Later", .artist = "Z", .audioID = "aid-later"});
    // Even an empty import heals: the waiting entry finds the new song and the missing count drops
    // from 1 to 0.
    EXPECT_EQ(await(controller.writePlaylists({})), std::nullopt);
    EXPECT_EQ(controller.playlists().at(0).missingCount, 0);
    EXPECT_EQ(songsOf(controller.playlists().at(0).id), std::vector<int64_t>{later});
}

TEST_F(PlaylistsControllerTest, NewPlaylistHoldsTheDraggedAlbumInOrderAndOpensForRenaming)
{
    // Added out of album order on purpose, so the expected result can only come from sorting by
    // disc and then track.
    int64_t second = add({.title = "Second", .artist = "Ann", .album = "Al", .track = 2, .disc = 1});
    int64_t first = add({.title = "First", .artist = "Ann", .album = "Al", .track = 1});
    int64_t disc2 = add({.title = "Disc Two", .artist = "Ann", .album = "Al", .track = 1, .disc = 2});
    int64_t other = add({.title = "Other", .artist = "Bo"});
    // The drags are expanded in turn: the album gives first, second, disc2; the tracks add other
    // and repeat first; the artist repeats other. Each song is kept once, at its first place.
    controller.newPlaylist("Mix", {SongDrag::album("Ann", "Al"), SongDrag::tracks({other, first}), SongDrag::artist("Bo")});
    ASSERT_TRUE(test::waitUntil([&] { return controller.revealedPlaylist().has_value(); }));
    auto mix = named("Mix");
    ASSERT_TRUE(mix);
    EXPECT_EQ(controller.revealedPlaylist(), mix->id);
    EXPECT_EQ(controller.renamingPlaylist(), mix->id);
    EXPECT_EQ(songsOf(mix->id), (std::vector<int64_t>{first, second, disc2, other}));

    // Asked for ids alone, the controller keeps repeats and the order of the drags, and an unknown
    // album adds nothing. Repeats are dropped only when a playlist is filled.
    EXPECT_EQ(await(controller.trackIDs({SongDrag::tracks({other, first}), SongDrag::artist("Bo"),
                                         SongDrag::album("Nobody", "None")})),
              (std::vector<int64_t>{other, first, other}));
}

TEST_F(PlaylistsControllerTest, RenamingTrimsAndIgnoresBlankOrSameNames)
{
    int64_t id = createPlaylist(store, "Old", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    await(controller.reloadPlaylists());

    int64_t before = controller.playlistVersion();
    // Spaces, tabs and line breaks are trimmed from both ends, while the space inside the name
    // stays.
    controller.renamePlaylist(id, " \t Road Trip \n");
    waitForReloads(before);
    EXPECT_EQ(named("Road Trip")->id, id);

    before = controller.playlistVersion();
    controller.renamePlaylist(id, "  \n ");
    controller.renamePlaylist(id, "Road Trip ");
    // Both names come to nothing new once trimmed, one empty and one equal to the current name.
    // There is no reload to wait for, so the background work must finish before the version is
    // compared.
    ASSERT_TRUE(test::waitForBackgroundWork({&rig.library, &controller}));
    EXPECT_EQ(controller.playlistVersion(), before);
}

TEST_F(PlaylistsControllerTest, DuplicatingMakesACopyAndOpensIt)
{
    int64_t song = add({});
    int64_t mix = createPlaylist(store, "Mix", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    addTracks(store, {song}, mix, std::nullopt);
    await(controller.reloadPlaylists());

    controller.duplicatePlaylist(mix);
    // The call returns no future, so the playlist being opened for renaming is the sign that the
    // copy exists.
    ASSERT_TRUE(test::waitUntil([&] { return controller.renamingPlaylist().has_value(); }));
    auto copy = named("Mix copy");
    ASSERT_TRUE(copy);
    EXPECT_EQ(controller.revealedPlaylist(), copy->id);
    EXPECT_EQ(songsOf(copy->id), std::vector<int64_t>{song});
    EXPECT_EQ(named("Mix")->id, mix);

    int64_t before = controller.playlistVersion();
    controller.duplicatePlaylist(4242);
    ASSERT_TRUE(test::waitForBackgroundWork({&rig.library, &controller}));
    EXPECT_EQ(controller.playlistVersion(), before) << "a playlist not in the list is not copied";
}

TEST_F(PlaylistsControllerTest, EditsReachTheStoreAndReload)
{
    int64_t s1 = add({}), s2 = add({}), s3 = add({});
    int64_t id = createPlaylist(store, "P", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    await(controller.reloadPlaylists());

    int64_t before = controller.playlistVersion();
    controller.add({SongDrag::tracks({s1, s3})}, id);
    waitForReloads(before);
    // Position 1 counts from zero in [s1, s3], so s2 lands between them. The wait above makes sure
    // those two are already there.
    controller.add({SongDrag::tracks({s2})}, id, 1);
    waitForReloads(before, 2);
    EXPECT_EQ(songsOf(id), (std::vector<int64_t>{s1, s2, s3}));
    EXPECT_EQ(controller.playlists().at(0).trackCount, 3);

    // Songs all in the playlist already: reloaded, unchanged.
    controller.add({SongDrag::tracks({s1})}, id);
    waitForReloads(before, 3);
    EXPECT_EQ(songsOf(id), (std::vector<int64_t>{s1, s2, s3}));
    // Nothing named at all: nothing to do, no reload.
    controller.add({SongDrag::artist("Nobody")}, id);
    ASSERT_TRUE(test::waitForBackgroundWork({&rig.library, &controller}));
    EXPECT_EQ(controller.playlistVersion(), before + 3);

    auto entries = playlistEntries(store, id);
    // Entries have their own ids, apart from song ids. Listing the third, first and second entry
    // turns s1, s2, s3 into s3, s1, s2.
    controller.reorder({entries[2].id, entries[0].id, entries[1].id}, id);
    waitForReloads(before, 4);
    EXPECT_EQ(songsOf(id), (std::vector<int64_t>{s3, s1, s2}));

    // The entries were read before the reorder, and their ids still hold: entries[0] is s1's
    // entry, though s1 now stands second.
    controller.removeEntries({entries[0].id}, id);
    waitForReloads(before, 5);
    EXPECT_EQ(songsOf(id), (std::vector<int64_t>{s3, s2}));

    controller.deletePlaylist(id);
    waitForReloads(before, 6);
    EXPECT_TRUE(controller.playlists().empty());
}

TEST_F(PlaylistsControllerTest, TracksOfAPlaylistLeaveOutMissingEntries)
{
    // Distinct titles: the model's start-up upkeep heals playlists meanwhile, and would
    // rightly match the removed song's entry to another song with the same title and artist.
    int64_t s1 = add({.title = "One"}), s2 = add({.title = "Two"}), s3 = add({.title = "Three"});
    int64_t id = createPlaylist(store, "P", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    addTracks(store, {s1, s2, s3}, id, std::nullopt);
    {
        // The lock covers just the delete and is released at the end of the block, before the
        // controller reads the playlist.
        auto guard = store.lock();
        store.database().run("DELETE FROM tracks WHERE id=?", {s2});
    }
    EXPECT_EQ(songsOf(id), (std::vector<int64_t>{s1, s3}));
    // An unknown playlist id gives an empty list, not an error.
    EXPECT_TRUE(songsOf(4242).empty());
}

TEST_F(PlaylistsControllerTest, ExportsThePlaylistAsM3UWithSongsInTheMusicFolder)
{
    int64_t song = add({.title = "Blue", .artist = "Ann", .duration = 61, .storePath = "Ann/Al/01 Blue.mp3"});
    int64_t id = createPlaylist(store, "Mix", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    addTracks(store, {song}, id, std::nullopt);
    EXPECT_EQ(await(controller.m3u(id)), std::nullopt) << "not yet in the model's list";

    await(controller.reloadPlaylists());
    auto text = await(controller.m3u(id));
    ASSERT_TRUE(text);
    // The second argument differs from the playlist's name, so "Mix" below must have come from the
    // exported text.
    auto parsed = M3U::parse(*text, "F");
    EXPECT_EQ(parsed.name, "Mix");
    EXPECT_EQ(parsed.uuid, controller.playlists().at(0).uuid);
    ASSERT_EQ(parsed.entries.size(), 1u);
    // The store keeps paths relative to the music folder; the export joins them to it so that
    // other programs can find the file.
    EXPECT_EQ(parsed.entries[0].path, (rig.dir / "music" / "Ann/Al/01 Blue.mp3").string());
    EXPECT_EQ(parsed.entries[0].title, "Blue");
    EXPECT_EQ(parsed.entries[0].duration, 61);
}

TEST_F(PlaylistsControllerTest, TheMatcherNamesTheMusicFolderInPrecomposedForm)
{
    test::TempDir dir;
    NoticeBoard notices;
    // The folder name is given as u followed by a combining mark, with a slash at the end. The
    // matcher must hold the single-character form without the slash, since the two spellings look
    // alike but are unequal as strings.
    LibraryController decomposed(notices, {dir / "support", dir / "Mu\u0308sic/"});
    auto matcher = decomposed.matcher();
    EXPECT_EQ(matcher.storeRoot, (dir / "M\u00FCsic").string());
}

TEST(PlaylistsControllerWithoutStore, ActionsDoLittleAndSayNothing)
{
    test::useEnglishNumbers();
    test::TempDir dir;
    // A plain file in the folder's place keeps the library from opening, which is how this test
    // gets a controller without a store.
    test::writeFile(dir / "support", "a file where the library folder should be");
    NoticeBoard notices;
    LibraryController library(notices, {dir / "support", dir / "music"});
    library.open();
    PlaylistsController controller(library);
    ASSERT_FALSE(library.hasStore());

    // Without a store the futures still finish, with no text or an empty list, so callers need no
    // special case.
    EXPECT_EQ(await(controller.writePlaylists({PlaylistImport{PlaylistOrigin::file, std::nullopt, "X", {}}})), std::nullopt);
    EXPECT_TRUE(await(controller.trackIDs({SongDrag::tracks({1, 2})})).empty());
    EXPECT_TRUE(await(controller.tracksOfPlaylist(1)).empty());
    controller.newPlaylist("New", {});
    controller.add({SongDrag::tracks({1})}, 1);
    ASSERT_TRUE(test::waitForBackgroundWork({&library, &controller}));
    // Neither the new playlist nor the added song led to a reload.
    EXPECT_EQ(controller.playlistVersion(), 0);

    PlaylistSummary kept;
    kept.id = 7;
    kept.uuid = "U";
    kept.name = "Kept";
    controller.setPlaylists({kept});
    // There is no store to write the new name to, so the list must still say "Kept" once the
    // version reaches 1.
    controller.renamePlaylist(7, "Other");
    ASSERT_TRUE(test::waitUntil([&] { return controller.playlistVersion() == 1; }));
    EXPECT_EQ(controller.playlists(), std::vector<PlaylistSummary>{kept});
    // Name and uuid come from the controller's list, so the header is still written; with no songs
    // to read, nothing follows it.
    EXPECT_EQ(await(controller.m3u(7)), std::string("#EXTM3U\n#PLAYLIST:Kept\n#FOLVIA-UUID:U\n"));
}
