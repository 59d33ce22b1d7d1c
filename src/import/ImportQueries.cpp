/*
 * Answers the import's questions about sources, songs, deleted audio and duplicate decisions, and
 * makes its small writes. Each function that touches the database takes the store's lock for its
 * own length only, so two calls in a row may see different states of the library. Whole-family
 * lookups share one SQL condition, built for the column that holds the audio ID. Choosing a new
 * audio ID first gathers the IDs in use into a set and then tries names against it in memory,
 * without further queries.
 */
#include "import/ImportQueries.h"

#include <cmath>

namespace folvia {

namespace {

// Whether a row of (size, modified) the query gives describes the file as it is now.
bool anySame(SQLiteDatabase& db, const std::string& sql, const SQLiteDatabase::Values& values,
             const LibraryStore::SourceRecord& source)
{
    // One matching row is enough. A stored time of 100.0 matches a file time of 100.9 but not
    // 101.0, as the difference must stay below a second.
    const double modified = secondsSince1970(source.modified);
    bool same = false;
    db.stepAll(sql, values, [&](const SQLiteDatabase::Row& row) {
        double stored = row.real(1);
        // A stored time of -1 marks a file to be read again.
        if (row.int64(0) == source.size && stored != -1 && std::fabs(stored - modified) < 1)
            same = true;
    });
    return same;
}

}

bool isKnown(LibraryStore& store, const LibraryStore::SourceRecord& source, bool includingDeleted)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    std::string sql = "SELECT size, modified FROM sources WHERE kind=? AND path=?";
    SQLiteDatabase::Values values{sourceKindWord(source.kind), source.path};
    if (includingDeleted) {
        sql += "\nUNION ALL SELECT size, modified FROM deleted_sources WHERE kind=? AND path=?";
        // The placeholders are filled by position, so the second SELECT needs the kind and path
        // again, in the same order.
        values.insert(values.end(), {sourceKindWord(source.kind), source.path});
    }
    return anySame(db, sql, values, source);
}

bool isInLibrary(LibraryStore& store, const LibraryStore::SourceRecord& source)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // Every kind named, so the lookup runs on the sources' key (kind, path) rather than a scan.
    std::string sql = "SELECT size, modified FROM sources WHERE path=? AND kind IN (";
    SQLiteDatabase::Values values{source.path};
    for (SourceKind kind : allSourceKinds()) {
        // The path is already in the list, so a size of 1 marks the first kind, which takes no
        // comma: three kinds would give "?,?,?".
        sql += values.size() == 1 ? "?" : ",?";
        values.push_back(sourceKindWord(kind));
    }
    sql += ")";
    return anySame(db, sql, values, source);
}

std::vector<Track> songs(LibraryStore& store, const std::string& withAudio)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return db.query(LibraryStore::trackSelection + " WHERE " + LibraryStore::familyCondition("t.audio_id"),
                    {withAudio}, LibraryStore::track);
}

std::vector<FamilySong> familySongs(LibraryStore& store, const std::string& withAudio)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return db.query("SELECT t.id, t.audio_id, t.store_path, t.title, t.artist, t.album, t.group_artist FROM tracks t WHERE " + LibraryStore::familyCondition("t.audio_id"),
                    {withAudio}, [](const SQLiteDatabase::Row& row) {
                        // The fields are filled by position, so the selected columns and the
                        // members of FamilySong must keep the same order.
                        return FamilySong{row.int64(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5), row.text(6)};
                    });
}

std::optional<int64_t> duplicateKeeper(LibraryStore& store, const std::string& family)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    auto rows = db.query("SELECT keeper_id FROM dup_decisions WHERE " + LibraryStore::familyCondition("audio_id"),
                         {family}, [](const SQLiteDatabase::Row& row) { return row.int64(0); });
    // No row means that nothing was decided for the family, which differs from a decision with
    // some keeper.
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

