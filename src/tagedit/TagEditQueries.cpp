/*
 * Reads and updates the tracks table for tag editing. One query groups the library into completion
 * rows, one fetches a song afresh by id, and two updates store an edited song's names and the
 * facts of a file just written. The updates open no transaction, so a caller wanting several to
 * stand or fall together wraps them in one.
 */
#include "tagedit/TagEditQueries.h"

#include "cleanup/CleanupQueries.h"

namespace folvia {

std::vector<TagCompletions::Row> tagCompletionRows(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // GROUP BY keeps NULL apart from empty text while the reader turns both into "", so two rows
    // can carry equal names with separate counts.
    return db.query("SELECT artist, album_artist, album, genre, year, COUNT(*) FROM tracks\n"
                    "GROUP BY artist, album_artist, album, genre, year",
                    {}, [](const SQLiteDatabase::Row& row) {
                        TagCompletions::Row r;
                        r.artist = row.isNull(0) ? "" : row.text(0);
                        r.albumArtist = row.isNull(1) ? "" : row.text(1);
                        r.album = row.isNull(2) ? "" : row.text(2);
                        r.genre = row.isNull(3) ? "" : row.text(3);
                        r.year = row.isNull(4) ? std::nullopt : std::optional<int>(int(row.int64(4)));
                        r.count = row.int64(5);
                        return r;
                    });
}

std::optional<Track> currentTrack(LibraryStore& store, int64_t trackID)
{
    std::vector<Track> found = tracks(store, "t.id=?", {trackID});
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

void updateEditedTrack(LibraryStore& store, int64_t trackID, const AudioTags& tags, const std::string& groupArtist,
                       bool compilation, const std::string& storePath)
{
    auto number = [](std::optional<int> value) { return SQLiteDatabase::Value::optional(value); };
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.run("UPDATE tracks SET title=?, artist=?, album_artist=?, album=?, genre=?, year=?, track_number=?,\n"
           "    disc_number=?, group_artist=?, compilation=?, store_path=?\n"
           "WHERE id=?",
           {tags.title, tags.artist, tags.albumArtist, tags.album, tags.genre, number(tags.year), number(tags.trackNumber),
            number(tags.discNumber), groupArtist, compilation, storePath, trackID});
}

void recordWrittenFile(LibraryStore& store, int64_t trackID, const std::optional<std::string>& fileMD5, int64_t size,
                       bool stillCloned)
{
    // landAndRecord calls this while already holding store.locked() on the same thread, so the
    // lock has to allow nested locking.
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // The AND can clear the clone flag but never set it: a stored 0 stays 0 even when stillCloned
    // is true.
    db.run("UPDATE tracks SET file_md5=?, size=?, cloned=cloned AND ? WHERE id=?",
           {SQLiteDatabase::Value::optional(fileMD5), size, stillCloned, trackID});
}

}
