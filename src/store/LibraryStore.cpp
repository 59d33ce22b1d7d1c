#include "store/LibraryStore.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "store/LibrarySchema.h"

#include <QString>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace folvia {

namespace {

std::filesystem::path createdFolder(std::filesystem::path directory)
{
    std::filesystem::create_directories(directory);
    return directory;
}

std::string quoted(const std::filesystem::path& path)
{
    return "\u201C" + path.string() + "\u201D";
}

// Makes a new library with its tables beside its place, flushes it and renames it in, so a
// kill while it is made leaves no file under the library's name: an empty one would be taken
// for an emptied library on the next start and refused.
void createLibraryFile(const std::filesystem::path& file)
{
    const std::filesystem::path fresh = file.string() + ".new";
    std::error_code ignored;  // a folder that can't be written says so when SQLite opens
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(fresh.string() + suffix, ignored);
    {
        SQLiteDatabase database(fresh.string());
        LibrarySchema::migrate(database);
    }  // the last connection's close moves the write-ahead log into the file and removes it
    const int descriptor = ::open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
    const bool flushed = descriptor >= 0 && ::fsync(descriptor) == 0;
    const int code = errno;
    if (descriptor >= 0)
        ::close(descriptor);
    std::error_code error;
    if (flushed)
        std::filesystem::rename(fresh, file, error);
    if (!flushed || error) {
        std::filesystem::remove(fresh, error);
        throw SQLiteError("can't put the new library file in place as " + file.string() + ": "
                          + (flushed ? error.message() : std::generic_category().message(code)));
    }
    platform::syncFolder(file.parent_path());
}

// The library file's path, once it is known to be a database; a library not there yet is made
// first. SQLite would take an empty file for a new library, and other bytes fail later with a
// bare "file is not a database"; either way the file is left as it is, for the user to put a
// backup in its place.
std::string usableLibraryFile(const std::filesystem::path& directory)
{
    const std::filesystem::path file = directory / "library.sqlite";
    std::error_code error;
    if (!std::filesystem::exists(file, error) && !error) {
        createLibraryFile(file);
        return file.string();
    }
    static constexpr char magic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
    char header[sizeof magic] = {};
    std::ifstream in(file, std::ios::binary);
    in.read(header, sizeof header);
    const auto read = in.gcount();
    if (read == sizeof header && std::equal(header, header + sizeof header, magic))
        return file.string();
    if (!in && read == 0 && !in.eof())
        return file.string();  // unreadable: SQLite says why
    const std::string what = read == 0 ? " is empty" : " isn't a library database";
    throw LibraryStore::OpenError("The library file " + quoted(file) + what
                                  + ", so Folvia left it as it is and didn't open it. "
                                  + LibraryStore::backupAdvice(directory));
}

// Whether the user may write `file` (true when it isn't there). Root may write any file, but a
// library its owner made read-only (chmod a-w) is meant to stay as it is, so for root the
// file's own permission bits decide.
bool mayWrite(const std::filesystem::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return true;
    if (::access(file.c_str(), W_OK) != 0)
        return false;
    if (::geteuid() != 0)
        return true;
    const mode_t bit = info.st_uid == 0 ? S_IWUSR : info.st_gid == ::getegid() ? S_IWGRP
                                                                               : S_IWOTH;
    return (info.st_mode & bit) != 0;
}

// Why the library can't be written in `directory`, or nothing when nothing shows why.
std::optional<std::string> unwritable(const std::filesystem::path& directory)
{
    struct statvfs system {};
    if (::statvfs(directory.c_str(), &system) == 0 && (system.f_flag & ST_RDONLY))
        return "its folder " + quoted(directory) + " is on a file system mounted read-only";
    for (const auto& path : {directory, directory / "library.sqlite"}) {
        if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
            return "Folvia may not write " + quoted(path) + " (" + std::generic_category().message(errno) + ")";
    }
    return std::nullopt;
}

// SQL lower() folds ASCII only; searches of typed text need every letter folded.
std::string lowerUnicode(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toUtf8().toStdString();
}

}

const std::string LibraryStore::trackSelection =
    "SELECT t.id, t.audio_id, t.store_path, t.title, t.artist, t.album_artist, t.album, t.genre, t.group_artist, "
    "t.track_number, t.disc_number, t.year, t.duration, t.format, t.bitrate, t.sample_rate, t.size, t.cloned, "
    "t.date_added, t.play_count, t.file_md5 FROM tracks t";

