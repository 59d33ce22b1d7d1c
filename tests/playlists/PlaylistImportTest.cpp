/*
 * Checks how playlists from other places enter the library: how each entry finds its song, and
 * what a repeated import does to a playlist already there. Each test fills the fixture's store
 * with songs, passes a PlaylistImport to importPlaylist with the shared matcher, and reads the
 * stored result back. The content hash, tested first, decides whether a source has changed since
 * its last import. Healing, tested last, tries the unmatched items again after songs arrive. Both
 * rely on items keeping the received text, whether or not a song was found.
 */
#include "playlists/PlaylistQueries.h"
#include "playlists/PlaylistTestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>

using namespace folvia;

namespace {

using PlaylistImporting = test::PlaylistFixture;
using Outcome = PlaylistImportOutcome;
using Entry = PlaylistImport::Entry;

// "/music" is the folder that store paths are relative to. "/icloud" is a further root, tried for
// relative paths that are not store paths: "Lists/c.mp3" is then looked up as the source
// "/icloud/Lists/c.mp3".
const PlaylistMatcher matcher{"/music", {"/icloud"}};

// Has no path and no identities, so the title, artist and length are all the matcher can go by.
Entry byTitle(std::string title, std::string artist = "", double duration = 0)
{
    return Entry{std::move(title), std::move(artist), duration, "", std::nullopt, std::nullopt, std::nullopt};
}

Entry byPath(std::string path)
{
    return Entry{"", "", 0, std::move(path), std::nullopt, std::nullopt, std::nullopt};
}

// The origin and the key "K" are fixed, so all imports made with this in one test speak of the
// same source playlist.
PlaylistImport keyed(std::string name, std::vector<Entry> entries)
{
    return PlaylistImport{PlaylistOrigin::musicApp, "K", std::move(name), std::move(entries)};
}

std::string md5(const std::string& text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

}

TEST(PlaylistContentHash, CoversNameIdentitiesPathArtistAndTitleOnly)
{
    PlaylistImport empty{PlaylistOrigin::file, std::nullopt, "Mix", {}};
    // Without entries the hash covers the bare name, with no newline after it.
    EXPECT_EQ(empty.contentHash(), md5("Mix"));

    Entry full{"Title", "Artist", 12, "a/b.mp3", "md5", "aid", "pid"};
    PlaylistImport one{PlaylistOrigin::file, std::nullopt, "Mix", {full, byTitle("T")}};
    // Each entry adds a newline and then six fields joined by \x1F: Music app ID, audio ID, file
    // MD5, path, artist, title. Missing identities count as empty text, so byTitle("T") comes out
    // as five separators and "T". The literals are split because "\x1Fa" would be read as one
    // longer escape.
    EXPECT_EQ(one.contentHash(), md5("Mix\npid\x1F"
                                     "aid\x1F"
                                     "md5\x1F"
                                     "a/b.mp3\x1F"
                                     "Artist\x1F"
                                     "Title\n"
                                     "\x1F\x1F\x1F\x1F\x1F"
                                     "T"));

    // Applies one change to a fresh copy each time, so the checks below do not add up.
    auto changed = [&](auto change) {
        PlaylistImport copy = one;
        change(copy);
        return copy.contentHash() != one.contentHash();
    };
    // Length, origin and key are left out of the hash. A source that merely reports other lengths
    // therefore counts as unchanged when it is imported again.
    EXPECT_FALSE(changed([](PlaylistImport& p) { p.entries[0].duration = 99; }));
    EXPECT_FALSE(changed([](PlaylistImport& p) { p.origin = PlaylistOrigin::phone; }));
    EXPECT_FALSE(changed([](PlaylistImport& p) { p.key = "other"; }));
    EXPECT_TRUE(changed([](PlaylistImport& p) { p.name = "Mix 2"; }));
    EXPECT_TRUE(changed([](PlaylistImport& p) { p.entries[0].title = "x"; }));
    EXPECT_TRUE(changed([](PlaylistImport& p) { p.entries[0].artist = "x"; }));
    EXPECT_TRUE(changed([](PlaylistImport& p) { p.entries[0].path = "x"; }));
    EXPECT_TRUE(changed([](PlaylistImport& p) { p.entries[0].fileMD5.reset(); }));
    EXPECT_TRUE(changed([](PlaylistImport& p) { p.entries[0].audioID = "x"; }));
    EXPECT_TRUE(changed([](PlaylistImport& p) { p.entries[0].musicAppID = "x"; }));
    // The order of entries counts, so a reordered source is a changed one.
    EXPECT_TRUE(changed([](PlaylistImport& p) { std::swap(p.entries[0], p.entries[1]); }));
}

TEST_F(PlaylistImporting, MatchesEachEntryByItsStrongestIdentity)
{
    int64_t a = add({.title = "X", .artist = "Ann", .audioID = "aid-A", .storePath = "A/B/01 x.mp3", .fileMD5 = "md5-A"});
    auto b = test::newTrack({.title = "B", .audioID = "aid-B", .storePath = "B/B/b.mp3", .fileMD5 = "md5-B"});
    // The Music app ID and the original path belong to the song's source, not to the track.
    // Entries that carry just "PID-B" or "/Users/src/B.mp3" must find the song through that
    // source.
    int64_t songB = store->insert(b, {SourceKind::musicApp, "/Users/src/B.mp3", 1, dateFromSeconds(0), "PID-B"});
    auto c = test::newTrack({.title = "C", .storePath = "C/C/c.mp3"});
    int64_t songC = store->insert(c, test::sourceFor("/icloud/Lists/c.mp3"));
    // Stored under the relative path's text only as a source in the iCloud folder: the store path wins.
    auto d = test::newTrack({.title = "D", .storePath = "D/D/d.mp3"});
    store->insert(d, test::sourceFor("/icloud/A/B/01 x.mp3"));
    // Stored with composed accents. The entry that should find it spells them as a letter plus a
    // combining mark, so the paths differ byte for byte until they are normalized.
    int64_t e = add({.title = "\u00C9t\u00E9", .storePath = "\u00C9mile/Al/\u00E9.mp3"});
    // Two songs alike except in length. An entry of 212 seconds is 12 away from this one and 3
    // from the next, so the next wins; one of 190 is 10 and 25 away, so this one does.
    int64_t short200 = add({.title = "Same", .artist = "Zed", .duration = 200});
    int64_t long215 = add({.title = "Same", .artist = "Zed", .duration = 215});
    int64_t byAlbumArtist = add({.title = "Tune", .artist = "Someone", .albumArtist = "Zed Album", .duration = 10});

    struct Case {
        const char* label;
        Entry entry;
        std::optional<int64_t> expected;
    };
    // Takes the identities in the order they are tried: audio ID, MD5, Music app ID. Entry itself
    // stores the MD5 first.
    auto withIDs = [](std::optional<std::string> audioID, std::optional<std::string> md5,
                      std::optional<std::string> pid, std::string path = "") {
        return Entry{"", "", 0, std::move(path), std::move(md5), std::move(audioID), std::move(pid)};
    };
    // An identity that finds nothing does not end the search: the unknown audio ID "nope" still
    // reaches the song by its path. An absolute path counts as a store path only inside the music
    // folder, and the folder name must match whole, so "/musicX" is outside. Empty identities are
    // treated as absent.
    const Case cases[] = {
        {"audio ID before file MD5", withIDs("aid-A", "md5-B", std::nullopt), a},
        {"file MD5", withIDs(std::nullopt, "md5-B", std::nullopt), songB},
        {"Music app ID", withIDs(std::nullopt, std::nullopt, "PID-B"), songB},
        {"unknown audio ID falls through", withIDs("nope", std::nullopt, std::nullopt, "A/B/01 x.mp3"), a},
        {"absolute path in the music folder", byPath("/music/A/B/01 x.mp3"), a},
        {"decomposed accents", byPath("/music/E\u0301mile/Al/e\u0301.mp3"), e},
        {"relative path is a store path first", byPath("A/B/01 x.mp3"), a},
        {"relative path under a relative root", byPath("Lists/c.mp3"), songC},
        {"absolute path outside, a known source", byPath("/Users/src/B.mp3"), songB},
        {"absolute path outside is not a store path", byPath("/elsewhere/A/B/01 x.mp3"), std::nullopt},
        {"a folder that only starts like the music folder", byPath("/musicX/A/B/01 x.mp3"), std::nullopt},
        {"nearest length wins", byTitle("Same", "Zed", 212), long215},
        {"nearest length, the other way", byTitle("Same", "Zed", 190), short200},
        {"title and album artist, any case", byTitle("tune", "ZED ALBUM"), byAlbumArtist},
        {"title with the wrong artist", byTitle("Same", "Nobody", 200), std::nullopt},
        {"nothing to go by", byTitle(""), std::nullopt},
        {"empty identities name no song", withIDs("", "", ""), std::nullopt},
    };
    for (const auto& c : cases) {
        // Has no key, so each row makes a playlist of its own and the newest is read from the end
        // of the list.
        importPlaylist(*store, {PlaylistOrigin::file, std::nullopt, c.label, {c.entry}}, matcher);
        int64_t id = playlists(*store).back().id;
        auto song = songs(id).at(0);
        // An item without a song reads as 0, so an expected miss is compared as 0.
        EXPECT_EQ(song, c.expected.value_or(0)) << c.label;
    }
}

TEST_F(PlaylistImporting, TitleMatchesGiveWhatTheTableQueryGives)
{
    // Songs that try the edges of the title match: case folded for ASCII letters only (as the
    // database's lower() folds), any of the three artists, the nearest length, equally near songs.
    add({.title = "Blue", .artist = "Ann", .duration = 200});
    add({.title = "BLUE", .artist = "ann", .duration = 210});
    add({.title = "Blue", .artist = "Other", .albumArtist = "Ann", .duration = 205});
    add({.title = "Blue", .artist = "Bo", .groupArtist = "The Group", .duration = 100});
    // This song and the next are alike in title, artist and length. The import must settle on the
    // same one of them as the query does.
    add({.title = "Blue", .artist = "Bo", .duration = 300});
    add({.title = "Blue", .artist = "Bo", .duration = 300});
    add({.title = "\u00C9t\u00E9", .artist = "\u00C9mile", .duration = 60});
    add({.title = "Untitled", .artist = "", .duration = 90});
    add({.title = "Tied", .artist = "T", .duration = 10});
    add({.title = "Tied", .artist = "T", .duration = 30});

    // The lengths include odd ones. "Tied" at 20 lies 10 from both songs, at -5 it is nearer the
    // 10-second one, and an infinite length is equally far from every song. "Blue " with its
    // trailing space must not match "Blue".
    const Entry entries[] = {
        byTitle("Blue", "Ann", 203),
        byTitle("blue", "ANN", 209),
        byTitle("Blue", "Ann", 0),
        byTitle("Blue", "the group", 250),
        byTitle("Blue", "Bo", 300),
        byTitle("Blue", "Bo", 1000),
        byTitle("Blue", "Nobody", 200),
        byTitle("\u00C9t\u00E9", "\u00C9mile"),
        byTitle("\u00E9t\u00E9", "\u00E9mile"),
        byTitle("\u00C9T\u00C9", "\u00C9MILE"),
        byTitle("Untitled", "", 0),
        byTitle("untitled", "x"),
        byTitle("Tied", "T", 20),
        byTitle("Tied", "t", -5),
        byTitle("Blue ", "Ann"),
        byTitle("Blue", "Ann", std::numeric_limits<double>::infinity()),
    };
    // The query each entry was matched by before the songs were kept in memory.
    auto byQuery = [&](const Entry& entry) -> int64_t {
        // The lock is held while the database is used directly, and is released when the lambda
        // returns, before importPlaylist runs.
        auto guard = store->lock();
        auto ids = store->database().query(
            "SELECT id FROM tracks WHERE lower(title)=lower(?1) AND (lower(artist)=lower(?2) "
            "OR lower(album_artist)=lower(?2) OR lower(group_artist)=lower(?2)) ORDER BY abs(duration - ?3) LIMIT 1",
            {entry.title, entry.artist, entry.duration}, [](const SQLiteDatabase::Row& row) { return row.int64(0); });
        // Gives 0 for no row, the same value songs() reports for an item without a song, so the
        // two lists can be compared directly.
        return ids.empty() ? 0 : ids.front();
    };
    std::vector<int64_t> expected;
    for (const auto& entry : entries)
        expected.push_back(byQuery(entry));
    importPlaylist(*store, {PlaylistOrigin::file, std::nullopt, "Titles", {std::begin(entries), std::end(entries)}},
                   matcher);
    EXPECT_EQ(songs(playlists(*store).back().id), expected);
    // The table holds answers of every kind: some songs found, some not.
    EXPECT_NE(std::count(expected.begin(), expected.end(), 0), 0);
    // The value 0 is one member of this set, so more than 6 means at least six different songs
    // were found.
    EXPECT_GT(std::set<int64_t>(expected.begin(), expected.end()).size(), 6u);

    // Healing matches by the same rule.
    exec("UPDATE playlist_items SET track_id=NULL");
    healPlaylists(*store, matcher);
    EXPECT_EQ(songs(playlists(*store).back().id), expected);
}

TEST_F(PlaylistImporting, KeyedImportsFollowTheChangesAtTheSourceAndHere)
{
    int64_t s1 = add({.title = "One", .artist = "A"});
    int64_t s2 = add({.title = "Two", .artist = "A"});
    auto v1 = keyed("Mix", {byTitle("One", "A", 100), byTitle("Two", "A", 100)});
    // Differs from v1 in lengths alone, so both have the same content hash.
    auto v1Lengths = keyed("Mix", {byTitle("One", "A", 101), byTitle("Two", "A", 99)});
    auto v2 = keyed("Mix 2", {byTitle("Two", "A"), byTitle("One", "A"), byTitle("Two", "A")});
    auto v3 = keyed("Mix 3", {byTitle("One", "A")});

    // Empty until the first step has run. The rename step captures it by reference and so sees the
    // value set by then.
    std::optional<int64_t> id;
    // Also checks that there is one playlist in all: importing a known key must never add a
    // second.
    auto playlist = [&]() -> PlaylistSummary {
        auto all = playlists(*store);
        EXPECT_EQ(all.size(), 1u);
        return all.at(0);
    };
    struct Step {
        const char* label;
        std::function<void()> hereFirst;
        const PlaylistImport* source;
        Outcome outcome;
        std::string name;
        std::vector<int64_t> songs;
    };
    // Each step starts from what the one before left behind, so their order matters. When the
    // playlist was edited here and the source changed too, the local version is kept and nothing
    // is taken over, not even the new hash. That is why v2 still counts as unchanged in the last
    // step, after v3 was turned down.
    const Step steps[] = {
        {"first import", {}, &v1, Outcome::new_, "Mix", {s1, s2}},
        {"same again", {}, &v1, Outcome::unchanged, "Mix", {s1, s2}},
        {"only lengths changed", {}, &v1Lengths, Outcome::unchanged, "Mix", {s1, s2}},
        {"changed at the source", {}, &v2, Outcome::updated, "Mix 2", {s2, s1, s2}},
        {"renamed here, then changed at the source", [&] { renamePlaylist(*store, *id, "Mine"); }, &v3, Outcome::kept, "Mine", {s2, s1, s2}},
        {"the source as at the last import", {}, &v2, Outcome::unchanged, "Mine", {s2, s1, s2}},
    };
    for (const auto& step : steps) {
        if (step.hereFirst)
            step.hereFirst();
        EXPECT_EQ(importPlaylist(*store, *step.source, matcher), step.outcome) << step.label;
        auto s = playlist();
        if (!id)
            id = s.id;
        EXPECT_EQ(s.id, *id) << step.label;
        EXPECT_EQ(s.name, step.name) << step.label;
        EXPECT_EQ(songs(*id), step.songs) << step.label;
        EXPECT_EQ(s.origin, PlaylistOrigin::musicApp);
    }

    deletePlaylist(*store, *id);
    EXPECT_EQ(importPlaylist(*store, v1, matcher), Outcome::dismissed);
    // Deleting dismisses the key, not one version of the contents, so a changed source is turned
    // away as well.
    EXPECT_EQ(importPlaylist(*store, v3, matcher), Outcome::dismissed);
    EXPECT_TRUE(playlists(*store).empty());
    // The same key from another origin is another playlist.
    auto fromPhone = v1;
    fromPhone.origin = PlaylistOrigin::phone;
    EXPECT_EQ(importPlaylist(*store, fromPhone, matcher), Outcome::new_);
}

TEST_F(PlaylistImporting, AnUpdateKeepsThePlaylistsIdentityAndMarksTheImport)
{
    add({.title = "One", .artist = "A"});
    EXPECT_EQ(importPlaylist(*store, keyed("Mix", {byTitle("One", "A")}), matcher), Outcome::new_);
    auto before = playlists(*store).at(0);
    // An import sets both times to the same value, while an edit such as a rename raises the
    // modified time. Equal times therefore stand for a playlist not touched here since its import.
    EXPECT_EQ(modified(before.id), imported(before.id));
    auto created = [&] {
        auto guard = store->lock();
        return store->database()
            .query("SELECT created FROM playlists", {}, [](const SQLiteDatabase::Row& r) { return r.real(0); })
            .at(0);
    };
    double createdBefore = created();

    // No song has this path, so the new item has no link and counts as missing below.
    EXPECT_EQ(importPlaylist(*store, keyed("Mix", {byPath("gone.mp3")}), matcher), Outcome::updated);
    auto after = playlists(*store).at(0);
    EXPECT_EQ(after.uuid, before.uuid);
    EXPECT_EQ(created(), createdBefore);
    EXPECT_EQ(modified(after.id), imported(after.id));
    // The import time moves forward while the creation time and UUID stay, so this is the same
    // playlist with new contents.
    EXPECT_GT(imported(after.id), createdBefore);
    EXPECT_EQ(after.trackCount, 1);
    EXPECT_EQ(after.missingCount, 1);
    // One row in the whole table shows that the old item was replaced and not joined by the new
    // one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM playlist_items"), 1);
}

TEST_F(PlaylistImporting, WithoutAKeyEveryImportIsANewPlaylist)
{
    PlaylistImport loose{PlaylistOrigin::file, std::nullopt, "Loose", {byPath("a.mp3")}};
    EXPECT_EQ(importPlaylist(*store, loose, matcher), Outcome::new_);
    // The contents are the same as in the first import, yet this is a new playlist: without a key
    // there is nothing to tie it to the earlier one, and equal contents are not used for that.
    EXPECT_EQ(importPlaylist(*store, loose, matcher), Outcome::new_);
    auto all = playlists(*store);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0].uuid, all[1].uuid);
    EXPECT_EQ(all[0].origin, PlaylistOrigin::file);
    EXPECT_EQ(modified(all[0].id), imported(all[0].id));
}

