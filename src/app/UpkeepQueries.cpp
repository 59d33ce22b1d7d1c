#include "app/UpkeepQueries.h"

#include "audiofiles/AudioInfo.h"
#include "audiofiles/AudioTags.h"

namespace folvia {

bool setFile(MacLibraryStore& store, int64_t trackID, const std::string& storePath, const AudioInfo& info,
             double duration)
{
    auto [guard, db] = store.locked();
    db.run("UPDATE tracks SET store_path=?, format=?, bitrate=?, sample_rate=?, "
           "duration = CASE WHEN ? > 0 THEN ? ELSE duration END WHERE id=?",
           {storePath, info.format, info.bitrate, info.sampleRate, duration, duration, trackID});
    return db.changes() > 0;
}

void recheckBareSongs(MacLibraryStore& store)
{
    auto [guard, db] = store.locked();
    db.execute("UPDATE tracks SET has_art=NULL WHERE has_art=0");
}

void setFileMD5(MacLibraryStore& store, const std::string& fileMD5, int64_t trackID)
{
    auto [guard, db] = store.locked();
    db.run("UPDATE tracks SET file_md5=? WHERE id=?", {fileMD5, trackID});
}

std::vector<std::pair<int64_t, std::string>> tracksWithoutFileMD5(MacLibraryStore& store)
{
    auto [guard, db] = store.locked();
    return db.query("SELECT id, store_path FROM tracks WHERE file_md5 IS NULL", {},
                    [](const SQLiteDatabase::Row& row) { return std::pair(row.int64(0), row.text(1)); });
}

std::vector<std::pair<int64_t, std::string>> mp3sWithGaps(MacLibraryStore& store)
{
    auto [guard, db] = store.locked();
    return db.query("SELECT id, store_path FROM tracks\n"
                    "WHERE lower(store_path) LIKE '%.mp3' AND (track_number IS NULL OR year IS NULL OR genre = '')",
                    {}, [](const SQLiteDatabase::Row& row) { return std::pair(row.int64(0), row.text(1)); });
}

void fillGaps(MacLibraryStore& store, int64_t trackID, const AudioTags& from)
{
    auto [guard, db] = store.locked();
    db.run("UPDATE tracks SET track_number = COALESCE(track_number, ?), disc_number = COALESCE(disc_number, ?), "
           "year = COALESCE(year, ?), genre = CASE WHEN genre = '' THEN ? ELSE genre END WHERE id=?",
           {SQLiteDatabase::Value::optional(from.trackNumber), SQLiteDatabase::Value::optional(from.discNumber),
            SQLiteDatabase::Value::optional(from.year), from.genre, trackID});
}

}
