/*
 * Reads and writes the album-art columns of the tracks table and the album_art table, and moves
 * saved art when songs change album. A song's art is judged per file digest:
 * songsUncheckedForArt() finds songs whose art_md5 lags behind file_md5, setHasArt() records the
 * verdict with the digest it was reached under, and a later file write makes the two differ again
 * unless it records the art as well. Functions that touch the database hold the store's lock while
 * they do so. carryAlbumArt() must run after the songs have moved, since it looks at which songs
 * are still under the old key.
 */
#include "art/ArtQueries.h"

#include "art/AlbumArtStore.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"

#include <system_error>

namespace folvia {

// The outer parentheses matter: songsUncheckedForArt() appends an AND, which would otherwise bind
// to the last LIKE alone and let mp3 and flac songs through whether checked or not.
const char* const taggableCondition =
    "(lower(store_path) LIKE '%.mp3' OR lower(store_path) LIKE '%.flac' OR lower(store_path) LIKE '%.m4a')";

namespace {

// The separator keeps pairs apart that would read the same when joined: "AB" with "C" and "A" with
// "BC" give different keys.
std::string albumKey(const std::string& artist, const std::string& album) { return artist + "\x1F" + album; }

}

std::map<std::string, AlbumArtState> artStates(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    auto rows = db.query("SELECT artist, album, status, source FROM album_art", {}, [](const SQLiteDatabase::Row& row) {
        AlbumArtState state;
        state.status = AlbumArtState::statusOf(row.textView(2)).value_or(AlbumArtState::Status::missing);
        state.source = row.text(3);
        return std::pair(albumKey(row.text(0), row.text(1)), state);
    });
    std::map<std::string, AlbumArtState> states;
    for (auto& [key, state] : rows)
        states.try_emplace(std::move(key), std::move(state));
    return states;
}

std::map<std::string, ArtCount> artCounts(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // IS NOT treats NULL as a plain value, so songs not looked at yet count as able to hold a
    // picture. Three songs with has_art NULL, 1 and -1 give 2 and 1. The second sum skips NULLs
    // and is itself NULL when no song has been looked at, hence the COALESCE to 0.
    auto rows = db.query(std::string("SELECT group_artist, album, SUM(has_art IS NOT -1), COALESCE(SUM(has_art = 1), 0) "
                                     "FROM tracks\nWHERE ")
                             + taggableCondition + " GROUP BY group_artist, album",
                         {}, [](const SQLiteDatabase::Row& row) {
                             return std::pair(albumKey(row.text(0), row.text(1)), ArtCount{row.int64(2), row.int64(3)});
                         });
    std::map<std::string, ArtCount> counts;
    for (auto& [key, count] : rows)
        counts.try_emplace(std::move(key), count);
    return counts;
}

std::vector<UncheckedSong> songsUncheckedForArt(LibraryStore& store)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // IS NOT, unlike <>, is also true when art_md5 is NULL. The digest handed out is the same
    // expression the filter compares, so passing it back to setHasArt() takes the song off this
    // list until its file_md5 changes.
    return db.query(std::string("SELECT id, store_path, COALESCE(file_md5, '') FROM tracks\nWHERE ") + taggableCondition + " AND (has_art IS NULL OR art_md5 IS NOT COALESCE(file_md5, ''))",
                    {}, [](const SQLiteDatabase::Row& row) {
                        return UncheckedSong{row.int64(0), row.text(1), row.text(2)};
                    });
}

void setHasArt(LibraryStore& store, std::optional<bool> hasArt, int64_t trackID, const std::string& md5)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // The -1 is stored with the digest just as 0 and 1 are, so a file that cannot hold a picture
    // is not offered again while its digest stays the same.
    const int64_t flag = hasArt ? (*hasArt ? 1 : 0) : -1;
    db.run("UPDATE tracks SET has_art=?, art_md5=? WHERE id=?", {flag, md5, trackID});
}

void setArtState(LibraryStore& store, const AlbumSummary& album, const AlbumArtState& state)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    db.run("INSERT OR REPLACE INTO album_art (artist, album, status, source, checked) VALUES (?, ?, ?, ?, ?)",
           {album.artist, album.title, std::string(AlbumArtState::word(state.status)), state.source, store.nowSeconds()});
}