FamilyAlbums familyAlbums(LibraryStore& store, const std::string& family, int64_t lastSong)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    FamilyAlbums held;
    // The bound on the ID keeps out songs added after the caller noted the newest one: with a
    // lastSong of 40, song 41 doesn't count.
    db.stepAll("SELECT album FROM tracks WHERE " + LibraryStore::familyCondition("audio_id") + " AND id <= ?2",
               {family, lastSong}, [&](const SQLiteDatabase::Row& row) { held.albums.push_back(row.text(0)); });
    // EXISTS gives a single row of 0 or 1, so the callback runs even when neither table knows the
    // family. The family is bound once for both conditions, which relies on familyCondition naming
    // its parameter by number.
    db.stepAll("SELECT EXISTS (SELECT 1 FROM dup_decisions WHERE " + LibraryStore::familyCondition("audio_id") + ")\n"
                                                                                                                 "OR EXISTS (SELECT 1 FROM deleted_audio WHERE "
                   + LibraryStore::familyCondition("audio_id") + ")",
               {family}, [&](const SQLiteDatabase::Row& row) { held.anyAlbum = row.int64(0) != 0; });
    return held;
}

int64_t lastSongID(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    int64_t last = 0;
    // An aggregate gives one row even for an empty table, holding NULL, which SQLite reads as the
    // integer 0.
    db.stepAll("SELECT max(id) FROM tracks", {}, [&](const SQLiteDatabase::Row& row) { last = row.int64(0); });
    return last;
}

std::vector<DeletedAudio> deletedAudio(LibraryStore& store, const std::string& family)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return db.query("SELECT audio_id, track_id, album, group_artist FROM deleted_audio WHERE " + LibraryStore::familyCondition("audio_id"),
                    {family}, [](const SQLiteDatabase::Row& row) {
                        // A track ID still present on the row is what marks the deleted song as
                        // waiting.
                        return DeletedAudio{row.text(0), !row.isNull(1), row.optionalText(2), row.optionalText(3)};
                    });
}

namespace {

// Collects the IDs of the family in use outside the songs, and those of the songs too when `songs`
// is set. UNION and the set both drop repeats, so an ID held in several tables appears once.
std::set<std::string> familyIDs(LibraryStore& store, const std::string& family, bool songs)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    std::string sql = "SELECT audio_id FROM deleted_tracks WHERE " + LibraryStore::familyCondition("audio_id") + "\nUNION SELECT audio_id FROM deleted_audio WHERE " + LibraryStore::familyCondition("audio_id") + "\nUNION SELECT audio_id FROM dup_decisions WHERE " + LibraryStore::familyCondition("audio_id");
    if (songs)
        sql = "SELECT audio_id FROM tracks WHERE " + LibraryStore::familyCondition("audio_id") + "\nUNION " + sql;
    std::set<std::string> taken;
    db.stepAll(sql, {family}, [&](const SQLiteDatabase::Row& row) { taken.insert(row.text(0)); });
    return taken;
}

}

// The ID is not reserved: until it is recorded, a second call gives the same one again unless the
// caller passes it in `alsoTaken`.
std::string freeAudioID(LibraryStore& store, const std::string& family, const std::set<std::string>& alsoTaken)
{
    const std::set<std::string> taken = familyIDs(store, family, true);
    return firstFreeAudioID(family, [&](const std::string& id) { return taken.contains(id) || alsoTaken.contains(id); });
}

std::set<std::string> familyIDsBesideSongs(LibraryStore& store, const std::string& family)
{
    return familyIDs(store, family, false);
}

std::string firstFreeAudioID(const std::string& family, const std::function<bool(const std::string&)>& taken)
{
    if (!taken(family))
        return family;
    // With "x" and "x#2" taken the result is "x#3"; a gap is filled, so "x" and "x#3" taken give
    // "x#2". The loop ends only when `taken` says no.
    for (int64_t n = 2;; ++n) {
        std::string candidate = family + "#" + std::to_string(n);
        if (!taken(candidate))
            return candidate;
    }
}

void recordSource(LibraryStore& store, const LibraryStore::SourceRecord& source, int64_t trackID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // A file has one row per kind and path, so finding it again updates that row instead of
    // failing on the key. The bindings must follow the column order given here.
    db.run("INSERT INTO sources (kind, path, track_id, size, modified, external_id, seen)\n"
           "VALUES (?, ?, ?, ?, ?, ?, ?)\n"
           "ON CONFLICT(kind, path) DO UPDATE SET\n"
           "    track_id=excluded.track_id, size=excluded.size, modified=excluded.modified,\n"
           "    external_id=excluded.external_id, seen=excluded.seen",
           LibraryStore::sourceBindings(source, trackID));
}

void removeQuarantined(LibraryStore& store, const std::set<int64_t>& ids)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    store.transaction([&] {
        // An ID without a row deletes nothing and is no error.
        for (int64_t id : ids)
            db.run("DELETE FROM quarantine WHERE id=?", {id});
    });
}

}
