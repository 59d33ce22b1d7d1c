#pragma once

#include "app/ImportState.h"
#include "import/Quarantine.h"
#include "platform/Tasks.h"
#include "playlists/PlaylistImport.h"
#include "store/PhoneReport.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace folvia {

class Importer;
class LibraryController;
class NoticeBoard;
class PlaylistsController;

// Bringing songs into the library, living on the GUI thread. One import at a time: it
// gathers and plans off the GUI thread, waits for the user's confirmation when the files need
// real copies, runs in the importer with its progress in importState(), and ends with the
// notice in the notice board's lastImportSummary(). Each import keeps its own history run and stop
// flag, so one that was stopped and is still winding down never touches the state, the
// history run or the playlists of the import started after it.
//
// The importer is its own; the store is the library controller's and the notice the notice
// board's, both handed to it. When an import ends it says so (importEnded()) for the phones,
// which are made after it.
class ImportController : public QObject {
    Q_OBJECT
public:
    struct PendingPlan {
        QString title;
        ImportPlan plan;
    };

    // What a gather step hands to the import.
    struct ImportBatch {
        std::vector<ImportCandidate> candidates;
        std::optional<QString> note;            // appended to the summary
        std::vector<PlaylistImport> playlists;  // imported when the import finishes
        std::vector<ImportSkip> skipped;        // logged as skipped events
    };
    // Runs off the GUI thread; may throw. It should give up early once `stop` is requested.
    using Gather = std::function<ImportBatch(std::stop_token stop)>;

    // Made once the library has opened: the importer exists only with a library.
    ImportController(LibraryController& library, NoticeBoard& notices, PlaylistsController& playlists);
    ~ImportController() override;

    bool canImport() const { return importer_ != nullptr; }
    // Brings songs in; absent when the library didn't open.
    const std::shared_ptr<Importer>& importer() const { return importer_; }

    // Files and folders dropped on the window, or playlist files chosen to import.
    void importDropped(const std::vector<std::filesystem::path>& items);
    // Folders to add (remembered for rescans) and import.
    void importFolders(const std::vector<std::filesystem::path>& folders);
    // Imports the remembered folders again; an alert when there are none.
    void rescanFolders();
    // The app's iCloud Drive folder with the phones' playlist backups; nothing when absent.
    void importICloudFolder();
    // The Music app's library as its exported library file describes it.
    void importMusicApp(const std::filesystem::path& libraryFile);
    // Imports songs brought in from a phone during a sync, at once (no space check or
    // confirmation), into a history run "Songs from <phone>"; ends with the notice. `progress`
    // (done, total) runs on the GUI thread. `done` is answered once the files are no longer
    // needed, on every path: with the reason when the songs couldn't be taken (the library
    // refuses changes, planning or the run failed), so the sync that waits can end with it.
    void importFromPhone(std::vector<std::pair<std::filesystem::path, PhoneReport::Song>> items,
                         const QString& phoneName, std::function<void(int64_t, int64_t)> progress,
                         tasks::Completion done = {});
    // Imports quarantined songs as one import titled "Quarantine"; nothing while an import
    // prepares, runs or waits for confirmation.
    void importQuarantined(std::vector<QuarantinedSong> songs);

    // Cancels the running import; one that is still preparing becomes idle at once.
    void cancelImport();
    // Takes the waiting plan and runs it.
    void confirmPendingPlan();
    // Drops the waiting plan with its note and playlists.
    void cancelPendingPlan();

    // The notice of a finished import: "3 new songs from Live · 2 already here · …".
    static QString importSummary(const QString& title, const ImportProgress& progress, int64_t alreadyKnown,
                                 const std::optional<QString>& playlists, const std::optional<QString>& note);
    // "Skipped 1 protected songs, 2 smart playlists."; none when nothing was skipped.
    static std::optional<QString> musicAppNote(int64_t protectedCount, int64_t notDownloaded, int64_t smartPlaylists,
                                               int64_t playlistsWithNothingHere);
    // The single item's file name, else the count and `plural` (" items", " folders").
    static QString importTitle(const std::vector<std::filesystem::path>& items, const QString& plural);

    // --- Observed fields ---------------------------------------------------------------
    // importState() notifies only when it changes; pendingPlan() has no equality and
    // notifies on every assignment.

    const ImportState& importState() const { return importState_; }
    void setImportState(ImportState value);
    const std::optional<PendingPlan>& pendingPlan() const { return pendingPlan_; }
    void setPendingPlan(std::optional<PendingPlan> value);
    std::optional<int64_t> historyRun() const { return historyRun_; }
    void setHistoryRun(std::optional<int64_t> value);
    const std::optional<QString>& pendingNote() const { return pendingNote_; }
    void setPendingNote(std::optional<QString> value);

signals:
    void importStateChanged();
    void pendingPlanChanged();
    void historyRunChanged();
    void pendingNoteChanged();
    // An import ended, finished or failed, and the counts are being read anew: connected
    // phones report again against the changed library.
    void importEnded();

private:
    struct ImportTask;
    struct Prepared;
    void startImport(const QString& title, Gather gather);
    void prepared(const std::shared_ptr<ImportTask>& task, Prepared result);
    void runImport(const std::shared_ptr<ImportTask>& task, const ImportPlan& plan, std::optional<QString> note);
    void importProgressed(const std::shared_ptr<ImportTask>& task, const ImportProgress& progress);
    void finishImport(const std::shared_ptr<ImportTask>& task, const ImportProgress& progress, int64_t alreadyKnown,
                      std::optional<QString> note);
    // A run that ended without its result: the import ends with the alert, and the history
    // run with the reason, marked failed.
    void failImport(const std::shared_ptr<ImportTask>& task, const QString& reason);
    void endHistoryRun(const std::shared_ptr<ImportTask>& task, const QString& summary, bool failed);
    // After songs came in by any way: the history, the art misses, the lists and the counts
    // catch up.
    void songsCameIn();
    // At the end of an import, whose history run told the history: the art misses, the lists,
    // the counts and the connected phones catch up.
    void songsChanged();
    bool isCurrent(const std::shared_ptr<ImportTask>& task) const { return task && task == importTask_; }

    LibraryController& library_;
    NoticeBoard& notices_;
    PlaylistsController& playlists_;
    std::shared_ptr<Importer> importer_;
    ImportState importState_;
    std::optional<PendingPlan> pendingPlan_;
    std::optional<int64_t> historyRun_;
    std::optional<QString> pendingNote_;
    std::shared_ptr<ImportTask> importTask_;
    RelayHolder importRelay_;
};

}
