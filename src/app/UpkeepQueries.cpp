/*
 * Runs the SQL behind the start-up repairs on the tracks and sources tables. Each function takes
 * the store's lock for its own body only, so the lock is free between a repair's read and the
 * writes that follow from it, while the files are being read. replaceTitle and fillGaps therefore
 * repeat in their SQL the condition they rely on, and leave a value alone that was set in the
 * meantime.
 */
#include "app/UpkeepQueries.h"

#include "audiofiles/AudioInfo.h"
#include "audiofiles/AudioTags.h"
#include "store/LibraryText.h"

#include <optional>

namespace folvia {

bool setFile(LibraryStore& store, int64_t trackID, const std::string& storePath, const AudioInfo& info,
             double duration)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // The duration is bound twice, once for the test and once as the new value; a file that gives
    // 0 keeps the stored one.
    db.run("UPDATE tracks SET store_path=?, format=?, bitrate=?, sample_rate=?, "
           "duration = CASE WHEN ? > 0 THEN ? ELSE duration END WHERE id=?",
           {storePath, info.format, info.bitrate, info.sampleRate, duration, duration, trackID});
    // False means that no row has this id; renameMisnamed then moves the file back to its old
    // name.
    return db.changes() > 0;
}

std::vector<TitledSong> flacAndMP3Songs(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    struct Row {
        TitledSong song;
        std::optional<std::string> source;
    };
    // The LEFT JOIN keeps songs without a source and gives one row for each source otherwise. The
    // order by id puts a song's rows next to each other, which the folding below depends on.
    const auto rows = db.query("SELECT t.id, t.store_path, t.title, s.path FROM tracks t LEFT JOIN sources s ON s.track_id=t.id "
                               "WHERE lower(t.store_path) LIKE '%.flac' OR lower(t.store_path) LIKE '%.mp3' ORDER BY t.id",
                               {}, [](const SQLiteDatabase::Row& row) {
                                   Row r{{row.int64(0), row.text(1), row.text(2), {}}, std::nullopt};
                                   if (!row.isNull(3))
                                       r.source = row.text(3);
                                   return r;
                               });
    std::vector<TitledSong> songs;
    for (const Row& row : rows) {
        // Rows for ids 7, 7 and 9, the last without a source, become two songs: 7 with two source
        // paths and 9 with an empty list.
        if (songs.empty() || songs.back().id != row.song.id)
            songs.push_back(row.song);
        if (row.source)
            songs.back().sourcePaths.push_back(*row.source);
    }
    return songs;
}

bool replaceTitle(LibraryStore& store, int64_t trackID, const std::string& from, const std::string& to)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // The old title is part of the condition, so a title edited since it was read matches no row
    // and stays.
    db.run("UPDATE tracks SET title=? WHERE id=? AND title=?", {to, trackID, from});
    return db.changes() > 0;
}

void recheckBareSongs(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // NULL stands for not yet looked at, 0 for looked at and bare; songs with art are not touched.
    db.execute("UPDATE tracks SET has_art=NULL WHERE has_art=0");
}

int composeNames(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    struct Names {
        int64_t id;
        std::vector<std::string> texts;
    };
    // Reading and rewriting share one transaction; if it throws, the caller leaves its flag unset
    // and the repair runs again.
    return db.transaction([&] {
        const auto rows = db.query(
            "SELECT id, title, artist, album_artist, album, genre, group_artist FROM tracks", {}, [](const SQLiteDatabase::Row& row) {
                Names names{row.int64(0), {}};
                // The columns are read in the order in which the UPDATE below binds them, with the
                // id last; change both lists together.
                for (int column = 1; column <= 6; ++column)
                    names.texts.push_back(row.text(column));
                return names;
            });
        int changed = 0;
        for (const Names& names : rows) {
            SQLiteDatabase::Values values;
            bool differs = false;
            for (const std::string& text : names.texts) {
                std::string composed = LibraryText::composed(text);
                differs = differs || composed != text;
                values.emplace_back(std::move(composed));
            }
            // Rows that are composed already are not written, so a second run answers 0.
            if (!differs)
                continue;
            values.emplace_back(names.id);
            db.run("UPDATE tracks SET title=?, artist=?, album_artist=?, album=?, genre=?, group_artist=? WHERE id=?", values);
            ++changed;
        }
        return changed;
    });
}

void setFileMD5(LibraryStore& store, const std::string& fileMD5, int64_t trackID)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.run("UPDATE tracks SET file_md5=? WHERE id=?", {fileMD5, trackID});
}

std::vector<std::pair<int64_t, std::string>> tracksWithoutFileMD5(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return db.query("SELECT id, store_path FROM tracks WHERE file_md5 IS NULL", {},
                    [](const SQLiteDatabase::Row& row) { return std::pair(row.int64(0), row.text(1)); });
}

std::vector<std::pair<int64_t, std::string>> mp3sWithGaps(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // An empty genre is stored as '', an empty number or year as NULL. A song that lacks only its
    // disc number is not picked, though fillGaps would fill it.
    return db.query("SELECT id, store_path FROM tracks\n"
                    "WHERE lower(store_path) LIKE '%.mp3' AND (track_number IS NULL OR year IS NULL OR genre = '')",
                    {}, [](const SQLiteDatabase::Row& row) { return std::pair(row.int64(0), row.text(1)); });
}

void fillGaps(LibraryStore& store, int64_t trackID, const AudioTags& from)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // A song with track 5 and no year, whose file says track 3 and 1999, keeps 5 and gets 1999.
    db.run("UPDATE tracks SET track_number = COALESCE(track_number, ?), disc_number = COALESCE(disc_number, ?), "
           "year = COALESCE(year, ?), genre = CASE WHEN genre = '' THEN ? ELSE genre END WHERE id=?",
           {SQLiteDatabase::Value::optional(from.trackNumber), SQLiteDatabase::Value::optional(from.discNumber),
            SQLiteDatabase::Value::optional(from.year), from.genre, trackID});
}

}
