#pragma once

#include "audiofiles/AudioTags.h"
#include "store/Date.h"
#include "store/PhoneReport.h"
#include "store/Records.h"
#include "store/SQLiteDatabase.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace folvia {

// The one owner of the library database. Every read and write of the library, from any
// subsystem and any thread, goes through this object and its lock; calls run one at a time.
//
// The members below are the queries many subsystems share. A subsystem's own queries are free
// functions taking the store, declared in a header of its own folder and defined beside it
// (e.g. playlists/PlaylistQueries.h: `playlists(store)`); each begins with
// `auto locked = store.locked(); SQLiteDatabase& db = locked.db;` and uses `db` only while `locked` lives (clang 14 cannot capture a structured binding in a lambda). Only the
// store's members and those functions run SQL.
class LibraryStore {
public:
    // ---- Records handed to and from the store -------------------------------------------

    // A song as the importer hands it to insert().
    struct NewTrack {
        std::string audioID;
        std::string fileMD5;
        std::string storePath;
        AudioTags tags;
        std::string groupArtist;
        bool compilation = false;
        std::string format;
        int bitrate = 0;
        int sampleRate = 0;
        int64_t size = 0;
        bool cloned = false;
        Date dateAdded{};
        int playCount = 0;  // the play count the source brought along
        // Whether the file carries a picture, when that was looked at as its tags were read;
        // stored as the song's art flag under `fileMD5`.
        std::optional<bool> hasArt;
    };

    // One file a song was found as.
    struct SourceRecord {
        SourceKind kind = SourceKind::folder;
        std::string path;
        int64_t size = 0;
        Date modified{};
        std::optional<std::string> externalID;  // the Music app's persistent ID
    };

    // One paired phone as stored.
    struct DeviceRow {
        std::string phoneID;
        std::string model;
        std::string label;
        Date paired{};
        std::optional<Date> lastSeen;
        std::optional<PhoneReport> report;  // absent when none was stored or it doesn't read
        bool operator==(const DeviceRow&) const = default;
    };

    // What the importer logs for one file; the store adds the run and the time.
    struct ImportEventRecord {
        ImportEvent::Outcome outcome = ImportEvent::Outcome::failed;
        std::string sourcePath;
        std::optional<std::string> storePath;
        std::optional<int64_t> trackID;
        std::string title;
        std::string artist;
        std::string album;
        std::string detail;
        bool operator==(const ImportEventRecord&) const = default;
    };

    // Which import events to list.
    struct ImportEventFilter {
        std::optional<int64_t> run;
        std::set<ImportEvent::Outcome> outcomes;
        std::string title;
        std::string artist;
        std::string album;
        std::string anything;
        std::optional<Date> since;
        bool operator==(const ImportEventFilter&) const = default;
    };

    // ---- Opening -------------------------------------------------------------------------

    // "~/.local/share/Folvia".
    static std::filesystem::path standardDirectory();

    // Why the library wasn't opened, in words for the user: a library file that is empty,
    // isn't a database or is damaged past opening (left as it is, the kept backups named), or
    // a folder the library can't be written in.
    class OpenError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Creates `directory` with its parents, opens "library.sqlite" in it and migrates it.
    // An existing library file that is empty or isn't a database is never opened (SQLite would
    // make a new library in it, and its backups would replace the good library's): OpenError
    // naming the file and the kept backups; so is one SQLite finds damaged while opening it.
    // A library file the user may not write is opened for reading only, with nothing written
    // beside it: readOnly() from the start, every change refused with readOnlyNotice().
    // Throws std::filesystem::filesystem_error, OpenError or SQLiteError; no store exists then.
    explicit LibraryStore(std::filesystem::path directory);
    ~LibraryStore();
    LibraryStore(const LibraryStore&) = delete;
    LibraryStore& operator=(const LibraryStore&) = delete;

    // The folder holding the library file, its Backups folder and the app's support files.
    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path databasePath() const { return directory_ / "library.sqlite"; }

