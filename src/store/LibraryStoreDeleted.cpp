/*
 * Takes songs out of the library, lists them, and puts them back or drops them for good.
 * moveToDeleted copies a song's row to deleted_tracks and remembers its audio and sources in
 * deleted_audio and deleted_sources; restoreDeleted turns all that back into a library song under
 * the same id. purgeDeleted gives up the row but keeps the memory, which forgetDeletedAudio can
 * then clear. In deleted_audio, track_id links the remembered audio to a song that can still be
 * restored, and is NULL after a purge. Only the database is changed here: paths come from the
 * caller, and no file is moved.
 */
#include "store/LibraryStore.h"

#include "platform/Log.h"
#include "store/TextMatch.h"

namespace folvia {

namespace {

// The song's data columns shared by `tracks` and `deleted_tracks`, in the order both copies use.
const std::string dataColumns =
    "audio_id, title, artist, album_artist, album, genre, group_artist, compilation, track_number,\n"
    "disc_number, year, duration, format, bitrate, sample_rate, size, cloned, date_added, play_count,\n"
    "last_played, file_md5";

}

// The most recently deleted songs come first; those deleted at the same moment follow in filing
// order.
std::vector<DeletedTrack> LibraryStore::deletedTracks(const std::string& search)
{
    auto guard = lock();
    // Columns are read by position, and original_path and deleted are numbers 21 and 22 below. A
    // column added ahead of them shifts both.
    std::string sql =
        "SELECT t.id, t.audio_id, t.store_path, t.title, t.artist, t.album_artist, t.album, t.genre,\n"
        "t.group_artist, t.track_number, t.disc_number, t.year, t.duration, t.format, t.bitrate,\n"
        "t.sample_rate, t.size, t.cloned, t.date_added, t.play_count, t.file_md5, t.original_path, t.deleted "
        "FROM deleted_tracks t WHERE 1";
    SQLiteDatabase::Values values;
    // This extends the WHERE part and its values, so it has to run before the ORDER BY is
    // appended.
    TextMatch::appendWordConditions(sql, values, TextMatch::wordsBetweenSpaces(search),
                                    {"t.title", "t.artist", "t.album_artist", "t.album"});
    sql += "\nORDER BY t.deleted DESC, t.group_artist, t.album, COALESCE(t.disc_number, 1), "
           "COALESCE(t.track_number, 0)";
    return db.query(sql, values, [](const SQLiteDatabase::Row& row) {
        DeletedTrack deleted;
        deleted.track = track(row);
        deleted.originalPath = row.text(21);
        deleted.deleted = dateFromSeconds(row.real(22));
        return deleted;
    });
}

int LibraryStore::deletedCount()
{
    auto guard = lock();
    auto rows = db.query("SELECT COUNT(*) FROM deleted_tracks", {},
                         [](const SQLiteDatabase::Row& row) { return int(row.int64(0)); });
    return rows.empty() ? 0 : rows.front();
}

// `file` is where the song's file is from now on, and becomes the deleted row's store_path; the
// path it had in the library is kept as original_path. One time is taken for all the rows written.
void LibraryStore::moveToDeleted(int64_t trackID, const std::string& file)
{
    auto guard = lock();
    double now = nowSeconds();
    // The steps stand or fall together, and a savepoint, unlike a plain BEGIN, may also be opened
    // inside a running transaction. Every copy reads the song's row or rows that hang on it, so
    // the row itself must be deleted last.
    db.savepoint("deleting", [&] {
        // Entries that lose their song keep what they need to find it again.
        db.run("UPDATE playlist_items SET audio_id = t.audio_id, file_md5 = t.file_md5,\n"
               "title = CASE WHEN playlist_items.title = '' THEN t.title ELSE playlist_items.title END,\n"
               "artist = CASE WHEN playlist_items.artist = '' THEN t.artist ELSE playlist_items.artist END,\n"
               "duration = CASE WHEN playlist_items.duration = 0 THEN t.duration ELSE playlist_items.duration END\n"
               "FROM tracks t WHERE t.id = playlist_items.track_id AND t.id = ?",
               {trackID});
        // A song at a.mp3 whose file is now b.mp3 gets store_path b.mp3 and original_path a.mp3.
        // Naming dataColumns on both sides keeps each value in its own column.
        db.run("INSERT INTO deleted_tracks (id, store_path, original_path, " + dataColumns + ", deleted)\n" + "SELECT id, ?, store_path, " + dataColumns + ", ? FROM tracks WHERE id=?",
               {file, now, trackID});
        db.run("INSERT OR REPLACE INTO deleted_audio (audio_id, file_md5, track_id, deleted, album, group_artist)\n"
               "SELECT audio_id, file_md5, id, ?, album, group_artist FROM tracks WHERE id=?",
               {now, trackID});
        // Audio that was left out as a duplicate of this song is remembered as well, under this
        // song's id. Otherwise the decisions would be lost with the song, and restoreDeleted could
        // not bring them back.
        db.run("INSERT OR REPLACE INTO deleted_audio (audio_id, file_md5, track_id, deleted, album, group_artist)\n"
               "SELECT d.audio_id, NULL, ?, ?, t.album, t.group_artist\n"
               "FROM dup_decisions d JOIN tracks t ON t.id = d.keeper_id WHERE d.keeper_id=?",
               {trackID, now, trackID});
        // Sources are filed under the audio id here, because the library row they pointed to is
        // about to go.
        db.run("INSERT OR REPLACE INTO deleted_sources (kind, path, audio_id, size, modified, external_id, seen)\n"
               "SELECT s.kind, s.path, t.audio_id, s.size, s.modified, s.external_id, s.seen\n"
               "FROM sources s JOIN tracks t ON t.id = s.track_id WHERE t.id=?",
               {trackID});
        // The cascades remove its sources and duplicate decisions and free its playlist entries.
        db.run("DELETE FROM tracks WHERE id=?", {trackID});
    });
}

// `storePath` is the song's path in the library from now on; the original_path in the deleted row
// isn't used here. An id that isn't among the deleted songs changes nothing.
void LibraryStore::restoreDeleted(int64_t trackID, const std::string& storePath)
{
    auto guard = lock();
    auto audio = db.query("SELECT audio_id FROM deleted_tracks WHERE id=?", {trackID},
                          [](const SQLiteDatabase::Row& row) { return row.text(0); });
    if (audio.empty())
        return;
    // Read before the savepoint, since the statements below need the audio id and the last of them
    // removes the row it came from.
    const std::string& audioID = audio.front();
    db.savepoint("restoring", [&] {
        // The song goes in first because the decisions and sources that follow refer to it by id.
        db.run("INSERT INTO tracks (id, store_path, " + dataColumns + ")\n" + "SELECT id, ?, " + dataColumns + " FROM deleted_tracks WHERE id=?",
               {storePath, trackID});
        // The song's own audio is remembered under the same track_id but is no duplicate, so it is
        // left out. If A was kept over B, both carry A's id, and only B becomes a decision again.
        db.run("INSERT OR REPLACE INTO dup_decisions (audio_id, keeper_id, decided)\n"
               "SELECT audio_id, ?, deleted FROM deleted_audio WHERE track_id=? AND audio_id <> ?",
               {trackID, trackID, audioID});
        db.run("INSERT OR REPLACE INTO sources (kind, path, track_id, size, modified, external_id, seen)\n"
               "SELECT kind, path, ?, size, modified, external_id, seen FROM deleted_sources WHERE audio_id=?",
               {trackID, audioID});
        // The remembered rows are cleared only after they have been copied back, so the audio no
        // longer counts as deleted.
        db.run("DELETE FROM deleted_sources WHERE audio_id=?", {audioID});
        db.run("DELETE FROM deleted_audio WHERE track_id=?", {trackID});
        db.run("DELETE FROM deleted_tracks WHERE id=?", {trackID});
    });
}

void LibraryStore::purgeDeleted(int64_t trackID)
{
    auto guard = lock();
    // Its remembered audio and sources stay, so later scans and imports still leave it out.
    db.transaction([&] {
        // This covers the song's own audio and the duplicates remembered under its id. With
        // track_id NULL they belong to no restorable song, which is the state forgetDeletedAudio
        // looks for.
        db.run("UPDATE deleted_audio SET track_id=NULL WHERE track_id=?", {trackID});
        db.run("DELETE FROM deleted_tracks WHERE id=?", {trackID});
    });
}

void LibraryStore::forgetDeletedAudio(const std::string& audioID)
{
    auto guard = lock();
    // Audio that still carries a track_id belongs to a song in deleted_tracks, and restoreDeleted
    // needs that row, so it is kept.
    db.run("DELETE FROM deleted_audio WHERE audio_id=? AND track_id IS NULL", {audioID});
    db.run("DELETE FROM deleted_sources WHERE audio_id=?", {audioID});
}

// `deleted` says which set of tables the song is looked up in. A library song is found by its id;
// the sources and playlists of a deleted one are found by its audio id, under which moveToDeleted
// left them.
TrackDetails LibraryStore::details(const Track& song, bool deleted)
{
    auto guard = lock();
    TrackDetails details;
    auto readSource = [](const SQLiteDatabase::Row& row) {
        // A kind that isn't recognised is shown as a folder, so the source's path still appears.
        return TrackDetails::Source{sourceKindFromWord(row.text(0)).value_or(SourceKind::folder), row.text(1)};
    };
    auto readName = [](const SQLiteDatabase::Row& row) { return row.text(0); };
    if (deleted) {
        details.sources = db.query("SELECT kind, path FROM deleted_sources WHERE audio_id=? ORDER BY seen",
                                   {song.audioID}, readSource);
        // Entries of a deleted song have lost their track_id but carry the audio id written by
        // moveToDeleted. DISTINCT names a playlist once even if it holds the song several times.
        details.playlists = db.query(
            "SELECT DISTINCT p.name FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id "
            "WHERE i.track_id IS NULL AND i.audio_id=? ORDER BY p.name",
            {song.audioID}, readName);
    } else {
        details.sources = db.query("SELECT kind, path FROM sources WHERE track_id=? ORDER BY seen", {song.id},
                                   readSource);
        details.playlists = db.query(
            "SELECT DISTINCT p.name FROM playlist_items i JOIN playlists p ON p.id = i.playlist_id "
            "WHERE i.track_id=? ORDER BY p.name",
            {song.id}, readName);
    }
    // A table name can't be bound as a value, so it is chosen from two fixed words; the id is
    // bound as usual.
    auto lastPlayed = db.query(std::string("SELECT last_played FROM ") + (deleted ? "deleted_tracks" : "tracks") + " WHERE id=?",
                               {song.id}, [](const SQLiteDatabase::Row& row) { return row.optionalReal(0); });
    // There may be no row, or a row whose last_played is NULL for a song not yet played; both
    // leave lastPlayed unset.
    if (!lastPlayed.empty() && lastPlayed.front())
        details.lastPlayed = dateFromSeconds(*lastPlayed.front());
    return details;
}

}