std::filesystem::path LibraryStore::standardDirectory()
{
    return platform::Paths::supportFolder();
}

LibraryStore::LibraryStore(std::filesystem::path directory)
try : directory_(createdFolder(directory)),
    madeNew_(!std::filesystem::exists(directory_ / "library.sqlite")),
    fileReadOnly_(!madeNew_ && !mayWrite(directory_ / "library.sqlite")),
    db(usableLibraryFile(directory_), fileReadOnly_ ? SQLiteDatabase::Access::readOnly : SQLiteDatabase::Access::readWrite) {
    if (fileReadOnly_) {
        db.refuseChanges(readOnlyNotice());
        readOnly_ = true;
    }
    // Browsing reads the whole song table; SQLite's default 2 MiB page cache would
    // re-read a large library from the file on every album or genre list.
    db.execute("PRAGMA cache_size = -65536;");
    // A transaction that records many songs keeps a savepoint per song (so that one refused
    // song is undone alone); their undo pages stay in memory instead of spilling to a file
    // written page by page. They are never needed after a crash: the write-ahead log is.
    db.execute("PRAGMA temp_store = MEMORY;");
    migrate(db);
    db.defineTextFunction("lower_unicode", lowerUnicode);
    if (madeNew_)
        nameOwnBackups();
} catch (const SQLiteError& error) {
    // Damage that stops SQLite from opening the file: it is left as it is, as an emptied one is.
    if (error.isDamage())
        throw OpenError("The library file " + quoted(directory / "library.sqlite")
                        + " is damaged, so Folvia left it as it is and didn't open it. " + backupAdvice(directory)
                        + " SQLite reports: " + error.message());
    if (auto why = unwritable(directory))
        throw OpenError("The library can't be opened: " + *why + ". SQLite reports: " + error.message());
    throw;
}

LibraryStore::~LibraryStore() = default;