TEST_F(PlaylistImporting, EntriesAreStoredAsReceived)
{
    int64_t s = add({.title = "One", .artist = "A", .duration = 50});
    // Fills every field with its own value, so two columns swapped on the way in or out would
    // show. No song fits it.
    Entry remembered{"Gone", "B", 12.5, "/x/gone.mp3", "m", "aid-x", "pid-x"};
    // The song lasts 50 seconds, but the entries give 1 and 2. Those received lengths must be
    // stored, and the song must stay in the list twice.
    importPlaylist(*store, {PlaylistOrigin::phone, "uuid:1", "P", {byTitle("One", "A", 1), remembered, byTitle("One", "A", 2)}},
                   matcher);
    int64_t id = playlists(*store).at(0).id;
    EXPECT_EQ(songs(id), (std::vector<int64_t>{s, 0, s}));
    auto guard = store->lock();
    auto rows = store->database().query(
        "SELECT title, artist, duration, path, file_md5, audio_id, music_app_id FROM playlist_items "
        "WHERE playlist_id=? ORDER BY position",
        {id}, [](const SQLiteDatabase::Row& r) {
            // The three identities are read as optional text because a missing one has to come
            // back as absent for the comparison below.
            return Entry{r.text(0), r.text(1), r.real(2), r.text(3), r.optionalText(4), r.optionalText(5),
                         r.optionalText(6)};
        });
    EXPECT_EQ(rows, (std::vector<Entry>{byTitle("One", "A", 1), remembered, byTitle("One", "A", 2)}));
}