    // Brings an open database to the current schema.
    static void migrate(SQLiteDatabase& database);

    // The store's lock: recursive, and it knows whether the calling thread holds it, so that
    // the connection can refuse a caller that doesn't.
    class Mutex {
    public:
        void lock();
        bool try_lock();
        void unlock();
        bool heldHere() const;

    private:
        std::recursive_mutex mutex_;
        std::atomic<std::thread::id> owner_{};
        int depth_ = 0;  // changed only by the holder
    };

    // Serialises calls: take it first in every member, hold it for the whole call.
    // Recursive, so a member may call another member. It is the connection's only lock: the
    // connection is opened without SQLite's own mutex.
    [[nodiscard]] std::unique_lock<Mutex> lock() const { return std::unique_lock<Mutex>(mutex_); }

    // A call's hold on the library: the lock, and the connection it guards. Use `db` only
    // while `guard` lives.
    struct Locked {
        std::unique_lock<Mutex> guard;
        SQLiteDatabase& db;
    };
    [[nodiscard]] Locked locked() { return Locked{lock(), db}; }

    // Runs `body` as one commit under the lock: the store calls it makes join that commit, and
    // on any error all of them are undone and the error rethrown. Inside an open transaction it
    // is a savepoint of the caller's.
    template <typename Body>
    auto transaction(Body&& body) -> decltype(body())
    {
        auto guard = lock();
        return db.transaction(std::forward<Body>(body));
    }

    // The connection, for a caller that holds lock() (locked() gives both at once). Throws
    // std::logic_error for any other caller, so a path around the lock shows at once.
    SQLiteDatabase& database();

    // Where the moments the store records (pairings, sightings, runs, edits) come from: the
    // wall clock unless a test sets another before the first call.
    using Clock = std::function<Date()>;
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Now by the store's clock, in stored form. Named as the free function it hides, so every
    // member that stamps a row reads the store's clock.
    double nowSeconds() const { return secondsSince1970(clock_()); }

    // ---- Songs and audio identity --------------------------------------------------------

    // The shared 21-column song selection of `tracks t` read by track(); append
    // " WHERE …" and the rest.
    static const std::string trackSelection;
    static Track track(const SQLiteDatabase::Row& row);

    // The family of an audio ID: the ID up to its first "#".
    static std::string audioFamily(const std::string& audioID);
    // The SQL condition matching `column` against the family base ID bound as ?1; a search of
    // the column's index, never a scan of the table.
    static std::string familyCondition(const std::string& column);

    bool isStorePathTaken(const std::string& storePath);

    // Inserts the song and its source in one transaction; returns the new row id.
    int64_t insert(const NewTrack& track, const SourceRecord& source);
    // The same for many songs at once, in two statements (the songs, then their sources), so that
    // the search index takes them in one write; returns their row ids in the order given. All
    // are inserted or none is, and the error is thrown.
    std::vector<int64_t> insertAll(const std::vector<std::pair<const NewTrack*, const SourceRecord*>>& songs);
    // The seven values of a `sources` row for `source` and `trackID`, in column order.
    static SQLiteDatabase::Values sourceBindings(const SourceRecord& source, int64_t trackID);

    void recordPlay(int64_t trackID, Date at);

    std::optional<std::string> meta(const std::string& key);
    void setMeta(const std::string& key, const std::string& value);

    // ---- Browsing and search -------------------------------------------------------------

    LibraryStats stats();
    std::vector<ArtistSummary> artists(const std::string& search);
    std::vector<GenreSummary> genres(const std::string& search);
    std::vector<AlbumSummary> albums(const AlbumFilter& filter, const std::string& search);
    std::vector<Track> tracks(const std::string& artist, const std::optional<std::string>& album,
                              const std::string& search);
    std::vector<Track> tracks(const std::vector<int64_t>& ids);
    std::vector<Track> allTracks(const std::string& search);
    std::vector<Track> tracksWithoutAlbum(const std::string& search);