std::vector<std::string> sourcePaths(LibraryStore& store, const AlbumSummary& album)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // One path per source row, so a song with two sources gives two. Rows whose kind is NULL drop
    // out as well, because the comparison is then not true.
    return db.query("SELECT s.path FROM sources s JOIN tracks t ON t.id = s.track_id\n"
                    "WHERE t.group_artist=? AND t.album=? AND s.kind <> 'musicApp'",
                    {album.artist, album.title}, [](const SQLiteDatabase::Row& row) { return row.text(0); });
}

void recordFileWrite(LibraryStore& store, int64_t trackID, const std::string& fileMD5, int64_t size, bool keepClone,
                     std::optional<bool> hasArt)
{
    auto locked = store.locked();
    SQLiteDatabase& db = locked.db;
    // Without `hasArt` the art columns keep the old digest, so a changed file_md5 puts the song
    // back among the unchecked ones. In both branches `cloned AND ?` can clear the clone flag but
    // never set it.
    if (hasArt)
        db.run("UPDATE tracks SET file_md5=?, size=?, cloned=cloned AND ?, has_art=?, art_md5=? WHERE id=?",
               {fileMD5, size, keepClone, int64_t(*hasArt), fileMD5, trackID});
    else
        db.run("UPDATE tracks SET file_md5=?, size=?, cloned=cloned AND ? WHERE id=?", {fileMD5, size, keepClone, trackID});
}

namespace {

// Copies a picture file to a key that has none, and removes the old one once its album is gone.
void carryFile(const std::filesystem::path& from, const std::filesystem::path& to, bool oldAlbumRemains)
{
    std::error_code error;
    if (!std::filesystem::exists(from, error))
        return;
    // A picture already at the new key wins, and the old file is then not read at all.
    if (!std::filesystem::exists(to, error)) {
        if (auto bytes = AlbumArtStore::read(from)) {
            std::filesystem::create_directories(to.parent_path(), error);
            attempt(lcArt(), "Carrying an album picture to the album's new name", [&] {
                platform::writeFileAtomically(to, std::string_view(bytes->constData(), size_t(bytes->size())));
            });
        }
    }
    if (!oldAlbumRemains)
        std::filesystem::remove(from, error);
}

}

void carryAlbumArt(LibraryStore& store, const AlbumArtStore& art, const std::string& oldArtist,
                   const std::string& oldAlbum, const std::string& newArtist, const std::string& newAlbum)
{
    // With equal keys and no songs left, the steps below would delete the very row and files they
    // are meant to keep.
    if (oldArtist == newArtist && oldAlbum == newAlbum)
        return;
    attempt(lcArt(), "Carrying an album's art to its new name", [&] {
        auto locked = store.locked();
        SQLiteDatabase& db = locked.db;
        // The answer holds for the rest of the block because the lock is kept until the files are
        // done.
        const bool remains = !db.query("SELECT 1 FROM tracks WHERE group_artist=? AND album=? LIMIT 1",
                                       {oldArtist, oldAlbum}, [](const SQLiteDatabase::Row&) { return true; })
                                  .empty();
        // The savepoint ties the copy and the delete together, so the state row is not lost
        // between the two. OR IGNORE leaves a row the new key already has.
        db.savepoint("carryArt", [&] {
            db.run("INSERT OR IGNORE INTO album_art (artist, album, status, source, checked)\n"
                   "SELECT ?, ?, status, source, checked FROM album_art WHERE artist=? AND album=?",
                   {newArtist, newAlbum, oldArtist, oldAlbum});
            if (!remains)
                db.run("DELETE FROM album_art WHERE artist=? AND album=?", {oldArtist, oldAlbum});
        });
        // Files come after the rows: an exception from the savepoint skips them, and the old
        // pictures stay where they were.
        carryFile(art.url(oldArtist, oldAlbum), art.url(newArtist, newAlbum), remains);
        carryFile(art.candidateURL(oldArtist, oldAlbum), art.candidateURL(newArtist, newAlbum), remains);
    });
}

}