TEST_F(PlaylistImporting, AFailedImportLeavesEverythingAsItWas)
{
    add({.title = "One", .artist = "A"});
    EXPECT_EQ(importPlaylist(*store, keyed("Mix", {byTitle("One", "A")}), matcher), Outcome::new_);
    // Makes the database refuse one particular title. With "fine" ahead of "boom" the failure
    // comes midway, when the update has already begun to change the playlist.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON playlist_items WHEN new.title = 'boom' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto before = playlists(*store);

    EXPECT_THROW(importPlaylist(*store, keyed("Mix 2", {byTitle("fine"), byTitle("boom")}), matcher), SQLiteError);
    EXPECT_EQ(playlists(*store), before) << "the deleted items come back, the name and hash stay";
    // Unchanged means that the stored hash is still the one of the first import. Had the hash of
    // "Mix 2" stayed behind, this import would count as a change.
    EXPECT_EQ(importPlaylist(*store, keyed("Mix", {byTitle("One", "A")}), matcher), Outcome::unchanged);

    EXPECT_THROW(importPlaylist(*store, {PlaylistOrigin::file, std::nullopt, "New", {byTitle("boom")}}, matcher),
                 SQLiteError);
    EXPECT_EQ(playlists(*store), before) << "no half-made playlist";
}