    // The FTS5 MATCH expression for a search text: one quoted prefix term per word of
    // letters and digits; none when the text has no such word.
    static std::optional<std::string> ftsMatch(const std::string& search);
    // " AND t.id IN (…MATCH ?)" when `match` is present, else "".
    static std::string searchClause(const std::optional<std::string>& match);

    // ---- Devices, folders and ID3v2.2 gaps -----------------------------------------------

    // Without `withReports` every row's report is left absent: reading a large one is slow.
    std::vector<DeviceRow> devices(bool withReports = true);
    // One phone's stored report; none when there is none or it doesn't read.
    std::optional<PhoneReport> deviceReport(const std::string& phoneID);
    void addDevice(const std::string& phoneID, const std::string& model);
    void removeDevice(const std::string& phoneID);
    void renameDevice(const std::string& phoneID, const std::string& label);
    void deviceSeen(const std::string& phoneID, const std::optional<PhoneReport>& report);
    void deviceSeen(const std::string& phoneID, const PhoneReport* report);
    std::vector<PhoneReport::Song> notHere(const std::vector<PhoneReport::Song>& songs);
    // How many notHere() would give, without copying them.
    int64_t countNotHere(const std::vector<PhoneReport::Song>& songs);

    std::vector<std::filesystem::path> folders();
    void addFolder(const std::filesystem::path& folder);
    void markScanned(const std::filesystem::path& folder);

    // ---- Backups, favorites, deleted songs, import history, CSV export -------------------

    // Backups: dated copies of the library in backupFolder(), "library-yyyy-MM-dd.sqlite".
    // Makes one when the last ("lastBackup") is more than 20 hours before `now`, then keeps
    // only the seven newest. A failed copy leaves the earlier backups and "lastBackup" as they were.
    // Makes none from a library whose check (checkIntegrity, run first if it has not been) found
    // it damaged: the kept backups are the good copies to go back to.
    // A library made new beside the backups of another (its file was gone) names its own
    // backups "library-<n>-yyyy-MM-dd.sqlite" (meta "backupName"), so they never replace the
    // other library's nor count among its seven.
    void backupIfDue(Date now);
    std::filesystem::path backupFolder() const;
    // The files of the backup folder of `directory` whose names begin with "library-", newest first.
    static std::vector<std::string> keptBackups(const std::filesystem::path& directory);
    // How to put a kept backup back, naming the backups of the library in `directory`; for the user.
    static std::string backupAdvice(const std::filesystem::path& directory);

    // SQLite's quick check of the library file's pages: nothing when it is sound, else SQLite's
    // report, one problem a line. Reads the whole file: call it off the GUI thread.
    // A damaged library is kept for reading only from then on: every change is refused with
    // ChangeRefused(readOnlyNotice()), so it stays as it was found for a backup to replace.
    std::optional<std::string> checkIntegrity();
    // What the check found, running it the first time only: call it off the GUI thread.
    std::optional<std::string> damage();
    // Lets go of the pages SQLite keeps in memory; the next reads take them from the file, most
    // likely from the system's cache. For a library at rest: work that follows soon (an import
    // into a large library) would read them all again.
    void releaseMemory();
    // Whether changes are refused: the library file can't be written, or a check found damage.
    // Never waits.
    bool readOnly() const { return readOnly_.load(); }
    // Why changes are refused, and how to put a kept backup back.
    std::string readOnlyNotice() const;

    // Favorites, kept by audio ID; a heart taken back is remembered as 0.
    std::set<std::string> favoriteAudioIDs();
    void setFavorite(const std::vector<std::string>& audioIDs, bool favorite, Date at);
    std::vector<LinkFavorite> favoriteLog();
    // Merges a phone's favorites into the log (the later change wins; times after `now` count
    // as `now`) and returns how many songs' hearts changed.
    int mergeFavorites(const std::vector<LinkFavorite>& incoming, Date now);

