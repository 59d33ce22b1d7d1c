/*
 * Reads and updates tracks, saved edits and deleted-track paths in the library database. Each
 * method takes the store's lock before its first statement and holds it until it returns.
 */
#include "store/MacLibraryStore.h"
#include "platform/Log.h"

namespace folvia {

// `condition` becomes part of the SQL as it stands; its variable parts belong in `values`, in the
// order of their placeholders.
std::vector<MacTrack> MacLibraryStore::tracks(const std::string& condition, const SQLiteDatabase::Values& values)
{
    auto guard = lock();
    return db.query(trackSelection + " WHERE " + condition, values, track);
}

// False as well when no track has this id.
bool MacLibraryStore::compilation(int64_t trackID)
{
    auto guard = lock();
    auto flags = db.query("SELECT compilation FROM tracks WHERE id=?", {trackID},
                          [](const SQLiteDatabase::Row& row) { return row.int64(0) != 0; });
    return !flags.empty() && flags.front();
}

void MacLibraryStore::setGenre(const std::vector<int64_t>& ids, const std::string& genre)
{
    auto guard = lock();
    // All ids change or none. Unlike BEGIN, a savepoint also works inside an open transaction.
    db.execute("SAVEPOINT genre");
    try {
        for (int64_t id : ids)
            db.run("UPDATE tracks SET genre=? WHERE id=?", {genre, id});
        db.execute("RELEASE genre");
    } catch (...) {
        try {
            db.execute("ROLLBACK TO genre");
        } catch (const SQLiteError&) {
            logFailure(lcCleanup(), "Couldn't roll back the genre change");
        }
        // ROLLBACK TO undoes the updates but leaves the savepoint open; only RELEASE ends it.
        try {
            db.execute("RELEASE genre");
        } catch (const SQLiteError&) {
            logFailure(lcCleanup(), "Couldn't end the genre change's savepoint");
        }
        // Failures while cleaning up are only logged, so the caller gets the error that stopped
        // the update.
        throw;
    }
}

void MacLibraryStore::saveFix(const std::string& field, const std::string& scope, const std::string& match,
                              const std::string& value)
{
    auto guard = lock();
    // Needs a unique index over field, scope and match. Saving the same three again replaces the
    // value and time instead of adding a row.
    db.run("INSERT INTO edits (field, scope, match, value, created) VALUES (?, ?, ?, ?, ?)\n"
           "ON CONFLICT(field, scope, match) DO UPDATE SET value=excluded.value, created=excluded.created",
           {field, scope, match, value, nowSeconds()});
}

bool MacLibraryStore::isDeletedPathTaken(const std::string& storePath)
{
    auto guard = lock();
    return !db.query("SELECT 1 FROM deleted_tracks WHERE store_path=?", {storePath},
                     [](const SQLiteDatabase::Row&) { return true; })
                .empty();
}

void MacLibraryStore::updateFiling(int64_t trackID, const std::string& artist, const std::string& albumArtist,
                                   const std::string& album, const std::string& groupArtist, bool compilation,
                                   const std::string& storePath)
{
    auto guard = lock();
    // One statement, so the names and the path change together. An unknown id changes nothing.
    db.run("UPDATE tracks SET artist=?, album_artist=?, album=?, group_artist=?, compilation=?, store_path=?\n"
           "WHERE id=?",
           {artist, albumArtist, album, groupArtist, compilation, storePath, trackID});
}

}
