#pragma once

#include "app/cleanup/CleanupController.h"
#include "app/import/ImportController.h"
#include "app/PartyToast.h"
#include "app/SectionMemory.h"
#include "app/SidebarItem.h"
#include "import/Quarantine.h"
#include "art/AlbumArtState.h"
#include "art/ArtFinder.h"
#include "store/SongDrag.h"
#include "playlists/PlaylistEntry.h"
#include "playlists/PlaylistImport.h"
#include "store/MusicStore.h"
#include "store/PhoneReport.h"
#include "store/Records.h"
#include "tagedit/TagCompletions.h"
#include "tagedit/TagEdit.h"
#include "tagedit/TagWritePlan.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace folvia {

class BackupLoop;
class Cleaner;
class SongFileWriteGate;
class LibraryStore;
class Player;
class Importer;
class SharingController;
class PhonesController;
class PlaylistsController;
class ArtController;
class TagEditController;
class BrowseController;
namespace platform {
class AudioOutput;
class MprisService;
}

// The one model of the application, living on the GUI thread. It creates and owns every
// service, and holds the state several views share: the library's counts, the one-line
// notice, the alert, the progress of each long piece of work and the version counters that
// make views reload. What is being browsed (the selection, the search text) is in its
// BrowseController. Views read its fields and call its actions; they never create services.
//
// Every observed field has a change signal. A field whose type has an equality notifies
// only when the new value differs; the progress pairs, plans and `undoableDelete` have no
// equality and notify on every assignment; counters bumped in place always notify.
class LibraryModel : public QObject {
    Q_OBJECT
public:
    // The folders the model works in; the app passes the standard ones, tests temporary ones.
    struct Folders {
        std::filesystem::path support;  // the library database, backups, artwork, remembered playback
        std::filesystem::path music;    // the app's own copies of the songs
        static Folders standard();
    };

    struct UndoableDelete {
        QString summary;
        std::set<int64_t> ids;
    };

    // How the player sounds and whether the desktop sees it; the app takes the defaults, tests
    // give a null output and keep off the session bus.
    struct PlaybackSetup {
        // Makes the player's sound output; the system's output when empty.
        std::function<std::unique_ptr<platform::AudioOutput>()> makeOutput;
        // Publishes the player as an MPRIS media player on the session bus, when there is one.
        bool publishOnSessionBus = true;
        // Where the published cover of the current song is written; the user's cache folder
        // when empty.
        std::filesystem::path coverFolder;
    };

    // Runs the whole start-up: opens the library (synchronously) and starts the start-up and
    // periodic background tasks.
    explicit LibraryModel(Folders folders, QObject* parent = nullptr);
    LibraryModel(Folders folders, PlaybackSetup playback, QObject* parent = nullptr);
    ~LibraryModel() override;

    const Folders& folders() const { return folders_; }
    const MusicStore& music() const { return music_; }
    std::filesystem::path albumArtFolder() const { return folders_.support / "Artwork"; }

    // Services. The player always exists; the others only when the library opened.
    // The library store; absent when the library could not be opened (see openError()).
    const std::shared_ptr<LibraryStore>& store() const { return store_; }
    bool hasStore() const { return store_ != nullptr; }
    // Whether the library refuses changes (it was found damaged and is open for reading only);
    // when it does, the alert tells the user why and how to put a kept backup back. Every action
    // that changes the library or its songs' files asks first.
    bool refuseChange();
    Player* player() const { return player_.get(); }
    // Every change to songs and their files passes through it; absent when the library did
    // not open.
    const std::shared_ptr<Cleaner>& cleaner() const { return cleaner_; }
    // Network sharing, Sonos and the media server.
    SharingController& sharingController() const { return *sharingController_; }
    // The phone link, phone sync, the manifests and the quarantine's deletes.
    PhonesController& phonesController() const { return *phonesController_; }
    // The one gate every job that writes into song files passes (tags, art, the cleaner's moves).
    const std::shared_ptr<SongFileWriteGate>& songFileWrites() const { return songFileWrites_; }
    SectionMemory* memory() const { return memory_; }

    // The controllers of the subsystems, made at start and living as long as the model.
    PlaylistsController& playlistsController() const { return *playlistsController_; }
    ArtController& artController() const { return *artController_; }
    TagEditController& tagEditController() const { return *tagEditController_; }
    ImportController& importController() const { return *importController_; }
    CleanupController& cleanupController() const { return *cleanupController_; }
    BrowseController& browseController() const { return *browseController_; }