void LibraryStore::Mutex::lock()
{
    mutex_.lock();
    if (depth_++ == 0)
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool LibraryStore::Mutex::try_lock()
{
    if (!mutex_.try_lock())
        return false;
    if (depth_++ == 0)
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void LibraryStore::Mutex::unlock()
{
    if (--depth_ == 0)
        owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
}

// Only the holder ever stores its own id, and it clears it before letting go: another thread
// can read a stale id, but never its own.
bool LibraryStore::Mutex::heldHere() const
{
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

SQLiteDatabase& LibraryStore::database()
{
    if (!mutex_.heldHere())
        throw std::logic_error("The library's connection was used without the store's lock.");
    return db;
}

void LibraryStore::migrate(SQLiteDatabase& database)
{
    LibrarySchema::migrate(database);
}

Track LibraryStore::track(const SQLiteDatabase::Row& row)
{
    Track t;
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
    std::string md5 = row.text(20);
    if (!md5.empty())
        t.fileMD5 = std::move(md5);
    return t;
}

std::string LibraryStore::audioFamily(const std::string& audioID)
{
    return audioID.substr(0, audioID.find('#'));
}

std::string LibraryStore::familyCondition(const std::string& column)
{
    // The family is the ID itself and every ID that begins with it and "#": in byte order all
    // of them lie in the key range [ID, ID + "$"), since "$" follows "#". Written as that range
    // the index on the column is searched instead of scanned; the last test drops the IDs in the
    // range that continue with a byte below "#".
    return "(" + column + " >= ?1 AND " + column + " < ?1 || '$' AND (" + column + " = ?1 OR " + column + " >= ?1 || '#'))";
}

bool LibraryStore::isStorePathTaken(const std::string& storePath)
{
    auto guard = lock();
    bool taken = false;
    db.stepAll("SELECT 1 FROM tracks WHERE store_path=?", {storePath},
               [&](const SQLiteDatabase::Row&) { taken = true; });
    return taken;
}

SQLiteDatabase::Values LibraryStore::sourceBindings(const SourceRecord& source, int64_t trackID)
{
    return {sourceKindWord(source.kind),
            source.path,
            trackID,
            source.size,
            secondsSince1970(source.modified),
            SQLiteDatabase::Value::optional(source.externalID),
            folvia::nowSeconds()};
}

namespace {

// A song's columns as insert() and insertAll() write them, in the order trackValues() binds them.
const char* const newTrackColumns = "audio_id, file_md5, store_path, title, artist, album_artist, album, genre, "
                                    "group_artist, compilation, track_number, disc_number, year, duration, format, "
                                    "bitrate, sample_rate, size, cloned, date_added, play_count, has_art, art_md5";
const char* const newTrackMarks = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* const newSourceMarks = "(?, ?, ?, ?, ?, ?, ?)";

void addTrackValues(SQLiteDatabase::Values& values, const LibraryStore::NewTrack& t)
{
    values.insert(values.end(),
                  {t.audioID, t.fileMD5, t.storePath, t.tags.title, t.tags.artist, t.tags.albumArtist, t.tags.album,
                   t.tags.genre, t.groupArtist, t.compilation, SQLiteDatabase::Value::optional(t.tags.trackNumber),
                   SQLiteDatabase::Value::optional(t.tags.discNumber), SQLiteDatabase::Value::optional(t.tags.year),
                   t.tags.duration, t.format, t.bitrate, t.sampleRate, t.size, t.cloned, secondsSince1970(t.dateAdded),
                   t.playCount, t.hasArt ? SQLiteDatabase::Value(*t.hasArt) : SQLiteDatabase::Value::null(),
                   t.hasArt ? SQLiteDatabase::Value(t.fileMD5) : SQLiteDatabase::Value::null()});
}

const char* const insertSource = "INSERT OR REPLACE INTO sources (kind, path, track_id, size, modified, external_id, seen) VALUES ";

}

int64_t LibraryStore::insert(const NewTrack& t, const SourceRecord& source)
{
    auto guard = lock();
    return db.transaction([&] {
        SQLiteDatabase::Values values;
        addTrackValues(values, t);
        int64_t id = db.run(std::string("INSERT INTO tracks (") + newTrackColumns + ") VALUES " + newTrackMarks, values);
        db.run(std::string(insertSource) + newSourceMarks, sourceBindings(source, id));
        return id;
    });
}

std::vector<int64_t> LibraryStore::insertAll(const std::vector<std::pair<const NewTrack*, const SourceRecord*>>& songs)
{
    auto guard = lock();
    if (songs.empty())
        return {};
    return db.transaction([&] {
        SQLiteDatabase::Values values;
        std::string sql = std::string("INSERT INTO tracks (") + newTrackColumns + ") VALUES ";
        for (size_t i = 0; i < songs.size(); ++i) {
            sql += i ? ", " : "";
            sql += newTrackMarks;
            addTrackValues(values, *songs[i].first);
        }
        // Rows come back in no promised order: each is known by its place, which is unique.
        sql += " RETURNING id, store_path";
        std::unordered_map<std::string, int64_t> idOfPath;
        db.stepAll(sql, values, [&](const SQLiteDatabase::Row& row) { idOfPath.emplace(row.text(1), row.int64(0)); });
        std::vector<int64_t> ids;
        values.clear();
        sql = insertSource;
        for (size_t i = 0; i < songs.size(); ++i) {
            ids.push_back(idOfPath.at(songs[i].first->storePath));
            const auto source = sourceBindings(*songs[i].second, ids.back());
            values.insert(values.end(), source.begin(), source.end());
            sql += i ? ", " : "";
            sql += newSourceMarks;
        }
        db.run(sql, values);
        return ids;
    });
}

void LibraryStore::recordPlay(int64_t trackID, Date at)
{
    auto guard = lock();
    db.run("UPDATE tracks SET play_count = play_count + 1, last_played=? WHERE id=?", {secondsSince1970(at), trackID});
}

std::optional<std::string> LibraryStore::meta(const std::string& key)
{
    auto guard = lock();
    auto rows = db.query("SELECT value FROM meta WHERE key=?", {key},
                         [](const SQLiteDatabase::Row& row) { return row.text(0); });
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

void LibraryStore::releaseMemory()
{
    auto guard = lock();
    db.releaseMemory();
}

void LibraryStore::setMeta(const std::string& key, const std::string& value)
{
    auto guard = lock();
    db.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", {key, value});
}

}
