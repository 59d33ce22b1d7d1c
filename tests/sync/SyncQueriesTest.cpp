/*
 * Checks the queries behind syncing against a store: manifests and their rules, resolving those
 * rules into tracks and playlists, finding a track or playlist by what a phone sends, the last
 * sync of a phone, and the quarantine. Some tests go past the query functions with raw SQL, either
 * to see the stored rows or to make a write fail. The forced failures, by a foreign key or an
 * aborting trigger, show that a change of several rows is undone as a whole.
 */
#include "import/ImportQueries.h"
#include "playlists/PlaylistQueries.h"
#include "store/StoreTestSupport.h"
#include "sync/SyncQueries.h"

#include <QString>

namespace folvia::test {
namespace {

struct SyncQueries : StoreFixture {
    // Returns the first column of the first row, for queries that yield a single number. The
    // store's lock is held until the function returns.
    int64_t rawCount(const std::string& sql, const SQLiteDatabase::Values& values)
    {
        auto guard = store->lock();
        return store->database().query(sql, values, [](const SQLiteDatabase::Row& row) { return row.int64(0); }).at(0);
    }
};

TEST_F(SyncQueries, RulesAreStoredOneRowEachAndReadBackEqual)
{
    const int64_t id = createManifest(*store, "Gym");
    // A new manifest reads back as default rules, so it chooses nothing yet.
    EXPECT_EQ(manifestRules(*store, id), ManifestRules{});
    // One rule of each kind. The flag of an artist, album or song is true to include it and false
    // to leave it out.
    const ManifestRules rules{.everything = true,
                              .artists = {{"A", false}},
                              .albums = {{{"A", "B"}, true}},
                              .songs = {{"s1", false}},
                              .playlists = {"P-UUID"},
                              .favorites = true};
    saveManifestRules(*store, rules, id);
    EXPECT_EQ(manifestRules(*store, id), rules);
    {
        // The inner scope gives up the lock before manifestRules is called again below.
        auto guard = store->lock();
        auto rows = store->database().query(
            "SELECT kind, key, label, position, excluded FROM manifest_items WHERE manifest_id=? ORDER BY position",
            {id}, [](const SQLiteDatabase::Row& row) {
                return row.text(0) + "|" + row.text(1) + "|" + row.text(2) + "|" + std::to_string(row.int64(3)) + "|" + std::to_string(row.int64(4));
            });
        // Positions count from 0 across all kinds. The flag is stored inverted: false for artist
        // "A" becomes excluded 1, true for the album becomes 0. An album's key joins its two parts
        // with \x1f; the literal is broken there because B is a hex digit and would be read as
        // part of the escape.
        EXPECT_EQ(rows, (std::vector<std::string>{"library|||0|0", "artist|A|A|1|1", "album|A\x1f"
                                                                                     "B|A\x1f"
                                                                                     "B|2|0",
                                                  "song|s1|s1|3|1", "playlist|P-UUID|P-UUID|4|0", "favorites|||5|0"}));
        // An album row without a separator is ignored on reading.
        store->database().run("INSERT INTO manifest_items (manifest_id, kind, key, label, position) VALUES (?, 'album', 'x', 'x', 9)",
                              {id});
    }
    EXPECT_EQ(manifestRules(*store, id), rules);

    // A failed save leaves the old rows: the foreign key refuses rows of a manifest that isn't there.
    EXPECT_THROW(saveManifestRules(*store, rules, 999), SQLiteError);
    // Empty rules insert no rows, so the foreign key has nothing to refuse and the call passes
    // even for an absent manifest.
    saveManifestRules(*store, ManifestRules{}, 999);
}

TEST_F(SyncQueries, ListsManifestsByNameWithWhatTheyChoose)
{
    add({.title = "One", .artist = "Ann", .size = 100});
    add({.title = "Two", .artist = "Bob", .size = 50});
    const int64_t b = createManifest(*store, "b");
    const int64_t a = createManifest(*store, "Anything");
    // Everything except Bob leaves only Ann's song, hence one song and 100 bytes below.
    saveManifestRules(*store, ManifestRules{.everything = true, .artists = {{"Bob", false}}}, a);
    const int64_t blank = createManifest(*store, "x");
    renameManifest(*store, blank, "");
    const auto list = manifests(*store);
    ASSERT_EQ(list.size(), 3u);
    // The manifests were made in the order "b", "Anything", "x", so this order comes from the
    // names. The empty name sorts first.
    EXPECT_EQ(list[0].name, "");
    EXPECT_EQ(list[1].id, a);
    EXPECT_EQ(list[1].songCount, 1);
    EXPECT_EQ(list[1].bytes, 100);
    EXPECT_EQ(list[2].id, b);
    EXPECT_EQ(list[2].songCount, 0);
    // A UUID is 36 characters with its hyphens, and it is kept in upper case.
    EXPECT_EQ(list[1].uuid.size(), 36u);
    EXPECT_EQ(QString::fromStdString(list[1].uuid).toUpper().toStdString(), list[1].uuid);
    deleteManifest(*store, a);
    // Deleting a manifest takes its rule rows with it; otherwise they would stay behind with no
    // owner.
    EXPECT_EQ(rawCount("SELECT count(*) FROM manifest_items WHERE manifest_id=?", {a}), 0);
    EXPECT_EQ(manifests(*store).size(), 2u);
}

TEST_F(SyncQueries, CopiesTakeTheFirstFreeNumberAndTheRulesInOneCommit)
{
    const int64_t gym = createManifest(*store, "Gym");
    createManifest(*store, "Gym 2");
    // Differs in case from "Gym", yet takes the number 3, so the copy becomes "Gym 4".
    createManifest(*store, "gym 3");
    const ManifestRules rules{.artists = {{"A", true}}};
    saveManifestRules(*store, rules, gym);
    const auto copy = copyManifest(*store, gym);
    ASSERT_TRUE(copy);
    EXPECT_EQ(manifestRules(*store, *copy), rules);
    EXPECT_EQ(rawCount("SELECT count(*) FROM manifests WHERE name='Gym 4'", {}), 1);
    // Copying an absent manifest gives no ID and adds no row: the count below is the three made
    // here plus one copy.
    EXPECT_FALSE(copyManifest(*store, 999));
    EXPECT_EQ(rawCount("SELECT count(*) FROM manifests", {}), 4);

    // A copy whose rules can't be written leaves no manifest behind.
    {
        // Makes every insert of a rule fail, while the manifest's own row could still be written.
        // The unchanged count shows that this row is undone too.
        auto guard = store->lock();
        store->database().execute("CREATE TRIGGER refuse BEFORE INSERT ON manifest_items "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    EXPECT_THROW(copyManifest(*store, gym), SQLiteError);
    EXPECT_EQ(rawCount("SELECT count(*) FROM manifests", {}), 4);
}

TEST_F(SyncQueries, ResolvesSongsAndTickedPlaylists)
{
    const int64_t one = add({.title = "One", .artist = "Ann", .audioID = "aaaa", .fileMD5 = "m1"});
    // Has no artist, so only the Filed Under artist can name it in a playlist link.
    const int64_t two = add({.title = "Two", .artist = "", .groupArtist = "Bob", .audioID = "bbbb#2"});
    add({.title = "Three", .artist = "Cy"});
    const int64_t mix = createPlaylist(*store, "Mix", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    // Two goes in before One, so the order of the entries below can't come from the order in which
    // the songs were added to the library.
    addTracks(*store, {two, one}, mix, std::nullopt);
    createPlaylist(*store, "Empty", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    std::string mixUUID, emptyUUID;
    for (const auto& p : playlists(*store))
        (p.name == "Mix" ? mixUUID : emptyUUID) = p.uuid;
    const int64_t m = createManifest(*store, "M");
    // "gone" is the UUID of no playlist. It is passed over without failing the rest.
    saveManifestRules(*store, ManifestRules{.artists = {{"Ann", true}}, .playlists = {mixUUID, emptyUUID, "gone"}}, m);

    const auto resolved = resolveManifest(*store, m);
    std::set<int64_t> ids;
    for (const auto& t : resolved.tracks)
        ids.insert(t.id);
    // One is chosen by the artist rule, Two only through Mix; Three is in neither and stays out.
    EXPECT_EQ(ids, (std::set<int64_t>{one, two}));
    // A ticked playlist without songs is still sent.
    ASSERT_EQ(resolved.playlists.size(), 2u);
    const auto& link = resolved.playlists[0].name == "Mix" ? resolved.playlists[0] : resolved.playlists[1];
    ASSERT_EQ(link.entries.size(), 2u);
    // The link carries the family's form of an audio ID, and the Filed Under artist for a song without one.
    EXPECT_EQ(link.entries[0].audioID, "bbbb");
    EXPECT_EQ(link.entries[0].artist, "Bob");
    EXPECT_EQ(link.entries[1].audioID, "aaaa");

    // The name matches despite its case and outer white space, but the audio IDs must be in the
    // phone's form and in playlist order. The next two calls each break one of these conditions.
    EXPECT_EQ(playlistID(*store, " mix\t", {"bbbb", "aaaa"}), mix);
    EXPECT_FALSE(playlistID(*store, "Mix", {"bbbb#2", "aaaa"}));
    EXPECT_FALSE(playlistID(*store, "Mix", {"aaaa", "bbbb"}));
    EXPECT_EQ(playlistID(*store, mixUUID), mix);
    EXPECT_FALSE(playlistID(*store, std::string("nope")));

    // A phone asks by the link's form; the family member answers.
    EXPECT_EQ(trackForTransfer(*store, "bbbb")->id, two);
    EXPECT_EQ(trackForTransfer(*store, "aaaa")->id, one);
    EXPECT_FALSE(trackForTransfer(*store, "cccc"));
}

TEST_F(SyncQueries, KeepsTheLastSyncPerPhone)
{
    EXPECT_FALSE(lastSync(*store, "P1"));
    recordSync(*store, "P1", "Gym", 3);
    // The second sync of the same phone replaces the first, so the table keeps one row for it.
    recordSync(*store, "P1", "Run", 7);
    const auto last = lastSync(*store, "P1");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->manifest, "Run");
    EXPECT_EQ(last->songs, 7);
    EXPECT_EQ(rawCount("SELECT count(*) FROM device_syncs", {}), 1);
}

TEST_F(SyncQueries, ListsAndRemovesQuarantinedSongs)
{
    PhoneReport::Song song{.audioID = "", .md5 = "m", .size = 5, .title = "T", .artist = "B", .album = "X", .duration = 2};
    const int64_t b = addQuarantined(*store, "b.m4a", song, "Phone");
    song.artist = "A";
    song.audioID = "abc";
    const int64_t a = addQuarantined(*store, "a.m4a", song, "Phone");
    const auto list = quarantined(*store);
    ASSERT_EQ(list.size(), 2u);
    // "a" was added last but is listed first, so the list isn't in order of adding.
    EXPECT_EQ(list[0].id, a);
    EXPECT_EQ(list[0].audioID, "abc");
    // An empty audio ID is read back as none, so callers needn't test for empty text.
    EXPECT_FALSE(list[1].audioID);
    EXPECT_EQ(list[1].file, "b.m4a");
    EXPECT_EQ(list[1].fromPhone, "Phone");

    // An empty list is accepted and removes nothing.
    removeQuarantined(*store, {});
    // The rows go together or not at all.
    {
        auto guard = store->lock();
        // Refuses to delete "a" only. The row of "b" could go by itself, so finding both
        // afterwards proves the rollback.
        store->database().execute("CREATE TRIGGER keep BEFORE DELETE ON quarantine WHEN old.id = " + std::to_string(a) + " BEGIN SELECT RAISE(ABORT, 'kept'); END");
    }
    EXPECT_THROW(removeQuarantined(*store, {a, b}), SQLiteError);
    EXPECT_EQ(quarantined(*store).size(), 2u);
}

}
}
