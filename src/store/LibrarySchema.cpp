/*
 * Builds the library database's tables and upgrades older databases in numbered steps. Each SQL
 * body is wrapped in a transaction that also records its step number in SQLite's user_version, and
 * migrate compares that number with currentVersion to find the steps still to run. The database
 * itself therefore carries the progress, and an interrupted upgrade resumes at the first step not
 * committed. Steps build on the tables and rows left by earlier ones, so a database that has
 * passed a step never runs it again, and a later change to that step's text does not reach it.
 */
#include "store/LibrarySchema.h"

#include "store/SQLiteDatabase.h"

#include <algorithm>

namespace folvia::LibrarySchema {

namespace {

// The songs, their sources, the added folders, the meta table and the full-text index.
const char* const step1 = R"SQL(
CREATE TABLE tracks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  audio_id TEXT NOT NULL UNIQUE,
  store_path TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  artist TEXT NOT NULL DEFAULT '',
  album_artist TEXT NOT NULL DEFAULT '',
  album TEXT NOT NULL DEFAULT '',
  genre TEXT NOT NULL DEFAULT '',
  group_artist TEXT NOT NULL,
  compilation INTEGER NOT NULL DEFAULT 0,
  track_number INTEGER,
  disc_number INTEGER,
  year INTEGER,
  duration REAL NOT NULL DEFAULT 0,
  format TEXT NOT NULL DEFAULT '',
  bitrate INTEGER NOT NULL DEFAULT 0,
  sample_rate INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL DEFAULT 0,
  cloned INTEGER NOT NULL DEFAULT 0,
  date_added REAL NOT NULL,
  play_count INTEGER NOT NULL DEFAULT 0,
  last_played REAL
);
CREATE INDEX idx_tracks_group ON tracks(group_artist, album);
CREATE INDEX idx_tracks_genre ON tracks(genre);
CREATE INDEX idx_tracks_added ON tracks(date_added);
CREATE TABLE sources (
  kind TEXT NOT NULL,
  path TEXT NOT NULL,
  track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  size INTEGER NOT NULL,
  modified REAL NOT NULL,
  external_id TEXT,
  seen REAL NOT NULL,
  PRIMARY KEY (kind, path)
);
CREATE INDEX idx_sources_track ON sources(track_id);
CREATE TABLE folders (
  path TEXT PRIMARY KEY,
  added REAL NOT NULL,
  last_scanned REAL
);
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE VIRTUAL TABLE tracks_fts USING fts5(
  title, artist, album_artist, album, genre,
  content='tracks', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER tracks_ai AFTER INSERT ON tracks BEGIN
  INSERT INTO tracks_fts(rowid, title, artist, album_artist, album, genre)
  VALUES (new.id, new.title, new.artist, new.album_artist, new.album, new.genre);
END;
CREATE TRIGGER tracks_ad AFTER DELETE ON tracks BEGIN
  INSERT INTO tracks_fts(tracks_fts, rowid, title, artist, album_artist, album, genre)
  VALUES ('delete', old.id, old.title, old.artist, old.album_artist, old.album, old.genre);
END;
CREATE TRIGGER tracks_au AFTER UPDATE ON tracks
WHEN old.title <> new.title OR old.artist <> new.artist OR old.album_artist <> new.album_artist
  OR old.album <> new.album OR old.genre <> new.genre
BEGIN
  INSERT INTO tracks_fts(tracks_fts, rowid, title, artist, album_artist, album, genre)
  VALUES ('delete', old.id, old.title, old.artist, old.album_artist, old.album, old.genre);
  INSERT INTO tracks_fts(rowid, title, artist, album_artist, album, genre)
  VALUES (new.id, new.title, new.artist, new.album_artist, new.album, new.genre);
END;
)SQL";

// Whole-file digests (the phone keys songs by them) and the playlists.
const char* const step2 = R"SQL(
ALTER TABLE tracks ADD COLUMN file_md5 TEXT;
CREATE INDEX idx_tracks_md5 ON tracks(file_md5);
CREATE INDEX idx_sources_external ON sources(kind, external_id);
CREATE TABLE playlists (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  created REAL NOT NULL,
  modified REAL NOT NULL,
  origin TEXT NOT NULL DEFAULT 'mac',
  origin_key TEXT,
  origin_hash TEXT,
  imported REAL
);
CREATE UNIQUE INDEX idx_playlists_origin ON playlists(origin, origin_key) WHERE origin_key IS NOT NULL;
CREATE TABLE playlist_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  track_id INTEGER REFERENCES tracks(id) ON DELETE SET NULL,
  title TEXT NOT NULL DEFAULT '',
  artist TEXT NOT NULL DEFAULT '',
  duration REAL NOT NULL DEFAULT 0,
  path TEXT NOT NULL DEFAULT '',
  file_md5 TEXT,
  audio_id TEXT,
  music_app_id TEXT
);
CREATE INDEX idx_items_playlist ON playlist_items(playlist_id, position);
CREATE INDEX idx_items_track ON playlist_items(track_id);
CREATE TABLE dismissed_playlists (
  origin TEXT NOT NULL,
  origin_key TEXT NOT NULL,
  PRIMARY KEY (origin, origin_key)
);
)SQL";

