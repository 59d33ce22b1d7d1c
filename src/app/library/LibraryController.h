#pragma once

#include "app/LibraryFolders.h"
#include "playlists/PlaylistEntry.h"
#include "playlists/PlaylistImport.h"
#include "store/MusicStore.h"
#include "store/Records.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace folvia {

class BackupLoop;
class Cleaner;
class LibraryStore;
class NoticeBoard;
class SongFileWriteGate;

// The library itself, living on the GUI thread: its store and folders, whether it refuses
// changes, the counts the views show, the favorites, deleting and putting back, the CSV export,
// the start-up upkeep and the backups. What it tells the user, and the library's version, it
// posts on the notice board it is given.
//
// Every observed field has a change signal. A field whose type has an equality notifies only
// when the new value differs; `undoableDelete` has no equality and notifies on every
// assignment.
//
// It reaches no other controller: what deleting and putting back mean for the selection, the
// player, the playlists, the cleanup and the phones it announces by signals, which the app's
// context connects to those made after it. The store is its own.
class LibraryController : public QObject {
    Q_OBJECT
public:
    struct UndoableDelete {
        QString summary;
        std::set<int64_t> ids;
    };

    LibraryController(NoticeBoard& notices, LibraryFolders folders);
    ~LibraryController() override;

    // Opens the library (synchronously); on failure openError() says why.
    void open();
    // The start-up's background work: the upkeep and the backups every four hours.
    void startUpkeep();
    void startBackupLoop();

    const LibraryFolders& folders() const { return folders_; }
    const MusicStore& music() const { return music_; }
    std::filesystem::path albumArtFolder() const { return folders_.support / "Artwork"; }

    // The library store; absent when the library could not be opened (see openError()).
    const std::shared_ptr<LibraryStore>& store() const { return store_; }
    bool hasStore() const { return store_ != nullptr; }
    // Whether the library refuses changes (it was found damaged and is open for reading only);
    // when it does, the alert tells the user why and how to put a kept backup back. Every action
    // that changes the library or its songs' files asks first.
    bool refuseChange();
    // The store, for an action that changes the library: none without a library, or when it
    // refuses changes (refuseChange() has then shown why).
    std::shared_ptr<LibraryStore> storeForChange();
    // Every change to songs and their files passes through it; absent when the library did
    // not open.
    const std::shared_ptr<Cleaner>& cleaner() const { return cleaner_; }
    // The one gate every job that writes into song files passes (tags, art, the cleaner's moves).
    const std::shared_ptr<SongFileWriteGate>& songFileWrites() const { return songFileWrites_; }

    // True while the app's iCloud Drive folder exists; asked anew on every read.
    bool hasICloudFolder() const;
    // The app's iCloud Drive folder, whether or not it exists.
    static std::filesystem::path iCloudFolder();
    // Where imported and healed playlist entries may point: the music folder and, when it
    // exists, the iCloud Drive folder, both in precomposed form.
    PlaylistMatcher matcher() const;

    // Which operations can run at all; the menu items and buttons that call one that can't
    // stay disabled.
    bool canDelete() const { return cleaner_ != nullptr; }
    bool canWriteTags() const { return cleaner_ != nullptr; }

    // Reads the library's counts into stats(); keeps the old value when the read fails.
    void refreshStats();
    // Reads the number of deleted songs into deletedCount().
    void refreshDeletedCount();
    // Reads the favorites into favorites(); keeps them when the read fails.
    void loadFavorites();
    // Called once the start-up's upkeep has answered; true when it changed songs.
    void upkeepFinished(bool changed);

    // Writes the whole library as CSV to `file` (off the GUI thread) and reports the result in
    // the notice or the alert. `done` runs on the GUI thread afterwards.
    void exportLibraryCSV(const std::filesystem::path& file, std::function<void()> done = {});

    // True when the list is not empty and every song is a favorite.
    bool isFavorite(const std::vector<Track>& songs) const;
    // Marks the songs as favorites or takes the mark away: at once in favorites(), then in
    // the store, whose list then replaces favorites().
    void setFavorite(const std::vector<Track>& songs, bool on);

    // Moves the songs into Deleted Songs and offers Undo.
    // The lists are taken by value: callers pass the browse selections, which these actions
    // change before they are done with the songs.
    void deleteSongs(std::vector<Track> songs);
    // Puts back the songs of the last delete that are still in Deleted Songs.
    void undoDelete();
    // Brings deleted songs back into the library.
    void putBack(std::vector<DeletedTrack> songs);
    // Deletes deleted songs for good; their files go to the Trash.
    void purge(std::vector<DeletedTrack> songs);

    // --- Observed fields -------------------------------------------------------------

    const std::optional<QString>& openError() const { return openError_; }
    const LibraryStats& stats() const { return stats_; }
    void setStats(LibraryStats value);
    const std::set<QString>& favorites() const { return favorites_; }
    void setFavorites(std::set<QString> value);
    const std::optional<UndoableDelete>& undoableDelete() const { return undoableDelete_; }
    void setUndoableDelete(std::optional<UndoableDelete> value);
    int64_t deletedCount() const { return deletedCount_; }
    void setDeletedCount(int64_t value);
    const QDateTime& lastReload() const { return lastReload_; }
    void setLastReload(QDateTime value);

signals:
    void openErrorChanged();
    void statsChanged();
    void favoritesChanged();
    void undoableDeleteChanged();
    void deletedCountChanged();
    void lastReloadChanged();

    // Songs are being deleted: whoever holds them lets go at once, before the delete runs.
    void songsGoing(const std::set<int64_t>& ids);
    // Deleted songs are being put back or deleted for good: whoever shows them lets go.
    void deletedSongsGoing(const std::vector<DeletedTrack>& songs);
    // A delete, put-back or purge has ended (whether or not it worked), right after the
    // library's version moved on.
    void deletedSongsChanged();
    // After deletedSongsChanged(): the playlists' counts read anew, then all counts are read.
    void playlistsCounted(const std::vector<PlaylistSummary>& playlists);
    void countsCaughtUp();

private:
    template <typename Read, typename Set>
    void readThenSet(const std::shared_ptr<LibraryStore>& store, const char* doing, Read read, Set set);
    // After songs were deleted, put back or purged: every dependent list and count catches up.
    void catchUpAfterDeletes();

    NoticeBoard& notices_;
    LibraryFolders folders_;
    MusicStore music_;
    QThreadPool utilityPool_;
    std::unique_ptr<BackupLoop> backupLoop_;

    std::shared_ptr<LibraryStore> store_;
    std::shared_ptr<Cleaner> cleaner_;
    std::shared_ptr<SongFileWriteGate> songFileWrites_;

    std::optional<QString> openError_;
    LibraryStats stats_;
    std::set<QString> favorites_;
    std::optional<UndoableDelete> undoableDelete_;
    int64_t deletedCount_ = 0;
    QDateTime lastReload_;
};

}
