/*
 * Brings songs in from dropped items, added folders, iCloud, the Music app, phones and the
 * quarantine. The first four hand startImport() a gather step, which runs off the GUI thread and
 * whose files become a plan. Back on the GUI thread, prepared() ends the import, runs it, or holds
 * the plan until the user confirms; finishImport() or failImport() then frees the model and closes
 * the history run. A shared ImportTask goes through all these steps, and isCurrent() tells whether
 * it is still the model's import. Songs from phones and the quarantine run in tasks of their own,
 * outside this state.
 */
#include "app/import/ImportController.h"

#include "app/NoticeBoard.h"
#include "app/Observed.h"
#include "app/library/LibraryController.h"

#include "app/playlists/PlaylistsController.h"
#include "app/Notices.h"
#include "art/ArtworkCache.h"
#include "import/FolderWalker.h"
#include "import/Importer.h"
#include "import/MusicAppLibrary.h"
#include "import/PlaylistFiles.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"

#include <QPointer>
#include <QStringList>

#include <system_error>

namespace folvia {

// One import from its start to its end. Everything a stopped import still winding down could
// touch lives here rather than on the model, so it can't close or reset a later import's.
struct ImportController::ImportTask {
    QString title;
    // Its token goes to the gather step and to the importer, so one request from cancelImport()
    // reaches either phase.
    std::stop_source stop;
    // Empty when the history run couldn't be opened and again once endHistoryRun() has taken it,
    // so a run is closed at most once.
    std::optional<int64_t> history;
    // Kept until the songs are in, because finishImport() writes them last; the ends that bring in
    // no songs clear them instead.
    std::vector<PlaylistImport> playlists;
};

// What the off-thread part of an import's start hands back to the GUI thread.
struct ImportController::Prepared {
    // Set even when the import was stopped or failed, so that the GUI thread can close the run.
    std::optional<int64_t> history;
    bool cancelled = false;
    std::optional<QString> error;      // for the user
    std::optional<QString> errorText;  // for the history: the error printed in full
    // Meaningful only when `cancelled` is false and `error` is empty; otherwise it may still be a
    // default plan.
    ImportPlan plan;
    std::optional<QString> note;
    std::vector<PlaylistImport> playlists;
};

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

// Thrown by a gather step that noticed the stop request.
struct Stopped {};

// The error printed in full: its message and, for a system error, its category and code.
QString printed(const std::exception& error)
{
    // A system error in the generic category with code 2 gets " (generic 2)" after its message.
    // std::filesystem errors derive from std::system_error, so failed file operations get this
    // too.
    QString text = QString::fromStdString(error.what());
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        text += QStringLiteral(" (") + QString::fromUtf8(system->code().category().name()) + QLatin1Char(' ')
                + QString::number(system->code().value()) + QLatin1Char(')');
    return text;
}

std::vector<ImportCandidate> candidatesOf(const std::vector<std::filesystem::path>& files, SourceKind kind)
{
    std::vector<ImportCandidate> candidates;
    candidates.reserve(files.size());
    // Fills in just the path and the source; a caller that knows more, as importDropped() does,
    // sets the rest afterwards.
    for (const auto& file : files) {
        ImportCandidate candidate;
        candidate.url = file;
        candidate.kind = kind;
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

// The noun brings its own leading space: 1 and " new song" give "1 new song", 3 gives "3 new
// songs".
QString counted(int64_t n, const QString& noun)
{
    return Notices::count(n) + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

}

ImportController::ImportController(LibraryController& library, NoticeBoard& notices, PlaylistsController& playlists) : library_(library), notices_(notices), playlists_(playlists)
{
    // Without a store there is no importer, and the null pointer is what later makes
    // startImport(), runImport() and the phone and quarantine imports stop early.
    if (library.hasStore())
        importer_ = std::make_shared<Importer>(library.store(), library.music());
}

ImportController::~ImportController() = default;

// --- Texts -------------------------------------------------------------------------------

QString ImportController::importTitle(const std::vector<std::filesystem::path>& items, const QString& plural)
{
    // One item is called by its own name, several by their number: three items with the plural "
    // items" give "3 items".
    if (items.size() == 1) {
        auto item = items.front();
        // A folder given as "…/Live/" is still called Live.
        if (!item.has_filename() && item.has_parent_path())
            item = item.parent_path();
        return QString::fromStdString(item.filename().string());
    }
    return QString::number(items.size()) + plural;
}

// The new songs come first even when there are none; the other counts appear only above zero. With
// 12 added, 3 known to the plan, 2 found during the run and 1 failed, the text is "12 new songs
// from Live · 5 already here · 1 failed — see Import History".
QString ImportController::importSummary(const QString& title, const ImportProgress& progress, int64_t alreadyKnown,
                                        const std::optional<QString>& playlists, const std::optional<QString>& note)
{
    QStringList parts;
    parts << counted(progress.added, QStringLiteral(" new song")) + QStringLiteral(" from ") + title;
    // Adds the songs the plan had already set aside to those the importer met while running.
    if (const int64_t here = alreadyKnown + progress.alreadyHad; here > 0)
        parts << Notices::count(here) + QStringLiteral(" already here");
    if (progress.leftOut > 0)
        parts << Notices::count(progress.leftOut) + QStringLiteral(" deleted, left out");
    if (progress.protectedCount > 0)
        parts << Notices::count(progress.protectedCount) + QStringLiteral(" protected by Apple's DRM, left out");
    // endHistoryRun() searches the summary for this exact " — see Import History" to replace it,
    // so the two texts must change together.
    if (progress.failed > 0)
        parts << Notices::count(progress.failed) + QStringLiteral(" failed \u2014 see Import History");
    if (playlists)
        parts << *playlists;
    QString summary = parts.join(separator);
    if (progress.cancelled)
        summary = QStringLiteral("Stopped. ") + summary;
    // The note is a sentence with its own full stop, so nothing is added after it.
    if (note)
        summary += QStringLiteral(". ") + *note;
    return summary;
}

// Gives nothing when all counts are zero, so that no empty "Skipped" reaches the summary. 3
// protected songs and 2 smart playlists give "Skipped 3 protected songs, 2 smart playlists."
std::optional<QString> ImportController::musicAppNote(int64_t protectedCount, int64_t notDownloaded, int64_t smartPlaylists,
                                                      int64_t playlistsWithNothingHere)
{
    QStringList parts;
    if (protectedCount > 0)
        parts << Notices::count(protectedCount) + QStringLiteral(" protected songs");
    if (notDownloaded > 0)
        parts << Notices::count(notDownloaded) + QStringLiteral(" not on this computer");
    if (smartPlaylists > 0)
        parts << counted(smartPlaylists, QStringLiteral(" smart playlist"));
    if (playlistsWithNothingHere > 0)
        parts << counted(playlistsWithNothingHere, QStringLiteral(" playlist")) + QStringLiteral(" with no songs on this computer");
    if (parts.isEmpty())
        return std::nullopt;
    return QStringLiteral("Skipped ") + parts.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// --- Entry points ------------------------------------------------------------------------

void ImportController::importDropped(const std::vector<std::filesystem::path>& items)
{
    // The music folder is copied into the lambda here, so the gather step doesn't touch the
    // library controller from another thread.
    startImport(importTitle(items, QStringLiteral(" items")), [items, root = library_.music().root](std::stop_token) {
        ImportBatch batch;
        std::vector<std::filesystem::path> playlistSongs;
        // The trailing slash keeps a sibling folder from matching: with the root "/Music/Lib", a
        // song in "/Music/Lib2" counts as outside.
        const std::string inside = root.string() + "/";
        for (const auto& item : items) {
            if (!PlaylistFiles::isPlaylist(item))
                continue;
            // A playlist that can't be read is passed over, and the other items are still
            // imported.
            auto read = PlaylistFiles::read(item);
            if (!read)
                continue;
            // Songs already in the music folder are the library's own; they aren't offered again.
            for (const auto& song : read->songs) {
                if (!song.string().starts_with(inside))
                    playlistSongs.push_back(song);
            }
            batch.playlists.push_back(std::move(read->playlist));
        }
        batch.candidates = candidatesOf(FolderWalker::audioFiles(items, root), SourceKind::drop);
        // Songs that only a playlist mentions are marked as such, which sets them apart from the
        // files the user dropped directly.
        for (ImportCandidate& candidate : candidatesOf(playlistSongs, SourceKind::drop)) {
            candidate.namedByPlaylist = true;
            batch.candidates.push_back(std::move(candidate));
        }
        return batch;
    });
}

void ImportController::importFolders(const std::vector<std::filesystem::path>& folders)
{
    if (!library_.hasStore())
        return;
    startImport(importTitle(folders, QStringLiteral(" folders")),
                [folders, store = library_.store(), root = library_.music().root](std::stop_token stop) {
                    // Done before the walk, so the folders stay known to rescanFolders() even if
                    // the import is stopped.
                    for (const auto& folder : folders)
                        store->addFolder(folder);
                    const auto files = FolderWalker::audioFiles(folders, root);
                    // Leaves before the folders are marked, so a stopped import doesn't count as a
                    // scan of them. startImport() catches the exception and treats it as a stop,
                    // not as an error.
                    if (stop.stop_requested())
                        throw Stopped{};
                    for (const auto& folder : folders)
                        store->markScanned(folder);
                    ImportBatch batch;
                    batch.candidates = candidatesOf(files, SourceKind::folder);
                    return batch;
                });
}

void ImportController::rescanFolders()
{
    if (!library_.hasStore())
        return;
    tasks::run(
        this,
        [store = library_.store()] {
            return attempt(lcApp(), "Couldn't read the added folders", [&] { return store->folders(); })
                .value_or(std::vector<std::filesystem::path>{});
        },
        [this](std::vector<std::filesystem::path> folders) {
            // Goes through importFolders() like a first import, so the same checks apply: nothing
            // starts if another import has begun in the meantime.
            if (folders.empty())
                notices_.setAlert(QStringLiteral("No folders have been added yet."));
            else
                importFolders(folders);
        });
}

void ImportController::importICloudFolder()
{
    // Without an iCloud folder this returns silently, with no alert and no history run.
    const auto folder = FolderWalker::iCloudFolder();
    if (!folder)
        return;
    startImport(QStringLiteral("Folvia folder in iCloud"), [folder = *folder, root = library_.music().root](std::stop_token) {
        ImportBatch batch;
        batch.candidates = candidatesOf(FolderWalker::audioFiles({folder}, root), SourceKind::iCloud);
        batch.playlists = PlaylistFiles::phoneBackups(folder);
        return batch;
    });
}

void ImportController::importMusicApp(const std::filesystem::path& libraryFile)
{
    // The artwork folder is looked up here on the GUI thread, and the lambda owns the resulting
    // store for as long as the listing needs it.
    startImport(QStringLiteral("Music app"), [libraryFile, art = AlbumArtStore{library_.albumArtFolder()}](std::stop_token) {
        auto listing = MusicAppLibrary::list(libraryFile, &art);
        ImportBatch batch;
        batch.note = musicAppNote(listing.protectedCount, listing.notDownloaded, listing.smartPlaylists,
                                  listing.playlistsWithNothingHere);
        batch.candidates = std::move(listing.candidates);
        batch.playlists = std::move(listing.playlists);
        // startImport() writes these into the history one by one, which is how the user can see
        // what the Music app import left out and why.
        batch.skipped = std::move(listing.skipped);
        return batch;
    });
}

// --- The flow ----------------------------------------------------------------------------

void ImportController::startImport(const QString& title, Gather gather)
{
    if (library_.refuseChange())
        return;
    // One import at a time. The pending plan needs its own test because the state is already idle
    // while a plan waits for the user's answer.
    if (!importer_ || !importState_.isIdle() || pendingPlan_)
        return;
    setImportState(ImportState::preparing(title));
    notices_.setLastImportSummary(std::nullopt);
    // A new task for each import is what lets a late result be told from the current one: the
    // callbacks keep their own pointer and compare it through isCurrent().
    auto task = std::make_shared<ImportTask>();
    task->title = title;
    importTask_ = task;

    tasks::run(
        this,
        [store = library_.store(), importer = importer_, gather = std::move(gather), stop = task->stop.get_token(),
         title = title.toStdString()] {
            Prepared result;
            // Without its history the import goes on unrecorded.
            result.history = attempt(lcApp(), "Couldn't start the import's history; the import goes on unrecorded",
                                     [&] { return store->beginImportRun(title); });
            try {
                ImportBatch batch = gather(stop);
                // Skipped files are recorded before the next stop check, so they stay in the
                // history of a stopped import as well. Without a history run there is nowhere to
                // record them.
                if (result.history) {
                    for (const auto& skip : batch.skipped) {
                        LibraryStore::ImportEventRecord event;
                        event.outcome = ImportEvent::Outcome::skipped;
                        event.sourcePath = skip.path;
                        event.title = skip.title;
                        event.artist = skip.artist;
                        event.album = skip.album;
                        event.detail = skip.reason;
                        // Each record is tried by itself, so one that can't be written stops
                        // neither the others nor the import.
                        attempt(lcApp(), "Couldn't record a skipped file in the import history",
                                [&] { store->logImport(event, *result.history); });
                    }
                }
                // Catches the stop for gather steps that ignore their token, before time goes into
                // planning.
                if (stop.stop_requested())
                    throw Stopped{};
                result.plan = importer->plan(batch.candidates);
                if (stop.stop_requested())
                    throw Stopped{};
                result.note = std::move(batch.note);
                result.playlists = std::move(batch.playlists);
            } catch (const Stopped&) {
                // Stopped isn't a std::exception, so without its own handler a stop would end up
                // in the last one as an "unknown error".
                result.cancelled = true;
            } catch (const std::exception& error) {
                // The alert gets the plain message, the history the longer text with category and
                // code. Errors are returned rather than thrown on, so that prepared() still
                // receives the history run it has to close.
                result.error = QString::fromStdString(error.what());
                result.errorText = printed(error);
            } catch (...) {
                result.error = result.errorText = QStringLiteral("unknown error");
            }
            return result;
        },
        [this, task](Prepared result) { prepared(task, std::move(result)); });
}

void ImportController::prepared(const std::shared_ptr<ImportTask>& task, Prepared result)
{
    // Stored before any of the exits below, since each of them closes the run through the task.
    // The model's own historyRun_ is set just for the current import, so a stopped one can't
    // replace a later one's.
    task->history = result.history;
    const bool current = isCurrent(task);
    if (current)
        setHistoryRun(result.history);

    // The token is tested again because the stop may have come after the worker's last check.
    if (result.cancelled || task->stop.stop_requested()) {
        // Stop already made the state idle; a later import may own it now.
        if (current) {
            importTask_.reset();
            setImportState(ImportState::idle());
        }
        // Runs for a stopped task that is no longer the model's, too: its history run belongs to
        // it and nobody else would close it.
        endHistoryRun(task, QStringLiteral("Stopped before any songs were read."), false);
        return;
    }
    if (result.error) {
        if (current) {
            importTask_.reset();
            setImportState(ImportState::idle());
            notices_.setAlert(QStringLiteral("Couldn't import from ") + task->title + QStringLiteral(": ") + *result.error);
        }
        endHistoryRun(task, QStringLiteral("Couldn't import: ") + *result.errorText, true);
        return;
    }

    // Moved to the task because they may have to wait through the user's confirmation and the
    // whole copy before they are written.
    task->playlists = std::move(result.playlists);
    const ImportPlan& plan = result.plan;
    switch (plan.decision()) {
    // No copying is needed, but the import still ends the usual way: playlists are written and the
    // summary comes out as, say, "0 new songs from Live · 40 already here".
    case ImportPlan::Decision::finishAtOnce: {
        finishImport(task, ImportProgress{}, plan.alreadyKnown, std::move(result.note));
        return;
    }
    case ImportPlan::Decision::notEnoughSpace: {
        // Built before the task is released and used twice, in the alert and, after "Not imported:
        // ", in the history, which doesn't count this as a failure.
        const QString text = QStringLiteral("Importing from ") + task->title + QStringLiteral(" needs ")
                             + Notices::byteCount(plan.copyBytes) + QStringLiteral(" of real copies, ") + QStringLiteral("and the disk has ")
                             + Notices::byteCount(plan.freeBytes.value_or(0)) + QStringLiteral(" free.");
        task->playlists.clear();
        importTask_.reset();
        setImportState(ImportState::idle());
        notices_.setAlert(text);
        endHistoryRun(task, QStringLiteral("Not imported: ") + text, false);
        return;
    }
    case ImportPlan::Decision::runAtOnce:
        runImport(task, plan, std::move(result.note));
        return;
    // The state goes idle while importTask_ and the open history run are kept for the answer. The
    // note is set before the plan, so whoever reacts to pendingPlanChanged() finds the note that
    // belongs to it.
    case ImportPlan::Decision::confirm:
        setImportState(ImportState::idle());
        setPendingNote(result.note);
        setPendingPlan(PendingPlan{task->title, plan});
        return;
    }
}

void ImportController::confirmPendingPlan()
{
    if (!pendingPlan_ || !importTask_)
        return;
    // Taken out before the next line, which destroys the pending plan.
    const ImportPlan plan = std::move(pendingPlan_->plan);
    setPendingPlan(std::nullopt);
    runImport(importTask_, plan, pendingNote_);
}

void ImportController::cancelPendingPlan()
{
    setPendingPlan(std::nullopt);
    setPendingNote(std::nullopt);
    // Takes the task out of the model before closing its run, so the next import can start at
    // once. It takes whatever task is there, so this is meant for the time a plan is waiting.
    if (auto task = std::exchange(importTask_, nullptr)) {
        task->playlists.clear();
        endHistoryRun(task, QStringLiteral("Not imported: the copy wasn't wanted."), false);
    }
}

// What happens depends on the phase. While preparing, the model is freed at once and prepared()
// later closes the old task's run. While running, only the request is made: the state stays until
// the importer returns, and finishImport() then reports what was taken so far.
void ImportController::cancelImport()
{
    if (importTask_)
        importTask_->stop.request_stop();
    if (importState_.asPreparing()) {
        // The stopped task still ends on its own and closes its own history run; from now on
        // the model is free for the next import.
        importTask_.reset();
        setHistoryRun(std::nullopt);
        setImportState(ImportState::idle());
    }
}

void ImportController::runImport(const std::shared_ptr<ImportTask>& task, const ImportPlan& plan, std::optional<QString> note)
{
    if (!importer_)
        return;
    // The total is known from the plan, so the first state shown is already 0 of that many songs.
    ImportProgress start;
    start.total = int64_t(plan.candidates.size());
    setImportState(ImportState::running(task->title, start));
    // Starts the clock that importProgressed() uses, so the first reload comes no sooner than two
    // seconds into the run.
    library_.setLastReload(QDateTime::currentDateTimeUtc());

    // Carries progress from the importer's thread to importProgressed(). It is shared because the
    // worker and both end callbacks use it.
    auto relay = std::make_shared<ProgressRelay>(
        this, [this, task](const ImportProgress& progress) { importProgressed(task, progress); });
    importRelay_.reset(relay);
    tasks::run(
        this,
        [importer = importer_, plan, history = task->history, relay, stop = task->stop.get_token()] {
            return importer->run(
                plan, history, [relay](const ImportProgress& progress) { relay->post(progress); }, stop);
        },
        [this, task, relay, alreadyKnown = plan.alreadyKnown, note = std::move(note)](ImportProgress progress) {
            // Cuts the relay off before the import ends, so that a report still on its way can't
            // follow the end.
            relay->detach();
            finishImport(task, progress, alreadyKnown, note);
        },
        [this, task, relay](tasks::Failure failure) {
            relay->detach();
            failImport(task, failure.reason);
        });
}

void ImportController::importProgressed(const std::shared_ptr<ImportTask>& task, const ImportProgress& progress)
{
    // A report that arrives after its import finished, or for an import that isn't the
    // model's, changes nothing.
    if (!isCurrent(task) || !importState_.asRunning())
        return;
    setImportState(ImportState::running(task->title, progress));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Reloading for every song would be costly, so it waits until more than 2000 ms have passed.
    // With reports 500, 1900 and 2100 ms after the start, only the third reloads, and the next can
    // come after 4100 ms.
    if (library_.lastReload().msecsTo(now) > 2000) {
        library_.setLastReload(now);
        notices_.bumpLibraryVersion();
        library_.refreshStats();
    }
}

void ImportController::finishImport(const std::shared_ptr<ImportTask>& task, const ImportProgress& progress,
                                    int64_t alreadyKnown, std::optional<QString> note)
{
    // Runs once the playlists are written or have failed. Until then the task stays current and
    // the state isn't idle, so no other import can start in between. Progress and note are held by
    // value because the caller's are gone by that time.
    auto end = [this, task, progress, alreadyKnown, note = std::move(note)](std::optional<QString> playlists) {
        task->playlists.clear();
        // Read before importTask_ is reset, as the task would no longer count as current
        // afterwards.
        const bool current = isCurrent(task);
        if (current) {
            importTask_.reset();
            setImportState(ImportState::idle());
        }
        const QString summary = importSummary(task->title, progress, alreadyKnown, playlists, note);
        // The notice must be set before endHistoryRun() is called, which later compares it with
        // this same summary.
        if (current)
            notices_.setLastImportSummary(summary);
        // A finished import is never marked failed: the history counts its failures.
        endHistoryRun(task, summary, false);
        songsChanged();
    };
    // Playlists that couldn't be written leave their part out of the notice; the import ends
    // all the same.
    tasks::whenFinished(playlists_.writePlaylists(task->playlists), this, end,
                        [end](const tasks::Failure&) mutable { end(std::nullopt); });
}

void ImportController::failImport(const std::shared_ptr<ImportTask>& task, const QString& reason)
{
    // The playlists are dropped unwritten here, unlike in finishImport().
    task->playlists.clear();
    if (isCurrent(task)) {
        importTask_.reset();
        setImportState(ImportState::idle());
        notices_.setAlert(QStringLiteral("Couldn't import from ") + task->title + QStringLiteral(": ") + reason);
    }
    endHistoryRun(task, QStringLiteral("Couldn't import: ") + reason, true);
    // The songs taken before the failure are in the library.
    songsChanged();
}

void ImportController::endHistoryRun(const std::shared_ptr<ImportTask>& task, const QString& summary, bool failed)
{
    if (!task->history)
        return;
    // Taking the value out makes a second call for the same task do nothing.
    const int64_t run = *std::exchange(task->history, std::nullopt);
    // The model may already show a later import's run, which must stay.
    if (historyRun_ == run)
        setHistoryRun(std::nullopt);
    tasks::run(
        this,
        [store = library_.store(), run, summary = summary.toStdString(), failed]() -> std::optional<QString> {
            if (!store)
                return std::nullopt;
            // Caught here by hand because the message is needed back on the GUI thread, where it
            // may go into the notice.
            try {
                store->finishImportRun(run, summary, failed);
                return std::nullopt;
            } catch (const std::exception& error) {
                logFailure(lcApp(), "Couldn't finish the import's history");
                return QString::fromStdString(error.what());
            }
        },
        [this, summary](std::optional<QString> error) {
            // The store keeps what it couldn't write and writes it once there is room; until then
            // the notice must not send the user to a history that lacks the failures.
            const QString pointer = QStringLiteral(" \u2014 see Import History");
            // Changes the notice only if it still shows this import's summary and that summary
            // mentions the history. "1 failed — see Import History" becomes "1 failed — Import
            // History couldn't record them yet: " and the reason.
            if (error && notices_.lastImportSummary() == summary && summary.contains(pointer)) {
                QString told = summary;
                told.replace(pointer, QStringLiteral(" \u2014 Import History couldn't record them yet: ") + *error);
                notices_.setLastImportSummary(told);
            }
            // Raised after the attempt to write, whatever came of it, so that a view which reloads
            // on it finds the finished run.
            notices_.bumpHistoryVersion();
        });
}

// --- Songs from a phone and from the quarantine --------------------------------------------

void ImportController::importFromPhone(std::vector<std::pair<std::filesystem::path, PhoneReport::Song>> items,
                                       const QString& phoneName, std::function<void(int64_t, int64_t)> progress,
                                       tasks::Completion done)
{
    if (library_.refuseChange()) {
        // Nothing may come in: the sync hears why, and the phone keeps its songs.
        done.fail(QString::fromStdString(library_.store()->readOnlyNotice()));
        return;
    }
    if (!importer_) {
        done.succeed();
        return;
    }
    std::vector<ImportCandidate> candidates;
    for (const auto& [file, song] : items) {
        ImportCandidate candidate;
        candidate.url = file;
        candidate.kind = SourceKind::phone;
        candidates.push_back(std::move(candidate));
    }
    QPointer<ImportController> self(this);
    // The importer calls this on its worker thread, so the caller's progress function is queued to
    // the GUI thread. Inside, `done` is the number of songs processed and not the completion of
    // the same name.
    auto report = [self, progress](const ImportProgress& p) {
        if (!progress)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, progress, done = p.processed, total = p.total] {
                if (self)
                    progress(done, total);
            },
            Qt::QueuedConnection);
    };
    // Carries the result back to the GUI thread: when `failure` is empty, `progress` is set. A
    // failure in the worker is reported this way and not thrown, because the GUI side also needs
    // to know how far it got.
    struct Outcome {
        std::optional<int64_t> run;
        std::optional<ImportProgress> progress;
        int64_t alreadyKnown = 0;
        bool tookFiles = false;          // the importer began taking them
        std::optional<QString> failure;  // why they couldn't be taken
    };
    tasks::run(
        this,
        [importer = importer_, store = library_.store(), candidates, report,
         title = "Songs from " + phoneName.toStdString()] {
            Outcome outcome;
            if (store)
                outcome.run = attempt(lcApp(), "Opening an Import History run", [&] { return store->beginImportRun(title); });
            try {
                const ImportPlan plan = importer->plan(candidates);
                outcome.alreadyKnown = plan.alreadyKnown;
                // Set between planning and running: a failure in plan() leaves it false, as no
                // file was touched, while one in run() may come after some songs were taken.
                outcome.tookFiles = true;
                outcome.progress = importer->run(plan, outcome.run, report);
            } catch (...) {
                logFailure(lcApp(), "Couldn't import the songs from a phone");
                outcome.failure = reasonOf();
                // A failed run is closed right here. A successful one stays open until the GUI
                // thread has put its summary together.
                if (store && outcome.run)
                    attempt(lcApp(), "Closing an Import History run", [&] {
                        store->finishImportRun(*outcome.run, "Couldn't import: " + outcome.failure->toStdString(), true);
                    });
            }
            return outcome;
        },
        [this, phoneName, done](Outcome outcome) {
            if (outcome.failure) {
                // Songs taken before the failure are in the library, so the views are refreshed
                // even though the sync is told that it failed.
                if (outcome.tookFiles)
                    songsCameIn();
                done.fail(*outcome.failure);
                return;
            }
            const QString summary = importSummary(phoneName, *outcome.progress, outcome.alreadyKnown, std::nullopt, std::nullopt);
            notices_.setLastImportSummary(summary);
            // Called before the playlists are matched, so the new songs show without waiting for
            // that step.
            songsCameIn();
            // The songs are in: matching the playlists to them is the last of it, and done
            // however that goes.
            tasks::run(
                this,
                [store = library_.store(), matcher = library_.matcher(), run = outcome.run, summary = summary.toStdString()] {
                    if (run)
                        attempt(lcApp(), "Closing an Import History run",
                                [&] { store->finishImportRun(*run, summary, false); });
                    attempt(lcApp(), "Matching playlist entries after songs came from a phone",
                            [&] { healPlaylists(*store, matcher); });
                },
                [done] { done.succeed(); }, [done](const tasks::Failure&) { done.succeed(); });
        },
        [done](const tasks::Failure& failure) { done.fail(failure.reason); });
}

void ImportController::importQuarantined(std::vector<QuarantinedSong> songs)
{
    if (library_.refuseChange())
        return;
    // Keeps out of the way of an import in progress and of a plan still waiting for its answer.
    if (!importer_ || !library_.hasStore() || !importState_.isIdle() || pendingPlan_)
        return;
    tasks::run(
        this,
        [importer = importer_, songs = std::move(songs)] { return Quarantine::importSongs(*importer, songs); },
        [this](Quarantine::ImportResult result) {
            // Without a summary the previous notice stays as it is.
            if (result.summary)
                notices_.setLastImportSummary(QString::fromStdString(*result.summary));
            songsCameIn();
        });
}

// For songs that came in outside startImport(): it raises the history version itself, which
// endHistoryRun() does for the others, and it doesn't emit importEnded().
void ImportController::songsCameIn()
{
    notices_.bumpHistoryVersion();
    // Comes before the library version is raised, so that views reloading on it look again for
    // artwork that wasn't found earlier.
    ArtworkCache::shared().forgetMisses();
    notices_.bumpLibraryVersion();
    library_.refreshStats();
}

// Called at the end of finishImport() and failImport(). importEnded() goes out last, when the
// version is raised and the statistics refresh has been asked for.
void ImportController::songsChanged()
{
    ArtworkCache::shared().forgetMisses();
    notices_.bumpLibraryVersion();
    library_.refreshStats();
    emit importEnded();
}

// --- Observed fields -----------------------------------------------------------------------

void ImportController::setImportState(ImportState value)
{
    // The signal goes out only if assign() reports a change, so setting idle twice notifies once.
    if (observed::assign(importState_, std::move(value)))
        emit importStateChanged();
}

// Emits on every call without comparing, so cancelPendingPlan() notifies even when no plan was
// waiting.
void ImportController::setPendingPlan(std::optional<PendingPlan> value)
{
    pendingPlan_ = std::move(value);
    emit pendingPlanChanged();
}

void ImportController::setHistoryRun(std::optional<int64_t> value)
{
    if (observed::assign(historyRun_, value))
        emit historyRunChanged();
}

void ImportController::setPendingNote(std::optional<QString> value)
{
    if (observed::assign(pendingNote_, std::move(value)))
        emit pendingNoteChanged();
}

}