// Cleanup: fixes kept as rules, turned-down suggestions, duplicate decisions.
const char* const step3 = R"SQL(
CREATE TABLE edits (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  field TEXT NOT NULL,
  scope TEXT NOT NULL DEFAULT '',
  match TEXT NOT NULL,
  value TEXT NOT NULL,
  created REAL NOT NULL,
  UNIQUE (field, scope, match)
);
CREATE TABLE cleanup_dismissed (
  kind TEXT NOT NULL,
  key TEXT NOT NULL,
  PRIMARY KEY (kind, key)
);
CREATE TABLE dup_decisions (
  audio_id TEXT PRIMARY KEY,
  keeper_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
  decided REAL NOT NULL
);
)SQL";

// Paired phones; their shared keys never live here.
const char* const step4 = R"SQL(
CREATE TABLE devices (
  phone_id TEXT PRIMARY KEY,
  model TEXT NOT NULL,
  label TEXT NOT NULL DEFAULT '',
  paired REAL NOT NULL,
  last_seen REAL,
  report TEXT
);
)SQL";

// Sync manifests, the last sync per phone and the quarantine.
const char* const step5 = R"SQL(
CREATE TABLE manifests (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  created REAL NOT NULL,
  modified REAL NOT NULL
);
CREATE TABLE manifest_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  manifest_id INTEGER NOT NULL REFERENCES manifests(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  key TEXT NOT NULL,
  label TEXT NOT NULL,
  position INTEGER NOT NULL,
  UNIQUE (manifest_id, kind, key)
);
CREATE TABLE device_syncs (
  phone_id TEXT PRIMARY KEY,
  manifest_name TEXT NOT NULL,
  synced REAL NOT NULL,
  songs INTEGER NOT NULL
);
CREATE TABLE quarantine (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file TEXT NOT NULL,
  audio_id TEXT,
  md5 TEXT,
  title TEXT NOT NULL,
  artist TEXT NOT NULL,
  album TEXT NOT NULL,
  duration REAL NOT NULL,
  size INTEGER NOT NULL,
  from_phone TEXT NOT NULL,
  added REAL NOT NULL
);
)SQL";

// Each album's art state.
const char* const step6 = R"SQL(
CREATE TABLE album_art (
  artist TEXT NOT NULL,
  album TEXT NOT NULL,
  status TEXT NOT NULL,
  source TEXT NOT NULL DEFAULT '',
  checked REAL NOT NULL,
  PRIMARY KEY (artist, album)
);
)SQL";

