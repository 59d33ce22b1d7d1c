/*
 * Reads and edits playlists in the library database and ties their items to songs. The public
 * functions hold the store's lock while they work, and some call each other under it, so the lock
 * must allow the same thread to take it again. Edits that reorder items read the current ids,
 * change the list and write positions back from 0. Imports and healing share one matching routine,
 * which goes from exact identities through paths to titles. The modified and imported times
 * together decide whether a changed source may overwrite a playlist.
 */
#include "playlists/PlaylistQueries.h"

#include "platform/Log.h"
#include "playlists/PlaylistImport.h"

#include <QString>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace folvia {

namespace {

using Values = SQLiteDatabase::Values;

// Folds an empty text into "no value", so callers have one case to test before they look an
// identity up.
std::optional<std::string> nonEmpty(std::optional<std::string> text)
{
    if (text && text->empty())
        return std::nullopt;
    return text;
}

// The path lookups compare text exactly, so one spelling is needed: an "é" written as "e" plus a
// combining accent becomes the single code point U+00E9, as in the matcher's roots.
std::string nfc(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()))
        .normalized(QString::NormalizationForm_C)
        .toUtf8()
        .toStdString();
}

// The id breaks ties between equal positions, so the order is the same on each call. The listing
// of entries sorts the same way, and what a user sees is what the edits renumber.
std::vector<int64_t> itemIDs(SQLiteDatabase& db, int64_t playlistID)
{
    return db.query("SELECT id FROM playlist_items WHERE playlist_id=? ORDER BY position, id", {playlistID},
                    [](const SQLiteDatabase::Row& row) { return row.int64(0); });
}

// Stamps the playlist by the store's clock.
void touch(LibraryStore& store, SQLiteDatabase& db, int64_t playlistID)
{
    // Besides dating the list, this marks a local edit: importPlaylist leaves a playlist alone
    // when its modified time is later than its imported time.
    db.run("UPDATE playlists SET modified=? WHERE id=?", {store.nowSeconds(), playlistID});
}

// Gives every item its index in `order` as its position: 0, 1, 2 … without gaps.
void renumber(SQLiteDatabase& db, const std::vector<int64_t>& order)
{
    for (size_t i = 0; i < order.size(); ++i)
        db.run("UPDATE playlist_items SET position=? WHERE id=?", {int64_t(i), order[i]});
}

// Gives nothing both when no row is found and when the first row's column is NULL, so a source row
// without a song is no match. The statement must not bring its own LIMIT, since one is appended
// here.
std::optional<int64_t> firstID(SQLiteDatabase& db, const std::string& sql, const Values& values)
{
    auto ids = db.query(sql + " LIMIT 1", values, [](const SQLiteDatabase::Row& row) -> std::optional<int64_t> {
        return row.optionalInt(0);
    });
    return ids.empty() ? std::nullopt : ids.front();
}

// SQLite's lower(): ASCII letters only, every other byte as it is. The title match compares
// names this way, so the map below must fold them the same way to give the same answers.
std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The library's songs by title, read once when the first entry of an import or a healing
// needs them: looking each entry up in the table would scan every song per entry. It gives
// what the query "title and one of the artists equal through lower(), nearest in length,
// first row on a tie" gives.
class TitleIndex {
public:
    explicit TitleIndex(SQLiteDatabase& db) : db_(db) {}

    // The title and one of the three artist names must be equal apart from ASCII case; the length
    // just ranks what is left. For a wanted length of 200, songs of 203 and 198 seconds are 3 and
    // 2 away, so the second wins.
    std::optional<int64_t> find(const std::string& title, const std::string& artist, double duration)
    {
        if (!songs_)
            load();
        auto found = songs_->find(asciiLower(title));
        if (found == songs_->end())
            return std::nullopt;
        const std::string wanted = asciiLower(artist);
        std::optional<int64_t> best;
        double bestDistance = 0;
        // Songs are listed in id order, so the first of equally near songs is the lowest id,
        // the row SQLite's stable sort puts first.
        for (const Song& song : found->second) {
            if (song.artist != wanted && song.albumArtist != wanted && song.groupArtist != wanted)
                continue;
            const double distance = std::abs(song.duration - duration);
            // The strict comparison keeps the earlier song when two are equally near.
            if (!best || distance < bestDistance) {
                best = song.id;
                bestDistance = distance;
            }
        }
        return best;
    }

private:
    // The three names are stored already lowered, so find() lowers just the wanted artist, once
    // per call.
    struct Song {
        int64_t id;
        std::string artist, albumArtist, groupArtist;
        double duration;
    };

