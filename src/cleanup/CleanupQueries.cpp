#include "cleanup/CleanupQueries.h"

namespace folvia {

std::vector<MacTrack> tracks(MacLibraryStore& store, const std::string& condition, const SQLiteDatabase::Values& values)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return db.query(MacLibraryStore::trackSelection + " WHERE " + condition, values, MacLibraryStore::track);
}

bool compilation(MacLibraryStore& store, int64_t trackID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    auto flags = db.query("SELECT compilation FROM tracks WHERE id=?", {trackID},
                          [](const SQLiteDatabase::Row& row) { return row.int64(0) != 0; });
    return !flags.empty() && flags.front();
}

void setGenre(MacLibraryStore& store, const std::vector<int64_t>& ids, const std::string& genre)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.savepoint("genre", [&] {
        for (int64_t id : ids)
            db.run("UPDATE tracks SET genre=? WHERE id=?", {genre, id});
    });
}

void saveFix(MacLibraryStore& store, const std::string& field, const std::string& scope, const std::string& match,
             const std::string& value)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.run("INSERT INTO edits (field, scope, match, value, created) VALUES (?, ?, ?, ?, ?)\n"
           "ON CONFLICT(field, scope, match) DO UPDATE SET value=excluded.value, created=excluded.created",
           {field, scope, match, value, store.nowSeconds()});
}

bool isDeletedPathTaken(MacLibraryStore& store, const std::string& storePath)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return !db.query("SELECT 1 FROM deleted_tracks WHERE store_path=?", {storePath},
                     [](const SQLiteDatabase::Row&) { return true; })
                .empty();
}

void updateFiling(MacLibraryStore& store, int64_t trackID, const std::string& artist, const std::string& albumArtist,
                  const std::string& album, const std::string& groupArtist, bool compilation,
                  const std::string& storePath)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.run("UPDATE tracks SET artist=?, album_artist=?, album=?, group_artist=?, compilation=?, store_path=?\n"
           "WHERE id=?",
           {artist, albumArtist, album, groupArtist, compilation, storePath, trackID});
}

}
