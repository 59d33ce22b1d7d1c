/*
 * Reads genres, songs and album pictures for the media server from the tracks table. Each function
 * takes the store's lock first and keeps it until it returns, so its results are complete before
 * the lock is released. Albums are told apart by group artist and title together.
 */
#include "mediaserver/MediaServerQueries.h"

#include "mediaserver/DLNAEntry.h"

namespace folvia {

using Row = SQLiteDatabase::Row;

std::vector<std::pair<std::string, int64_t>> dlnaGenres(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // The char(31) separator keeps the two names apart: without it "AB" with "C" and "A" with "BC"
    // would count as one album. A song tagged "No Genre" lands in the same group as untagged ones.
    return db.query("SELECT CASE WHEN t.genre='' THEN 'No Genre' ELSE t.genre END AS g,\n"
                    "       COUNT(DISTINCT t.group_artist || char(31) || t.album)\n"
                    "FROM tracks t GROUP BY g",
                    {}, [](const Row& row) { return std::pair{row.text(0), row.int64(1)}; });
}

std::vector<Track> dlnaSongs(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // The row id settles ties, so songs alike in all three texts keep the same order from call to
    // call.
    return db.query(LibraryStore::trackSelection
                        + "\nORDER BY t.title COLLATE NOCASE, t.group_artist COLLATE NOCASE, t.album COLLATE NOCASE, t.id",
                    {}, [](const Row& row) { return LibraryStore::track(row); });
}

AlbumsWithArt dlnaAlbumsWithArt(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    AlbumsWithArt result;
    db.stepAll("SELECT DISTINCT group_artist, album FROM tracks WHERE has_art=1", {},
               [&](const Row& row) { result.known.insert(albumKey(row.textView(0), row.textView(1))); });
    // Runs second because it skips albums already in known. MIN gives one path per album; an album
    // whose songs were all checked without finding a picture lands in neither collection.
    db.stepAll("SELECT group_artist, album, MIN(store_path) FROM tracks WHERE has_art IS NULL GROUP BY group_artist, album",
               {}, [&](const Row& row) {
                   std::string key = albumKey(row.textView(0), row.textView(1));
                   if (!result.known.count(key))
                       result.unchecked.insert_or_assign(std::move(key), row.text(2));
               });
    return result;
}

std::vector<std::pair<std::string, std::optional<std::string>>> dlnaArtSources(LibraryStore& store,
                                                                               const std::string& artist,
                                                                               const std::string& album)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // "has_art IS NULL" is 0 for known pictures and 1 for unchecked songs, hence the order. A
    // missing disc number sorts as disc 1, a missing track number as 0.
    return db.query("SELECT store_path, file_md5 FROM tracks\n"
                    "WHERE group_artist=? AND album=? AND (has_art=1 OR has_art IS NULL)\n"
                    "ORDER BY has_art IS NULL, COALESCE(disc_number, 1), COALESCE(track_number, 0)\n"
                    "LIMIT 3",
                    {artist, album}, [](const Row& row) {
                        // An empty checksum is returned as no value, so callers have one case to
                        // test.
                        std::optional<std::string> md5 = row.text(1);
                        if (md5->empty())
                            md5.reset();
                        return std::pair{row.text(0), md5};
                    });
}

bool dlnaAlbumExists(LibraryStore& store, const std::string& artist, const std::string& album)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    return !db.query("SELECT 1 FROM tracks WHERE group_artist=? AND album=? LIMIT 1", {artist, album},
                     [](const Row&) { return true; })
                .empty();
}

}
