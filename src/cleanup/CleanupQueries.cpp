/*
 * Reads and writes the cleanup engine's rows in the tracks, edits, cleanup_dismissed and
 * deleted_tracks tables. Each function takes the store's lock for its whole body and works on the
 * connection that comes with it, so a call is one step to other users of that lock. The calls that
 * change several rows as a unit, setGenre and saveFix, wrap them in a savepoint, while the rest
 * run plain statements. Values are bound as parameters; the one piece of SQL text from a caller is
 * the condition of tracks.
 */
#include "cleanup/CleanupQueries.h"

namespace folvia {

std::vector<Track> tracks(LibraryStore& store, const std::string& condition, const SQLiteDatabase::Values& values)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return db.query(LibraryStore::trackSelection + " WHERE " + condition, values, LibraryStore::track);
}

bool compilation(LibraryStore& store, int64_t trackID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    auto flags = db.query("SELECT compilation FROM tracks WHERE id=?", {trackID},
                          [](const SQLiteDatabase::Row& row) { return row.int64(0) != 0; });
    // An id without a row gives an empty list, so this is tested before front() is read.
    return !flags.empty() && flags.front();
}

void setGenre(LibraryStore& store, const std::vector<int64_t>& ids, const std::string& genre)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // An id without a row updates nothing and does not stop the others.
    db.savepoint("genre", [&] {
        for (int64_t id : ids)
            db.run("UPDATE tracks SET genre=? WHERE id=?", {genre, id});
    });
}

void saveFix(LibraryStore& store, const std::string& field, const std::string& scope, const std::string& match,
             const std::string& value)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.savepoint("edit", [&] {
        // A genre and an album artist of an album name something else than their match, so
        // only fixes of one kind of name chain.
        if (field == "artist" || field == "albumArtist" || field == "album") {
            // Y is the newest spelling, so an older fix leading away from it goes first. With
            // "ABBA" → "Abba" saved, saving "Abba" → "ABBA" removes it here; otherwise the two
            // would undo each other.
            db.run("DELETE FROM edits WHERE field=? AND scope=? AND match=?", {field, scope, value});
            // Fixes that led to the old name now lead to the new one: "abba" → "Abba" becomes
            // "abba" → "ABBA".
            db.run("UPDATE edits SET value=? WHERE field=? AND scope=? AND value=?", {value, field, scope, match});
            // Removes fixes that lead a name to itself, which would change nothing.
            db.run("DELETE FROM edits WHERE field=? AND scope=? AND match=value", {field, scope});
        }
        // A fix replaced here keeps its row and id but takes the new time, which moves it to the
        // front of rules().
        db.run("INSERT INTO edits (field, scope, match, value, created) VALUES (?, ?, ?, ?, ?)\n"
               "ON CONFLICT(field, scope, match) DO UPDATE SET value=excluded.value, created=excluded.created",
               {field, scope, match, value, store.nowSeconds()});
    });
}

std::vector<CleanupRule> rules(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return db.query("SELECT id, field, scope, match, value FROM edits ORDER BY created DESC", {},
                    [](const SQLiteDatabase::Row& row) {
                        // The columns are read by position, so this order has to match the SELECT
                        // above.
                        return CleanupRule{row.int64(0), row.text(1), row.text(2), row.text(3), row.text(4)};
                    });
}

void deleteRule(LibraryStore& store, int64_t id)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.run("DELETE FROM edits WHERE id=?", {id});
}

std::set<std::string> dismissed(LibraryStore& store, const std::string& kind)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    auto keys = db.query("SELECT key FROM cleanup_dismissed WHERE kind=?", {kind},
                         [](const SQLiteDatabase::Row& row) { return row.text(0); });
    return {keys.begin(), keys.end()};
}

void dismiss(LibraryStore& store, const std::string& kind, const std::vector<std::string>& keys)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // A key already turned down is skipped, so dismissing it again is no error.
    for (const std::string& key : keys)
        db.run("INSERT OR IGNORE INTO cleanup_dismissed (kind, key) VALUES (?, ?)", {kind, key});
}

bool isDeletedPathTaken(LibraryStore& store, const std::string& storePath)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return !db.query("SELECT 1 FROM deleted_tracks WHERE store_path=?", {storePath},
                     [](const SQLiteDatabase::Row&) { return true; })
                .empty();
}

void updateFiling(LibraryStore& store, int64_t trackID, const std::string& artist, const std::string& albumArtist,
                  const std::string& album, const std::string& groupArtist, bool compilation,
                  const std::string& storePath)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // One statement writes the names, flag and path together, so the row never holds new names
    // with an old path.
    db.run("UPDATE tracks SET artist=?, album_artist=?, album=?, group_artist=?, compilation=?, store_path=?\n"
           "WHERE id=?",
           {artist, albumArtist, album, groupArtist, compilation, storePath, trackID});
}

}