    void load()
    {
        // Created before the rows are read, so an empty library also counts as loaded and is not
        // scanned again for the next entry.
        songs_.emplace();
        db_.stepAll("SELECT id, title, artist, album_artist, group_artist, duration FROM tracks ORDER BY id", {},
                    [&](const SQLiteDatabase::Row& row) {
                        (*songs_)[asciiLower(row.text(1))].push_back(Song{row.int64(0), asciiLower(row.text(2)),
                                                                          asciiLower(row.text(3)),
                                                                          asciiLower(row.text(4)), row.real(5)});
                    });
    }

    SQLiteDatabase& db_;
    // Unset until the first find(). After that it is a snapshot: songs added or renamed later are
    // not seen, so an index should live no longer than one import or healing run.
    std::optional<std::unordered_map<std::string, std::vector<Song>>> songs_;
};

// The library song an entry names, trying the strongest identity first. An empty
// identity (a playlist file may carry "#FOLVIA-MD5:" with nothing after it) names no song:
// looked up, it would pick any song whose digest was never filled in.
std::optional<int64_t> match(SQLiteDatabase& db, const PlaylistImport::Entry& entry, const PlaylistMatcher& matcher,
                             TitleIndex& titles)
{
    // Each step returns as soon as it finds a song; an identity that is present but unknown to the
    // library falls through to the next, weaker one.
    if (auto audioID = nonEmpty(entry.audioID))
        if (auto id = firstID(db, "SELECT id FROM tracks WHERE audio_id=?", {*audioID}))
            return id;
    if (auto fileMD5 = nonEmpty(entry.fileMD5))
        if (auto id = firstID(db, "SELECT id FROM tracks WHERE file_md5=?", {*fileMD5}))
            return id;
    if (auto musicAppID = nonEmpty(entry.musicAppID))
        if (auto id = firstID(db, "SELECT track_id FROM sources WHERE kind=? AND external_id=?",
                              {sourceKindWord(SourceKind::musicApp), *musicAppID}))
            return id;
    if (!entry.path.empty()) {
        std::string path = nfc(entry.path);
        std::optional<std::string> storePath;
        std::vector<std::string> sourcePaths;
        if (path.starts_with('/')) {
            // The slash belongs to the prefix, so that a root of "/Music" does not claim
            // "/Music2/a.mp3". For "/Music/A/b.mp3" the prefix is 7 characters long and the store
            // path becomes "A/b.mp3".
            std::string prefix = matcher.storeRoot + "/";
            if (path.starts_with(prefix))
                storePath = path.substr(prefix.size());
            sourcePaths.push_back(path);
        } else {
            // A relative path is tried first as a place in the music folder, then under each
            // further root in the order given, against the paths that songs were taken from.
            storePath = path;
            for (const auto& root : matcher.relativeRoots)
                sourcePaths.push_back(nfc(root + "/" + path));
        }
        if (storePath)
            if (auto id = firstID(db, "SELECT id FROM tracks WHERE store_path=?", {*storePath}))
                return id;
        for (const auto& candidate : sourcePaths)
            if (auto id = firstID(db, "SELECT track_id FROM sources WHERE path=?", {candidate}))
                return id;
    }
    // The weakest evidence comes last. Entries settled by an identity or a path never reach it, so
    // an import made up of those does not load the title index at all.
    if (!entry.title.empty())
        return titles.find(entry.title, entry.artist, entry.duration);
    return std::nullopt;
}

}