// Deleted songs wait here with their audio and sources until put back or purged.
const char* const step7 = R"SQL(
CREATE TABLE deleted_tracks (
  id INTEGER PRIMARY KEY,
  audio_id TEXT NOT NULL UNIQUE,
  store_path TEXT NOT NULL,
  original_path TEXT NOT NULL,
  title TEXT NOT NULL,
  artist TEXT NOT NULL DEFAULT '',
  album_artist TEXT NOT NULL DEFAULT '',
  album TEXT NOT NULL DEFAULT '',
  genre TEXT NOT NULL DEFAULT '',
  group_artist TEXT NOT NULL,
  compilation INTEGER NOT NULL DEFAULT 0,
  track_number INTEGER,
  disc_number INTEGER,
  year INTEGER,
  duration REAL NOT NULL DEFAULT 0,
  format TEXT NOT NULL DEFAULT '',
  bitrate INTEGER NOT NULL DEFAULT 0,
  sample_rate INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL DEFAULT 0,
  cloned INTEGER NOT NULL DEFAULT 0,
  date_added REAL NOT NULL,
  play_count INTEGER NOT NULL DEFAULT 0,
  last_played REAL,
  file_md5 TEXT,
  deleted REAL NOT NULL
);
CREATE TABLE deleted_audio (
  audio_id TEXT PRIMARY KEY,
  file_md5 TEXT,
  track_id INTEGER,
  deleted REAL NOT NULL
);
CREATE INDEX idx_deleted_audio_track ON deleted_audio(track_id);
CREATE TABLE deleted_sources (
  kind TEXT NOT NULL,
  path TEXT NOT NULL,
  audio_id TEXT NOT NULL,
  size INTEGER NOT NULL,
  modified REAL NOT NULL,
  external_id TEXT,
  seen REAL NOT NULL,
  PRIMARY KEY (kind, path)
);
CREATE INDEX idx_deleted_sources_audio ON deleted_sources(audio_id);
)SQL";

// Whether each song file carries a picture, and the digest it had when looked at.
const char* const step8 = R"SQL(
ALTER TABLE tracks ADD COLUMN has_art INTEGER;
ALTER TABLE tracks ADD COLUMN art_md5 TEXT;
)SQL";

// Manifest items become rules that can also take songs out; a genre item becomes the
// songs it holds now.
const char* const step9 = R"SQL(
ALTER TABLE manifest_items ADD COLUMN excluded INTEGER NOT NULL DEFAULT 0;
INSERT OR IGNORE INTO manifest_items (manifest_id, kind, key, label, position)
  SELECT g.manifest_id, 'song', t.audio_id, t.title, g.position
  FROM manifest_items g JOIN tracks t ON t.genre = g.key
  WHERE g.kind = 'genre'
  ORDER BY g.id, t.id;
DELETE FROM manifest_items WHERE kind = 'genre';
)SQL";

// The import history.
const char* const step10 = R"SQL(
CREATE TABLE import_runs (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  started REAL NOT NULL,
  finished REAL,
  summary TEXT NOT NULL DEFAULT '',
  failed INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE import_events (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES import_runs(id) ON DELETE CASCADE,
  outcome TEXT NOT NULL,
  source_path TEXT NOT NULL,
  store_path TEXT,
  track_id INTEGER,
  title TEXT NOT NULL DEFAULT '',
  artist TEXT NOT NULL DEFAULT '',
  album TEXT NOT NULL DEFAULT '',
  detail TEXT NOT NULL DEFAULT '',
  at REAL NOT NULL
);
CREATE INDEX idx_import_events_run ON import_events(run_id);
)SQL";

// The same audio on another album is a song of its own: deleted audio remembers its album,
// and every song that had several files folded into it gets those files read again.
const char* const step11 = R"SQL(
ALTER TABLE deleted_audio ADD COLUMN album TEXT;
ALTER TABLE deleted_audio ADD COLUMN group_artist TEXT;
UPDATE deleted_audio
  SET album = (SELECT d.album FROM deleted_tracks d WHERE d.id = deleted_audio.track_id),
      group_artist = (SELECT d.group_artist FROM deleted_tracks d WHERE d.id = deleted_audio.track_id)
  WHERE track_id IS NOT NULL;
UPDATE sources SET modified = -1
  WHERE track_id IN (SELECT track_id FROM sources GROUP BY track_id HAVING COUNT(*) > 1);
)SQL";