TEST_F(PlaylistImporting, HealingMatchesArrivedSongsWithoutMarkingAChange)
{
    // The first entry can match later by audio ID or by title. The second has no fitting song at
    // any point and must stay at 0 throughout.
    importPlaylist(*store, keyed("Mix", {Entry{"Later", "Zed", 100, "", std::nullopt, "aid-later", std::nullopt}, byTitle("Never")}),
                   matcher);
    int64_t id = playlists(*store).at(0).id;
    double when = modified(id);
    // Returns how many items gained a song, here none because the library is still empty.
    EXPECT_EQ(healPlaylists(*store, matcher), 0);

    int64_t arrived = add({.title = "Later", .artist = "Zed", .audioID = "aid-later"});
    EXPECT_EQ(healPlaylists(*store, matcher), 1);
    EXPECT_EQ(songs(id), (std::vector<int64_t>{arrived, 0}));
    // Healing must not look like an edit. If it raised the modified time, the next changed import
    // would be held back as if the user had altered the playlist.
    EXPECT_EQ(modified(id), when);
    // The hash is made from the received entries and not from the songs they matched, so the
    // healed link does not affect it.
    EXPECT_EQ(importPlaylist(*store, keyed("Mix", {Entry{"Later", "Zed", 100, "", std::nullopt, "aid-later", std::nullopt}, byTitle("Never")}),
                             matcher),
              Outcome::unchanged);

    // The song leaves the library; a later song that fits takes its place.
    exec("DELETE FROM tracks WHERE id=?", {arrived});
    // The item outlives its song and just loses the link. The text it remembers is what the next
    // healing works from.
    EXPECT_EQ(songs(id), (std::vector<int64_t>{0, 0}));
    // Has no matching audio ID, so it is found by title and artist in another letter case. Its
    // length of 90 against the remembered 100 is no obstacle, as length merely ranks the
    // candidates.
    int64_t another = add({.title = "later", .artist = "zed", .duration = 90});
    EXPECT_EQ(healPlaylists(*store, matcher), 1);
    EXPECT_EQ(songs(id), (std::vector<int64_t>{another, 0}));
    EXPECT_EQ(modified(id), when);
}