std::vector<PlaylistSummary> playlists(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // The left joins keep playlists without items: they yield one row of NULLs, which counts as 0
    // songs, 0 missing and a length of 0. An item with a song adds the song's present length, one
    // without adds the length it remembers. The inner query finds the first item in playlist order
    // that has a song and packs its path, group artist and album into one column.
    const std::string sql =
        "SELECT p.id, p.uuid, p.name, p.modified, p.origin, COUNT(i.id), "
        "COALESCE(SUM(CASE WHEN i.id IS NOT NULL AND i.track_id IS NULL THEN 1 ELSE 0 END), 0), "
        "COALESCE(SUM(CASE WHEN t.id IS NOT NULL THEN t.duration ELSE i.duration END), 0), "
        "(SELECT a.store_path || char(31) || a.group_artist || char(31) || a.album "
        "   FROM playlist_items f JOIN tracks a ON a.id = f.track_id "
        "   WHERE f.playlist_id = p.id ORDER BY f.position, f.id LIMIT 1) "
        "FROM playlists p LEFT JOIN playlist_items i ON i.playlist_id = p.id "
        "LEFT JOIN tracks t ON t.id = i.track_id "
        "GROUP BY p.id ORDER BY p.id";
    return db.query(sql, {}, [](const SQLiteDatabase::Row& row) {
        PlaylistSummary s;
        s.id = row.int64(0);
        s.uuid = row.text(1);
        s.name = row.text(2);
        s.modified = dateFromSeconds(row.real(3));
        s.origin = playlistOriginFromWord(row.text(4));
        s.trackCount = int(row.int64(5));
        s.missingCount = int(row.int64(6));
        s.duration = row.real(7);
        // NULL when no item has a song, which leaves the cover unset.
        if (auto art = row.optionalText(8)) {
            std::vector<std::string> pieces(1);
            for (char c : *art) {
                if (c == '\x1F')
                    pieces.emplace_back();
                else
                    pieces.back() += c;
            }
            // A separator inside one of the names would give more than three pieces; the cover is
            // then left out instead of being filled with shifted parts.
            if (pieces.size() == 3) {
                s.artPath = pieces[0];
                s.artArtist = pieces[1];
                s.artAlbum = pieces[2];
            }
        }
        return s;
    });
}

std::vector<PlaylistEntry> playlistEntries(LibraryStore& store, int64_t playlistID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // The song columns of the shared selection, then the item's own, over a left join so
    // that items without a song are listed too.
    const std::string& selection = LibraryStore::trackSelection;
    // Keeps the column list and drops the table part, because here the items lead the join.
    // LibraryStore::track reads the song from the front of the row, so the song columns must stay
    // first and in their order.
    const std::string songColumns = selection.substr(0, selection.find(" FROM tracks t"));
    const std::string sql = songColumns + ", i.id, i.title, i.artist, i.duration, i.path, i.file_md5, i.audio_id, i.track_id "
                                          "FROM playlist_items i LEFT JOIN tracks t ON t.id = i.track_id "
                                          "WHERE i.playlist_id=? ORDER BY i.position, i.id";
    return db.query(sql, {playlistID}, [](const SQLiteDatabase::Row& row) {
        PlaylistEntry e;
        // The shared selection fills columns 0 to 20, so the item's own start at 21. A column
        // added to that selection moves all the numbers from here to 28.
        e.id = row.int64(21);
        e.title = row.text(22);
        e.artist = row.text(23);
        e.duration = row.real(24);
        e.path = row.text(25);
        // Both tests are needed: column 28 is the item's reference and column 0 comes from the
        // joined song. An item whose reference finds no song row is listed as unmatched, with its
        // remembered digests.
        if (!row.isNull(28) && !row.isNull(0)) {
            e.track = LibraryStore::track(row);
            e.fileMD5 = e.track->fileMD5;
            e.audioID = e.track->audioID;
        } else {
            e.fileMD5 = nonEmpty(row.optionalText(26));
            e.audioID = nonEmpty(row.optionalText(27));
        }
        return e;
    });
}

std::set<int64_t> playlistTrackIDs(LibraryStore& store, int64_t playlistID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    auto ids = db.query("SELECT track_id FROM playlist_items WHERE playlist_id=? AND track_id IS NOT NULL",
                        {playlistID}, [](const SQLiteDatabase::Row& row) { return row.int64(0); });
    return std::set<int64_t>(ids.begin(), ids.end());
}

// Created and modified get the same reading of the clock, and so does imported for a playlist from
// elsewhere. Being equal, they do not make a fresh import look edited. A playlist made here has no
// imported time.
int64_t createPlaylist(LibraryStore& store, const std::string& name, PlaylistOrigin origin,
                       const std::optional<std::string>& key, const std::optional<std::string>& hash)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    double now = store.nowSeconds();
    std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return db.run(
        "INSERT INTO playlists (uuid, name, created, modified, origin, origin_key, origin_hash, imported) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {uuid, name, now, now, playlistOriginWord(origin), SQLiteDatabase::Value::optional(key),
         SQLiteDatabase::Value::optional(hash),
         origin == PlaylistOrigin::computer ? SQLiteDatabase::Value::null() : SQLiteDatabase::Value(now)});
}