    // True while the app's iCloud Drive folder exists; asked anew on every read.
    bool hasICloudFolder() const;
    // The app's iCloud Drive folder, whether or not it exists.
    static std::filesystem::path iCloudFolder();
    // Where imported and healed playlist entries may point: the music folder and, when it
    // exists, the iCloud Drive folder, both in precomposed form.
    PlaylistMatcher matcher() const;

    // Which operations can run at all. An operation whose service is not part of the app
    // answers false, and the menu items and buttons that call it stay disabled.
    bool canImport() const { return importer_ != nullptr; }
    // Brings songs in (the import controller's service); absent when the library didn't open.
    const std::shared_ptr<Importer>& importer() const { return importer_; }
    bool canDelete() const { return cleaner_ != nullptr; }
    bool canMakePlaylists() const { return true; }
    bool canWriteTags() const { return cleaner_ != nullptr; }
    bool canChangeArt() const { return artFinder_ != nullptr; }
    // Finds, reads and writes album art; absent when the library did not open.
    const std::shared_ptr<ArtFinder>& artFinder() const { return artFinder_; }
    bool canExportCSV() const { return true; }

    // --- Start-up work that other parts call again later ------------------------------

    // Reads the library's counts into stats(); keeps the old value when the read fails.
    void refreshStats();
    // Reads the number of deleted songs into deletedCount().
    void refreshDeletedCount();
    // Reads the favorites into favorites(); keeps them when the read fails.
    void loadFavorites();

    // Called once the start-up's upkeep has answered; true when it changed songs.
    void upkeepFinished(bool changed);

    // --- Export ----------------------------------------------------------------------------

    // Writes the whole library as CSV to `file` (off the GUI thread) and reports the result in
    // the notice or the alert. `done` runs on the GUI thread afterwards.
    void exportLibraryCSV(const std::filesystem::path& file, std::function<void()> done = {});

    // --- Playback (defined in app/LibraryModelPlayback.cpp) ----------------------------
    // The player is made before the library opens and lives as long as the model. With a
    // library, the remembered queue and place come back at start and are written at quit.

    // The MPRIS publication of the player; absent without a session bus or when its name
    // could not be claimed.
    platform::MprisService* mpris() const { return mpris_.get(); }

    // The songs of an album in the store's order (empty without a store or on failure),
    // handed to `done` on the GUI thread.
    void tracks(const AlbumSummary& album, std::function<void(std::vector<Track>)> done);
    // Plays an album from its first song, or shuffled.
    void play(const AlbumSummary& album, bool shuffled);
    // Queues an album right after the current song, or at the end.
    void queue(const AlbumSummary& album, bool next);
    // Plays the songs with these IDs from the one with ID `from`; while a party runs that song
    // joins the party queue instead (right after the current song when Alt is held).
    void play(const std::vector<int64_t>& songIDs, int64_t from);
    // Adds songs to the party queue and tells where they landed in the party notice.
    void queueForParty(const std::vector<Track>& songs, bool next);

    // The toolbar's party button: starts a party, shows its queue, or asks whether it is over.
    void partyButton();
    // The Controls menu's party item: starts a party, or asks whether it is over.
    void partyCommand();
    // Ends the running party as ended by the host (the answer "Yes" to "Is the party over?").
    void endPartyByHost();
    // The Party Queue panel reports whether it is on screen; the party button asks it.
    bool partyPanelVisible() const { return partyPanelVisible_; }
    void setPartyPanelVisible(bool visible) { partyPanelVisible_ = visible; }
    // Asks the window to show the Party Queue panel (partyPanelRequested).
    void showPartyPanel() { emit partyPanelRequested(); }

    // --- Song actions ------------------------------------------------------------------

    // True when the list is not empty and every song is a favorite.
    bool isFavorite(const std::vector<Track>& songs) const;
    // Marks the songs as favorites or takes the mark away: at once in favorites(), then in
    // the store, whose list then replaces favorites().
    void setFavorite(const std::vector<Track>& songs, bool on);

    // --- Deleting and putting back -----------------------------------------------------

