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
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folvia {

// Record types that other subsystems' store queries hand out; each is defined in its
// subsystem's folder and included by the .cpp that uses it.
// (playlists)
struct PlaylistSummary;
struct PlaylistEntry;
struct PlaylistImport;
struct PlaylistMatcher;
enum class PlaylistOrigin : int;
enum class PlaylistImportOutcome : int;
// (cleanup)
// (library upkeep)
struct AudioInfo;
// (album art)
// (phone sync)

// The one owner of the library database. Every read and write of the library, from any
// subsystem and any thread, is a call to this object; calls run one at a time.
//
// Other subsystems add their queries as members declared here, each in its own section
// below, and define them in their own folder (e.g. playlists/MacLibraryStorePlaylists.cpp).
// Every public member begins with `auto guard = lock();` and then uses `db` (or database()).
class MacLibraryStore {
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
    };

    // One file a song was found as.
    struct SourceRecord {
        SourceKind kind = SourceKind::folder;
        std::string path;
        int64_t size = 0;
        Date modified{};
        std::optional<std::string> externalID;  // the Music app's persistent ID
    };

    // Remembered deleted audio of one audio family.
    struct DeletedAudio {
        std::string audioID;
        bool waiting = false;  // its deleted song can still be put back
        std::optional<std::string> album;
        std::optional<std::string> groupArtist;
        bool operator==(const DeletedAudio&) const = default;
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

    // Creates `directory` with its parents, opens "library.sqlite" in it and migrates it.
    // Throws std::filesystem::filesystem_error or SQLiteError; no store exists then.
    explicit MacLibraryStore(std::filesystem::path directory);
    virtual ~MacLibraryStore();
    MacLibraryStore(const MacLibraryStore&) = delete;
    MacLibraryStore& operator=(const MacLibraryStore&) = delete;

    // The folder holding the library file, its Backups folder and the app's support files.
    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path databasePath() const { return directory_ / "library.sqlite"; }

    // Brings an open database to the current schema.
    static void migrate(SQLiteDatabase& database);

    // Serialises calls: take it first in every member, hold it for the whole call.
    // Recursive, so a member may call another member.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> lock() const
    {
        return std::unique_lock<std::recursive_mutex>(mutex_);
    }
    // The connection; use only while holding lock().
    SQLiteDatabase& database() { return db; }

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
    static MacTrack track(const SQLiteDatabase::Row& row);

    // The family of an audio ID: the ID up to its first "#".
    static std::string audioFamily(const std::string& audioID);
    // The SQL condition matching `column` against the family base ID bound as ?1; a search of
    // the column's index, never a scan of the table.
    static std::string familyCondition(const std::string& column);

    virtual bool isKnown(const SourceRecord& source, bool includingDeleted);
    virtual std::vector<MacTrack> songs(const std::string& withAudio);
    virtual std::optional<int64_t> duplicateKeeper(const std::string& audioFamily);
    virtual std::vector<DeletedAudio> deletedAudio(const std::string& family);
    // The family's base ID, else the first "<family>#N" (N = 2, 3, …) that no song, deleted
    // song, deleted audio or duplicate decision holds, nor `alsoTaken` names.
    virtual std::string freeAudioID(const std::string& family, const std::set<std::string>& alsoTaken = {});
    virtual bool isStorePathTaken(const std::string& storePath);

    // Inserts the song and its source in one transaction; returns the new row id.
    virtual int64_t insert(const NewTrack& track, const SourceRecord& source);
    // The seven values of a `sources` row for `source` and `trackID`, in column order.
    static SQLiteDatabase::Values sourceBindings(const SourceRecord& source, int64_t trackID);

    virtual void recordPlay(int64_t trackID, Date at);
    virtual std::vector<std::pair<int64_t, std::string>> tracksWithoutFileMD5();

    virtual std::optional<std::string> meta(const std::string& key);
    virtual void setMeta(const std::string& key, const std::string& value);

    // ---- Browsing and search -------------------------------------------------------------

    virtual LibraryStats stats();
    virtual std::vector<ArtistSummary> artists(const std::string& search);
    virtual std::vector<GenreSummary> genres(const std::string& search);
    virtual std::vector<AlbumSummary> albums(const AlbumFilter& filter, const std::string& search);
    virtual std::vector<MacTrack> tracks(const std::string& artist, const std::optional<std::string>& album,
                                         const std::string& search);
    virtual std::vector<MacTrack> tracks(const std::vector<int64_t>& ids);
    virtual std::vector<MacTrack> allTracks(const std::string& search);
    virtual std::vector<MacTrack> tracksWithoutAlbum(const std::string& search);

    // The FTS5 MATCH expression for a search text: one quoted prefix term per word of
    // letters and digits; none when the text has no such word.
    static std::optional<std::string> ftsMatch(const std::string& search);
    // " AND t.id IN (…MATCH ?)" when `match` is present, else "".
    static std::string searchClause(const std::optional<std::string>& match);

    // ---- Devices, folders and ID3v2.2 gaps -----------------------------------------------

    virtual std::vector<DeviceRow> devices();
    virtual void addDevice(const std::string& phoneID, const std::string& model);
    virtual void removeDevice(const std::string& phoneID);
    virtual void renameDevice(const std::string& phoneID, const std::string& label);
    virtual void deviceSeen(const std::string& phoneID, const std::optional<PhoneReport>& report);
    virtual std::vector<PhoneReport::Song> notHere(const std::vector<PhoneReport::Song>& songs);

    virtual std::vector<std::filesystem::path> folders();
    virtual void addFolder(const std::filesystem::path& folder);
    virtual void markScanned(const std::filesystem::path& folder);

    virtual std::vector<std::pair<int64_t, std::string>> mp3sWithGaps();
    virtual void fillGaps(int64_t trackID, const AudioTags& from);

    // ---- Playlists (playlists/) ----------------------------------------------------------
    // Playlists (defined in src/playlists/). Every change made here sets the playlist's
    // `modified` time, and items are numbered 0, 1, 2 … without gaps after every edit;
    // changes of more than one statement run inside the savepoint "edit". Not virtual: the
    // store's own library must link without the playlists library.

    // One summary per playlist, in id order.
    std::vector<PlaylistSummary> playlists();
    // The items in position order, each joined with its song when it has one.
    std::vector<PlaylistEntry> playlistEntries(int64_t playlistID);
    std::set<int64_t> playlistTrackIDs(int64_t playlistID);
    int64_t createPlaylist(const std::string& name, PlaylistOrigin origin,
                           const std::optional<std::string>& key, const std::optional<std::string>& hash);
    // Adds the songs not yet in the playlist, each once, at `at` (clamped; absent appends).
    // Returns how many were added; adding none leaves the playlist untouched.
    int addTracks(const std::vector<int64_t>& trackIDs, int64_t playlistID, std::optional<int> at);
    void renamePlaylist(int64_t playlistID, const std::string& name);
    // A deleted imported playlist is remembered by origin and key so imports leave it out.
    void deletePlaylist(int64_t playlistID);
    int64_t duplicatePlaylist(int64_t playlistID, const std::string& name);
    void removeItems(const std::set<int64_t>& itemIDs, int64_t playlistID);
    // Ignored unless `itemIDs` names every item of the playlist exactly once.
    void setOrder(const std::vector<int64_t>& itemIDs, int64_t playlistID);
    // Creates, rewrites or leaves the playlist by its origin, key and content hash; never
    // rewrites one changed here since its last import.
    PlaylistImportOutcome importPlaylist(const PlaylistImport& playlist, const PlaylistMatcher& matcher);
    // Matches items without a song to songs that have arrived since; returns how many.
    // Leaves `modified` alone, so a healed playlist still counts as unchanged here.
    int healPlaylists(const PlaylistMatcher& matcher);

    // ---- end of playlists

    // ---- Cleanup (cleanup/) --------------------------------------------------------------
    // Cleanup engine (defined in src/cleanup/)

    // The library's one generic song query: the shared song selection, " WHERE " and
    // `condition`, with `values` bound to its parameters in order; the songs come in the order
    // the database gives them. The condition is fixed SQL text with "?" placeholders only:
    // every name, identifier or path goes in as a value.
    std::vector<MacTrack> tracks(const std::string& condition, const SQLiteDatabase::Values& values);
    // Whether the song is part of a compilation; false when no song has the id.
    bool compilation(int64_t trackID);
    // Sets the genre of exactly these songs, all or none.
    void setGenre(const std::vector<int64_t>& ids, const std::string& genre);
    // Saves a fix for later imports; a fix with the same field, scope and match is replaced.
    void saveFix(const std::string& field, const std::string& scope, const std::string& match,
                 const std::string& value);
    // Whether a song in Deleted Songs has this store path (its place below ".Deleted").
    bool isDeletedPathTaken(const std::string& storePath);
    // Writes a refiled song's names, compilation flag and store path.
    void updateFiling(int64_t trackID, const std::string& artist, const std::string& albumArtist,
                      const std::string& album, const std::string& groupArtist, bool compilation,
                      const std::string& storePath);

    // ---- end of cleanup

    // ---- Import (import/) ----------------------------------------------------------------
    // Defined in src/import/. Not virtual: the store's own library must link without import.

    // Saved fixes (defined in src/import/MacLibraryStoreRules.cpp): the tags with every
    // matching saved fix applied, or none when no fix changes the artist, album artist, album
    // or genre. Reads the edits table afresh each call.
    std::optional<AudioTags> applyRules(const AudioTags& tags, bool compilation);

    // "UPDATE tracks SET file_md5=? WHERE id=?".
    void setFileMD5(const std::string& fileMD5, int64_t trackID);

    // Quarantine: drops the rows (one statement each, no transaction; the first failure throws
    // and the rows before it stay deleted). No file is touched.
    void removeQuarantined(const std::set<int64_t>& ids);

    // ---- end of import

    // ---- Album art (art/) ----------------------------------------------------------------

    // ---- end of album art

    // ---- Media server (mediaserver/) -----------------------------------------------------

    // ---- end of media server

    // ---- Phone link and sync (link/, sync/) ----------------------------------------------

    // ---- end of phone link and sync

    // ---- Library upkeep (app/) -------------------------------------------------------------

    // Records a song's file under a new name with its stream facts; the duration changes only
    // when `duration` is above 0.
    void setFile(int64_t trackID, const std::string& storePath, const AudioInfo& info, double duration);
    // Every song recorded as carrying no picture counts again as not yet looked at.
    void recheckBareSongs();

    // ---- end of library upkeep

    // ---- Backups, favorites, deleted songs, import history, CSV export -------------------

    // Backups: dated copies of the library in backupFolder(), "library-yyyy-MM-dd.sqlite".
    // Makes one when the last ("lastBackup") is more than 20 hours before `now`, then keeps
    // only the seven newest. A failed copy leaves the earlier backups and "lastBackup" as they were.
    virtual void backupIfDue(Date now);
    std::filesystem::path backupFolder() const;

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
    TrackDetails details(const MacTrack& track, bool deleted);

    // Import history: runs (the newest 200 kept) and one event per file.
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
    mutable std::recursive_mutex mutex_;
    std::filesystem::path directory_;
    SQLiteDatabase db;
    Clock clock_ = [] { return std::chrono::system_clock::now(); };
};

}