int addTracks(LibraryStore& store, const std::vector<int64_t>& trackIDs, int64_t playlistID, std::optional<int> at)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return db.savepoint("edit", [&] {
        // Holds the songs already in the playlist and grows as ids are accepted, so a song is
        // skipped both when it is there already and when the request repeats it. With 5 present, a
        // request for 5, 7, 7 selects one 7.
        auto present = playlistTrackIDs(store, playlistID);
        std::vector<int64_t> selected;
        for (int64_t id : trackIDs)
            if (present.insert(id).second)
                selected.push_back(id);
        // Returning before touch() keeps a request that adds nothing from counting as an edit.
        if (selected.empty())
            return 0;

        auto order = itemIDs(db, playlistID);
        // Without a position the songs go to the end. One out of range is pulled in: in a list of
        // three, -1 inserts at 0 and 99 at 3.
        size_t index = at ? size_t(std::clamp<int64_t>(*at, 0, int64_t(order.size()))) : order.size();
        std::vector<int64_t> added;
        for (int64_t trackID : selected) {
            // Copies what the item will remember should the song leave the library. The position 0
            // is a placeholder until renumber() runs below.
            int64_t itemID = db.run(
                "INSERT INTO playlist_items (playlist_id, position, track_id, title, artist, duration, path, "
                "file_md5, audio_id) SELECT ?, 0, id, title, artist, duration, store_path, file_md5, audio_id "
                "FROM tracks WHERE id=?",
                {playlistID, trackID});
            // An id with no song in the library inserts no row, and the returned item id then
            // means nothing, so it must not enter the order.
            if (db.changes() > 0)
                added.push_back(itemID);
        }
        order.insert(order.begin() + ptrdiff_t(index), added.begin(), added.end());
        renumber(db, order);
        touch(store, db, playlistID);
        return int(added.size());
    });
}

void renamePlaylist(LibraryStore& store, int64_t playlistID, const std::string& name)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.run("UPDATE playlists SET name=?, modified=? WHERE id=?", {name, store.nowSeconds(), playlistID});
}

void deletePlaylist(LibraryStore& store, int64_t playlistID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.savepoint("edit", [&] {
        // An imported playlist deleted here must not come back with the next import.
        db.run("INSERT OR IGNORE INTO dismissed_playlists (origin, origin_key) "
               "SELECT origin, origin_key FROM playlists WHERE id=? AND origin_key IS NOT NULL",
               {playlistID});
        db.run("DELETE FROM playlists WHERE id=?", {playlistID});
    });
}

int64_t duplicatePlaylist(LibraryStore& store, int64_t playlistID, const std::string& name)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return db.savepoint("edit", [&] {
        // The copy counts as made here and has no key, so later imports of the original's source
        // neither find nor overwrite it.
        int64_t copy = createPlaylist(store, name, PlaylistOrigin::computer, std::nullopt, std::nullopt);
        db.run("INSERT INTO playlist_items (playlist_id, position, track_id, title, artist, duration, path, "
               "file_md5, audio_id, music_app_id) SELECT ?, position, track_id, title, artist, duration, path, "
               "file_md5, audio_id, music_app_id FROM playlist_items WHERE playlist_id=? ORDER BY position, id",
               {copy, playlistID});
        return copy;
    });
}

void removeItems(LibraryStore& store, const std::set<int64_t>& itemIDsToRemove, int64_t playlistID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.savepoint("edit", [&] {
        // The playlist is part of the condition, so an item id from another playlist removes
        // nothing.
        for (int64_t id : itemIDsToRemove)
            db.run("DELETE FROM playlist_items WHERE id=? AND playlist_id=?", {id, playlistID});
        // Closes the gaps: with the middle one of positions 0, 1, 2 gone, the last moves from 2 to
        // 1.
        renumber(db, itemIDs(db, playlistID));
        touch(store, db, playlistID);
    });
}

void setOrder(LibraryStore& store, const std::vector<int64_t>& order, int64_t playlistID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.savepoint("edit", [&] {
        auto current = itemIDs(db, playlistID);
        // Each item named exactly once: an id named twice would leave a gap in the positions.
        if (order.size() != current.size() || std::set<int64_t>(order.begin(), order.end()) != std::set<int64_t>(current.begin(), current.end()))
            return;
        renumber(db, order);
        touch(store, db, playlistID);
    });
}