    // Moves the songs into Deleted Songs and offers Undo. ("delete" in the model's own words.)
    // The lists are taken by value: callers pass the model's own selections, which these
    // actions change before they are done with the songs.
    void deleteSongs(std::vector<Track> songs);
    // Puts back the songs of the last delete that are still in Deleted Songs.
    void undoDelete();
    // Brings deleted songs back into the library.
    void putBack(std::vector<DeletedTrack> songs);
    // Deletes deleted songs for good; their files go to the Trash.
    void purge(std::vector<DeletedTrack> songs);

    // --- Observed fields -------------------------------------------------------------

    const std::optional<QString>& openError() const { return openError_; }
    int64_t libraryVersion() const { return libraryVersion_; }
    void bumpLibraryVersion();
    int64_t historyVersion() const { return historyVersion_; }
    void bumpHistoryVersion();
    const LibraryStats& stats() const { return stats_; }
    void setStats(LibraryStats value);

    const std::set<QString>& favorites() const { return favorites_; }
    void setFavorites(std::set<QString> value);
    bool showingNowPlaying() const { return showingNowPlaying_; }
    void setShowingNowPlaying(bool value);
    const std::optional<PartyToast>& partyToast() const { return partyToast_; }
    void setPartyToast(std::optional<PartyToast> value);
    bool confirmingPartyEnd() const { return confirmingPartyEnd_; }
    void setConfirmingPartyEnd(bool value);
    const std::optional<QString>& lastImportSummary() const { return lastImportSummary_; }
    void setLastImportSummary(std::optional<QString> value);
    const std::optional<UndoableDelete>& undoableDelete() const { return undoableDelete_; }
    void setUndoableDelete(std::optional<UndoableDelete> value);
    int64_t deletedCount() const { return deletedCount_; }
    void setDeletedCount(int64_t value);
    const std::optional<QString>& alert() const { return alert_; }
    void setAlert(std::optional<QString> value);
    const QDateTime& lastReload() const { return lastReload_; }
    void setLastReload(QDateTime value);

signals:
    // The Party Queue panel should be shown and brought forward.
    void partyPanelRequested();
    void openErrorChanged();
    void libraryVersionChanged();
    void historyVersionChanged();
    void statsChanged();
    void favoritesChanged();
    void showingNowPlayingChanged();
    void partyToastChanged();
    void confirmingPartyEndChanged();
    void lastImportSummaryChanged();
    void undoableDeleteChanged();
    void deletedCountChanged();
    void alertChanged();
    void lastReloadChanged();

private:
    std::shared_ptr<ArtFinder> artFinder_;

    SharingController* sharingController_ = nullptr;
    PhonesController* phonesController_ = nullptr;

    // Playback (app/LibraryModelPlayback.cpp).
    void makePlayer();
    void wirePlayer();
    QString whereabouts(const Track& song) const;
    PlaybackSetup playbackSetup_;
    std::shared_ptr<platform::MprisService> mpris_;
    bool partyPanelVisible_ = false;

    void start();
    void openLibrary();
    void startUpkeep();
    void startBackupLoop();
    // After songs were deleted, put back or purged: every dependent list and count catches up.
    void deletedSongsChanged();

    Folders folders_;
    MusicStore music_;
    QThreadPool utilityPool_;
    std::unique_ptr<BackupLoop> backupLoop_;

    std::shared_ptr<LibraryStore> store_;
    std::shared_ptr<Player> player_;
    std::shared_ptr<Importer> importer_;
    std::shared_ptr<Cleaner> cleaner_;
    std::shared_ptr<SongFileWriteGate> songFileWrites_;

    std::optional<QString> openError_;
    int64_t libraryVersion_ = 0;
    int64_t historyVersion_ = 0;
    SectionMemory* memory_;
    LibraryStats stats_;
    std::set<QString> favorites_;
    bool showingNowPlaying_ = false;
    std::optional<PartyToast> partyToast_;
    bool confirmingPartyEnd_ = false;
    std::optional<QString> lastImportSummary_;
    std::optional<UndoableDelete> undoableDelete_;
    int64_t deletedCount_ = 0;
    std::optional<QString> alert_;
    QDateTime lastReload_;

    // Declared last so that they go first, while the state they reach is still there.
    std::unique_ptr<BrowseController> browseController_;
    std::unique_ptr<PlaylistsController> playlistsController_;
    std::unique_ptr<ArtController> artController_;
    std::unique_ptr<TagEditController> tagEditController_;
    std::unique_ptr<ImportController> importController_;
    std::unique_ptr<CleanupController> cleanupController_;
};

}
