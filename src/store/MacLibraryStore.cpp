/*
 * Opens the library database and provides the basic reads and writes on tracks, their sources,
 * deleted audio, duplicate decisions and key-value settings. The constructor makes the folder,
 * opens the file, migrates it and registers lower_unicode, in that order, before any method runs.
 * Much of the rest turns on audio families: an ID such as "ab" together with "ab#2", "ab#3" and so
 * on. familyCondition finds a family in SQL, audioFamily gets its name from an ID, and freeAudioID
 * hands out the next unused member.
 */
#include "store/MacLibraryStore.h"

#include "platform/Paths.h"
#include "store/LibrarySchema.h"

#include <QString>

#include <cmath>
#include <set>

namespace folvia {

namespace {

// An existing folder is fine; one that can't be made throws, which ends the constructor before the
// database is opened.
std::filesystem::path createdFolder(std::filesystem::path directory)
{
    std::filesystem::create_directories(directory);
    return directory;
}

// SQL lower() folds ASCII only; searches of typed text need every letter folded.
std::string lowerUnicode(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toUtf8().toStdString();
}

}

// track() reads these columns by position, 0 to 20, so a change here needs the same change there.
// Queries that add to it must use the alias t.
const std::string MacLibraryStore::trackSelection =
    "SELECT t.id, t.audio_id, t.store_path, t.title, t.artist, t.album_artist, t.album, t.genre, t.group_artist, "
    "t.track_number, t.disc_number, t.year, t.duration, t.format, t.bitrate, t.sample_rate, t.size, t.cloned, "
    "t.date_added, t.play_count, t.file_md5 FROM tracks t";

std::filesystem::path MacLibraryStore::standardDirectory()
{
    return platform::Paths::supportFolder();
}

// directory_ has to be declared before db in the class, since members are set up in declaration
// order and db's path is built from it. A negative cache size is in KiB, so -65536 allows 64 MiB.
MacLibraryStore::MacLibraryStore(std::filesystem::path directory)
    : directory_(createdFolder(std::move(directory)))
    , db((directory_ / "library.sqlite").string())
{
    // Browsing reads the whole song table; SQLite's default 2 MiB page cache would
    // re-read a large library from the file on every album or genre list.
    db.execute("PRAGMA cache_size = -65536;");
    migrate(db);
    db.defineTextFunction("lower_unicode", lowerUnicode);
}

MacLibraryStore::~MacLibraryStore() = default;

void MacLibraryStore::migrate(SQLiteDatabase& database)
{
    LibrarySchema::migrate(database);
}

// Expects a row selected with trackSelection. A NULL track number, disc number or year stays
// unset, which keeps "unknown" apart from 0.
MacTrack MacLibraryStore::track(const SQLiteDatabase::Row& row)
{
    MacTrack t;
    t.id = row.int64(0);
    t.audioID = row.text(1);
    t.storePath = row.text(2);
    t.title = row.text(3);
    t.artist = row.text(4);
    t.albumArtist = row.text(5);
    t.album = row.text(6);
    t.genre = row.text(7);
    t.groupArtist = row.text(8);
    auto optionalInt = [&](int column) -> std::optional<int> {
        if (row.isNull(column))
            return std::nullopt;
        return int(row.int64(column));
    };
    t.trackNumber = optionalInt(9);
    t.discNumber = optionalInt(10);
    t.year = optionalInt(11);
    t.duration = row.real(12);
    t.format = row.text(13);
    t.bitrate = int(row.int64(14));
    t.sampleRate = int(row.int64(15));
    t.size = row.int64(16);
    t.cloned = row.int64(17) != 0;
    t.dateAdded = dateFromSeconds(row.real(18));
    t.playCount = int(row.int64(19));
    // Missing and empty digests both leave fileMD5 unset.
    std::string md5 = row.text(20);
    if (!md5.empty())
        t.fileMD5 = std::move(md5);
    return t;
}

std::string MacLibraryStore::audioFamily(const std::string& audioID)
{
    // Without a "#", find gives npos and substr returns the whole ID: "ab#2" and "ab" both give
    // "ab".
    return audioID.substr(0, audioID.find('#'));
}

// The family must be bound as the first parameter. Because each use is the numbered ?1, a
// statement may repeat the condition for several tables and still bind one value. For "ab", the
// range runs up to "ab$": "ab" and "ab#2" match, "ab!" is in the range but dropped by the last
// test, and "abc" lies beyond it. `column` goes into the SQL as it is, so it must be a column name
// from code.
std::string MacLibraryStore::familyCondition(const std::string& column)
{
    // The family is the ID itself and every ID that begins with it and "#": in byte order all
    // of them lie in the key range [ID, ID + "$"), since "$" follows "#". Written as that range
    // the index on the column is searched instead of scanned; the last test drops the IDs in the
    // range that continue with a byte below "#".
    return "(" + column + " >= ?1 AND " + column + " < ?1 || '$' AND (" + column + " = ?1 OR " + column +
           " >= ?1 || '#'))";
}

// A source is known if a record of its kind and path has the same size and a time less than a
// second away, which allows for rounding of file times. Stored 1000.0 matches 1000.6 but not
// 1001.0. With includingDeleted, files whose songs were deleted count too, so they aren't taken in
// again.
bool MacLibraryStore::isKnown(const SourceRecord& source, bool includingDeleted)
{
    auto guard = lock();
    std::string sql = "SELECT size, modified FROM sources WHERE kind=? AND path=?";
    SQLiteDatabase::Values values{sourceKindWord(source.kind), source.path};
    if (includingDeleted) {
        sql += "\nUNION ALL SELECT size, modified FROM deleted_sources WHERE kind=? AND path=?";
        // The second SELECT has its own two question marks, so kind and path are bound once more.
        values.insert(values.end(), {sourceKindWord(source.kind), source.path});
    }
    double modified = secondsSince1970(source.modified);
    bool known = false;
    db.stepAll(sql, values, [&](const SQLiteDatabase::Row& row) {
        double stored = row.real(1);
        // A stored time of -1 marks a file to be read again.
        if (row.int64(0) == source.size && stored != -1 && std::fabs(stored - modified) < 1)
            known = true;
    });
    return known;
}

// Returns the whole family, so `withAudio` should be a family name; given "ab#2" it would miss
// "ab" and "ab#3".
std::vector<MacTrack> MacLibraryStore::songs(const std::string& withAudio)
{
    auto guard = lock();
    return db.query(trackSelection + " WHERE " + familyCondition("t.audio_id"), {withAudio}, track);
}

std::optional<int64_t> MacLibraryStore::duplicateKeeper(const std::string& family)
{
    auto guard = lock();
    auto rows = db.query("SELECT keeper_id FROM dup_decisions WHERE " + familyCondition("audio_id"), {family},
                         [](const SQLiteDatabase::Row& row) { return row.int64(0); });
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

std::vector<MacLibraryStore::DeletedAudio> MacLibraryStore::deletedAudio(const std::string& family)
{
    auto guard = lock();
    return db.query("SELECT audio_id, track_id, album, group_artist FROM deleted_audio WHERE " +
                        familyCondition("audio_id"),
                    {family}, [](const SQLiteDatabase::Row& row) {
                        // Only whether a track ID was recorded is passed on, not the ID itself.
                        return DeletedAudio{row.text(0), !row.isNull(1), row.optionalText(2), row.optionalText(3)};
                    });
}

// IDs of deleted songs and of duplicate decisions count as taken, so a new song can't inherit
// their history. With "ab", "ab#2" and "ab#4" taken, the result is "ab#3". Nothing is reserved:
// until the ID is stored, another call can return it again, so a caller choosing several passes
// its earlier picks in alsoTaken.
std::string MacLibraryStore::freeAudioID(const std::string& family, const std::set<std::string>& alsoTaken)
{
    auto guard = lock();
    std::string sql = "SELECT audio_id FROM tracks WHERE " + familyCondition("audio_id") +
                      "\nUNION SELECT audio_id FROM deleted_tracks WHERE " + familyCondition("audio_id") +
                      "\nUNION SELECT audio_id FROM deleted_audio WHERE " + familyCondition("audio_id") +
                      "\nUNION SELECT audio_id FROM dup_decisions WHERE " + familyCondition("audio_id");
    std::set<std::string> taken = alsoTaken;
    db.stepAll(sql, {family}, [&](const SQLiteDatabase::Row& row) { taken.insert(row.text(0)); });
    if (!taken.contains(family))
        return family;
    // Numbering starts at 2 because the bare family name is the first member. The taken set is
    // finite, so the loop ends.
    for (int64_t n = 2;; ++n) {
        std::string candidate = family + "#" + std::to_string(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

bool MacLibraryStore::isStorePathTaken(const std::string& storePath)
{
    auto guard = lock();
    bool taken = false;
    // Only live tracks are checked, by exact text; paths of deleted tracks don't count.
    db.stepAll("SELECT 1 FROM tracks WHERE store_path=?", {storePath},
               [&](const SQLiteDatabase::Row&) { taken = true; });
    return taken;
}

// The order must match the column list of the INSERT into sources in insert(). The last value, for
// `seen`, is the current time.
SQLiteDatabase::Values MacLibraryStore::sourceBindings(const SourceRecord& source, int64_t trackID)
{
    return {sourceKindWord(source.kind),
            source.path,
            trackID,
            source.size,
            secondsSince1970(source.modified),
            SQLiteDatabase::Value::optional(source.externalID),
            folvia::nowSeconds()};
}

int64_t MacLibraryStore::insert(const NewTrack& t, const SourceRecord& source)
{
    auto guard = lock();
    // Track and source go in together or not at all, so a failure can't leave a song without the
    // record that isKnown looks for. The source row needs the new track's ID, hence the order.
    return db.transaction([&] {
        int64_t id = db.run("INSERT INTO tracks (audio_id, file_md5, store_path, title, artist, album_artist, album, genre, "
               "group_artist, compilation, track_number, disc_number, year, duration, format, bitrate, sample_rate, "
               "size, cloned, date_added, play_count) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {t.audioID, t.fileMD5, t.storePath, t.tags.title, t.tags.artist, t.tags.albumArtist, t.tags.album,
                t.tags.genre, t.groupArtist, t.compilation, SQLiteDatabase::Value::optional(t.tags.trackNumber),
                SQLiteDatabase::Value::optional(t.tags.discNumber), SQLiteDatabase::Value::optional(t.tags.year), t.tags.duration, t.format, t.bitrate,
                t.sampleRate, t.size, t.cloned, secondsSince1970(t.dateAdded), t.playCount});
        // A file already recorded under the same key is pointed at the new track instead of
        // failing the insert.
        db.run("INSERT OR REPLACE INTO sources (kind, path, track_id, size, modified, external_id, seen) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)",
               sourceBindings(source, id));
        return id;
    });
}

void MacLibraryStore::recordPlay(int64_t trackID, Date at)
{
    auto guard = lock();
    // SQL does the adding, so no count read earlier can overwrite a newer one. An unknown ID
    // changes nothing.
    db.run("UPDATE tracks SET play_count = play_count + 1, last_played=? WHERE id=?", {secondsSince1970(at), trackID});
}

std::vector<std::pair<int64_t, std::string>> MacLibraryStore::tracksWithoutFileMD5()
{
    auto guard = lock();
    return db.query("SELECT id, store_path FROM tracks WHERE file_md5 IS NULL", {},
                    [](const SQLiteDatabase::Row& row) { return std::pair(row.int64(0), row.text(1)); });
}

// A missing key gives nullopt, which differs from a key stored with an empty value.
std::optional<std::string> MacLibraryStore::meta(const std::string& key)
{
    auto guard = lock();
    auto rows = db.query("SELECT value FROM meta WHERE key=?", {key},
                         [](const SQLiteDatabase::Row& row) { return row.text(0); });
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

void MacLibraryStore::setMeta(const std::string& key, const std::string& value)
{
    auto guard = lock();
    db.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", {key, value});
}

}