// The checks run in a fixed order: dismissed, unchanged, kept, then rewritten. Without a key none
// of them apply and a new playlist is made.
PlaylistImportOutcome importPlaylist(LibraryStore& store, const PlaylistImport& playlist, const PlaylistMatcher& matcher)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    std::string hash = playlist.contentHash();
    return db.savepoint("edit", [&] {
        // Expects a playlist without items, as positions start at 0. Entries that match no song
        // are written too, with a NULL song, so that healPlaylists can find them later.
        auto writeEntries = [&](int64_t playlistID) {
            TitleIndex titles(db);
            for (size_t i = 0; i < playlist.entries.size(); ++i) {
                const auto& entry = playlist.entries[i];
                auto song = match(db, entry, matcher, titles);
                db.run("INSERT INTO playlist_items (playlist_id, position, track_id, title, artist, duration, path, "
                       "file_md5, audio_id, music_app_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {playlistID, int64_t(i), SQLiteDatabase::Value::optional(song), entry.title, entry.artist,
                        entry.duration, entry.path, SQLiteDatabase::Value::optional(entry.fileMD5),
                        SQLiteDatabase::Value::optional(entry.audioID),
                        SQLiteDatabase::Value::optional(entry.musicAppID)});
            }
        };
        std::string origin = playlistOriginWord(playlist.origin);
        if (playlist.key) {
            if (firstID(db, "SELECT 1 FROM dismissed_playlists WHERE origin=? AND origin_key=?",
                        {origin, *playlist.key}))
                return PlaylistImportOutcome::dismissed;
            struct Existing {
                int64_t id;
                std::string hash;
                double modified;
                double imported;
            };
            auto rows = db.query(
                "SELECT id, origin_hash, modified, imported FROM playlists WHERE origin=? AND origin_key=? LIMIT 1",
                {origin, *playlist.key}, [](const SQLiteDatabase::Row& row) {
                    return Existing{row.int64(0), row.text(1), row.real(2), row.optionalReal(3).value_or(0)};
                });
            if (!rows.empty()) {
                const auto& existing = rows.front();
                // Comes before the test for local edits, so a playlist edited here whose source
                // stayed the same reports unchanged, not kept.
                if (existing.hash == hash)
                    return PlaylistImportOutcome::unchanged;
                // Imported at 100 and edited at 150 means kept. The stored hash stays as it was,
                // so the next import compares with the last version taken over.
                if (existing.modified > existing.imported)
                    return PlaylistImportOutcome::kept;
                db.run("DELETE FROM playlist_items WHERE playlist_id=?", {existing.id});
                double now = store.nowSeconds();
                // Setting both times to the same value lets the next changed source overwrite this
                // playlist again, unless it is edited in between.
                db.run("UPDATE playlists SET name=?, origin_hash=?, modified=?, imported=? WHERE id=?",
                       {playlist.name, hash, now, now, existing.id});
                writeEntries(existing.id);
                return PlaylistImportOutcome::updated;
            }
        }
        int64_t id = createPlaylist(store, playlist.name, playlist.origin, playlist.key, hash);
        writeEntries(id);
        return PlaylistImportOutcome::new_;
    });
}

// Retries the items without a song, for example after new songs arrived, and returns how many
// found one. The playlists' modified times are left alone: healing is no edit, and must not stop
// later imports from updating them.
int healPlaylists(LibraryStore& store, const PlaylistMatcher& matcher)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    struct Item {
        int64_t id;
        PlaylistImport::Entry entry;
    };
    auto items = db.query(
        "SELECT id, title, artist, duration, path, file_md5, audio_id, music_app_id FROM playlist_items "
        "WHERE track_id IS NULL ORDER BY playlist_id, position, id",
        {}, [](const SQLiteDatabase::Row& row) {
            return Item{row.int64(0),
                        PlaylistImport::Entry{row.text(1), row.text(2), row.real(3), row.text(4),
                                              nonEmpty(row.optionalText(5)), nonEmpty(row.optionalText(6)),
                                              nonEmpty(row.optionalText(7))}};
        });
    int healed = 0;
    // One index for all playlists, so the songs are read at most once per run.
    TitleIndex titles(db);
    for (const auto& item : items) {
        if (auto song = match(db, item.entry, matcher, titles)) {
            db.run("UPDATE playlist_items SET track_id=? WHERE id=?", {*song, item.id});
            ++healed;
        }
    }
    return healed;
}

}