    // Deleted Songs: the rows of deleted_tracks, deleted_audio and deleted_sources.
    // `search`: words between spaces, each found in title, artist, album artist or album.
    std::vector<DeletedTrack> deletedTracks(const std::string& search);
    int deletedCount();
    // Moves a song's rows into Deleted Songs; `file` is its file's new place under ".Deleted/".
    void moveToDeleted(int64_t trackID, const std::string& file);
    // Brings a deleted song back with its old id and values at `storePath`; an id not in
    // Deleted Songs is no error.
    void restoreDeleted(int64_t trackID, const std::string& storePath);
    // Deletes for good; its audio stays remembered so that scans and imports leave it out.
    void purgeDeleted(int64_t trackID);
    // Forgets audio deleted for good (a dropped file brings it in again).
    void forgetDeletedAudio(const std::string& audioID);
    TrackDetails details(const Track& track, bool deleted);

    // Import history: runs (the newest 200 kept) and one event per file. A line or a run's end
    // that can't be written (a full disk) throws and waits in memory: every later call on the
    // history writes the waiting ones first, so they reach the history once there is room.
    int64_t beginImportRun(const std::string& title);
    void finishImportRun(int64_t run, const std::string& summary, bool failed);
    void logImport(const ImportEventRecord& event, int64_t run);
    // Runs still open or finished at or after `since`, newest first.
    std::vector<ImportRun> importRuns(std::optional<Date> since);
    // At most 25,000 events: one run's in logged order, or all runs' newest first.
    std::vector<ImportEvent> importEvents(const ImportEventFilter& filter);
    // Events per outcome, ignoring the filter's outcomes.
    std::map<ImportEvent::Outcome, int> importEventCounts(const ImportEventFilter& filter);

    // The whole library as CSV: a header and one row per song, 23 fields, CR LF after every row.
    struct LibraryCSV {
        std::string text;
        int songs = 0;  // rows after the header
    };
    LibraryCSV libraryCSV();
    // One field as written: quoted (quotes doubled) only when it holds a comma, a quote or a line
    // break, or begins or ends with white space.
    static std::string csvField(std::string_view field);
    // Writes a UTF-8 byte-order mark and `text` to `file` atomically; an existing file is
    // replaced whole or left as it was. Throws platform::FileError.
    static void writeCSVFile(const std::filesystem::path& file, std::string_view text);

    // ---- end of backups, favorites, deleted songs, import history, CSV export

protected:
    // A history line (`event`) or a run's end (`summary`, `failed`) not yet written; `at` is when
    // it happened.
    struct WaitingHistory {
        int64_t run = 0;
        std::optional<ImportEventRecord> event;
        std::string summary;
        bool failed = false;
        double at = 0;
    };
    void writeHistory(WaitingHistory entry);
    void keepWaiting(WaitingHistory entry);
    void writeHistoryEntry(const WaitingHistory& entry);
    void writeWaitingHistory();
    void writeWaitingHistoryQuietly();
    void insertImportEvent(const ImportEventRecord& event, int64_t run, double at);

    // Gives a library made new beside another library's backups a backup name of its own.
    void nameOwnBackups();
    // Each of `songs` the library holds neither by audio family nor by file digest.
    void eachNotHere(const std::vector<PhoneReport::Song>& songs, const std::function<void(const PhoneReport::Song&)>& take);

    mutable Mutex mutex_;
    std::filesystem::path directory_;
    bool madeNew_ = false;       // the library file was made by this store
    bool fileReadOnly_ = false;  // the user may not write the library file: it is only read
    SQLiteDatabase db;
    Clock clock_ = [] { return std::chrono::system_clock::now(); };
    std::optional<bool> damaged_;  // what checkIntegrity found; unknown until it runs
    std::optional<std::string> damage_;
    std::atomic<bool> readOnly_ = false;
    std::vector<WaitingHistory> waitingHistory_;
};

}