// The last word on each song's heart, by audio ID; it outlives the song's rows.
const char* const step12 = R"SQL(
CREATE TABLE favorites (
  audio_id TEXT PRIMARY KEY,
  favorite INTEGER NOT NULL,
  changed REAL NOT NULL
);
)SQL";

// Removing a song removes the duplicate decisions that keep it: found through their keeper, not
// by reading every decision.
const char* const step13 = R"SQL(
CREATE INDEX idx_dup_decisions_keeper ON dup_decisions(keeper_id);
)SQL";

// Turns the SQL bodies into complete scripts, numbered from 1 in array order. The number comes
// from the position alone, so inserting, removing or swapping a body renumbers the ones after it,
// and existing databases would then skip a step or run one twice. A new step belongs at the end,
// together with a higher currentVersion.
std::vector<std::string> makeSteps()
{
    // The order also matters to the SQL: step2 and step8 alter the tracks table of step1, step9
    // alters manifest_items from step5, step11 fills its new columns from the deleted_tracks of
    // step7, and step13 indexes dup_decisions from step3. Inside step9 the songs are inserted
    // before the genre items they come from are deleted. A manifest with a genre of three songs,
    // one of them already listed, gains two rows, because OR IGNORE leaves the listed song's row
    // as it was under the unique key of manifest, kind and key.
    const char* const bodies[] = {step1, step2, step3, step4, step5, step6, step7,
                                  step8, step9, step10, step11, step12, step13};
    std::vector<std::string> scripts;
    // Versions start at 1 because SQLite gives a new database user_version 0, which here means
    // that no step has run.
    int number = 1;
    for (const char* body : bodies) {
        scripts.push_back("BEGIN;" + std::string(body) + "PRAGMA user_version = " + std::to_string(number) + ";\nCOMMIT;");
        ++number;
    }
    return scripts;
}

}

// The scripts in order, with the one that leads to version n at index n - 1. The reference stays
// valid until the program's static objects are destroyed.
const std::vector<std::string>& steps()
{
    // Built on the first call and kept for later ones; C++ makes this initialization run once even
    // when several threads arrive together.
    static const std::vector<std::string> scripts = makeSteps();
    return scripts;
}

// Reads the number of the last committed step from the database on each call, so it also shows the
// progress of a migration that stopped partway.
int version(SQLiteDatabase& db)
{
    auto rows = db.query("PRAGMA user_version", {}, [](const SQLiteDatabase::Row& row) { return row.int64(0); });
    // No row counts as version 0, the same as a new database. The narrowing to int loses nothing,
    // since SQLite keeps user_version as a 32-bit signed number.
    return rows.empty() ? 0 : int(rows.front());
}

// Runs the missing steps one by one, each in its own transaction. If step 9 fails, steps 1 to 8
// stay committed, the version reads 8, and the next call starts at 9 again. Call it with no
// transaction open on the connection: SQLite refuses a BEGIN inside another transaction, so the
// first missing step would fail at once. A database already at currentVersion is left as it is.
void migrate(SQLiteDatabase& db)
{
    // Read once before the loop; from there the loop counter follows the version, because each
    // script that succeeds raises it by one.
    int current = version(db);
    const auto& scripts = steps();
    // A database at version 11 starts at step 12, and a new one at step 1. A negative number is
    // taken as 0, which keeps the index below from going under zero. A database with a version
    // above currentVersion gets no step and no error, so its newer tables stay untouched.
    for (int step = std::max(current, 0) + 1; step <= currentVersion; ++step) {
        try {
            // Step n sits at index n - 1, so step 12 is scripts[11]. The index is not checked:
            // currentVersion must not be larger than the number of bodies in makeSteps, or this
            // reads past the end of the vector.
            db.execute(scripts[size_t(step - 1)]);
        } catch (...) {
            // The failing script stopped inside its own BEGIN; undo its half so the
            // connection holds nothing of it.
            db.rollbackQuietly();
            // Passing the error on also ends the loop. Later steps must not run after a failed
            // one: they may need its tables, and their higher version number would hide the gap
            // from the next call.
            throw;
        }
    }
}

}
