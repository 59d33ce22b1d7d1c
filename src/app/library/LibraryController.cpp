/*
 * Holds the opened library and runs slow work on it off the GUI thread, handing each result back
 * to the GUI thread, where the fields are set and the signals sent. open() must come first, since
 * it makes the store and then the cleaner; until then most actions end early. A change first
 * passes refuseChange(), then runs in a task that holds its own shared pointers, and ends with a
 * notice or an alert. Deleting, putting back and purging share the song file gate and all finish
 * in catchUpAfterDeletes(), which reads the counts anew.
 */
#include "app/library/LibraryController.h"

#include "app/BackupLoop.h"
#include "app/NoticeBoard.h"
#include "app/Notices.h"
#include "app/Observed.h"
#include "app/Upkeep.h"
#include "audiofiles/SongFileWriteGate.h"
#include "cleanup/Cleaner.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"

#include <QDir>

#include <algorithm>

namespace folvia {

namespace {

// Relative to the home folder and without a leading slash: joining an absolute path with operator/
// would drop the home folder in front of it.
const char* const iCloudRelative = "Library/Mobile Documents/iCloud~com~Zanth~Folvia/Documents";

// The audio IDs of the library's favorites, as the views compare them.
std::set<QString> favoritesOf(LibraryStore& store)
{
    std::set<QString> favorites;
    for (const auto& id : store.favoriteAudioIDs())
        favorites.insert(QString::fromStdString(id));
    return favorites;
}

// Gives a path in composed Unicode form, so that two spellings of one name compare equal as bytes:
// "e" followed by a combining acute accent (3 bytes in UTF-8) becomes "é" (2 bytes).
std::string nfc(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string()).normalized(QString::NormalizationForm_C).toStdString();
}

}

// Reads one value off the GUI thread and hands it to `set` on the GUI thread; a failed read is
// logged and the old value stays. Nothing without a store.
template <typename Read, typename Set>
void LibraryController::readThenSet(const std::shared_ptr<LibraryStore>& store, const char* doing, Read read, Set set)
{
    if (!store)
        return;
    // The task holds its own reference to the store. `doing` is kept as a bare pointer, so callers
    // must pass a string literal or other text that outlives the task.
    tasks::run(
        this, [store, doing, read] { return attempt(lcApp(), doing, [&] { return read(*store); }); },
        [set](auto value) {
            if (value)
                set(std::move(*value));
        });
}

// music_ is filled from folders_, not from the parameter, which has been moved from by then; this
// needs folders_ declared before music_, as members are initialised in declaration order. The last
// reload starts in year 1, a valid time earlier than any real reload.
LibraryController::LibraryController(NoticeBoard& notices, LibraryFolders folders)
    : notices_(notices), folders_(std::move(folders)), music_{folders_.music},
      songFileWrites_(std::make_shared<SongFileWriteGate>()), lastReload_(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)
{
    // The upkeep runs at utility priority beside the GUI thread's start-up work.
    utilityPool_.setThreadPriority(QThread::LowPriority);
    // One thread, so upkeep runs started close together follow one another instead of overlapping.
    utilityPool_.setMaxThreadCount(1);
}

void LibraryController::loadFavorites()
{
    readThenSet(
        store_, "Couldn't read the favorites", [](LibraryStore& store) { return favoritesOf(store); },
        [this](std::set<QString> favorites) { setFavorites(std::move(favorites)); });
}

void LibraryController::startUpkeep()
{
    // The matcher is built here, on the GUI thread, and copied into the task. Upkeep gets a raw
    // store pointer, which the captured shared pointer keeps alive for the whole run.
    tasks::run(
        &utilityPool_, this,
        [store = store_, music = music_, matcher = matcher()] { return Upkeep::run(store.get(), music, matcher); },
        [this](bool changed) { upkeepFinished(changed); });
}

// The result tells whether the upkeep changed something; without a change the version stays, and
// whatever follows it has no reason to read again.
void LibraryController::upkeepFinished(bool changed)
{
    if (changed)
        notices_.bumpLibraryVersion();
}

void LibraryController::startBackupLoop()
{
    // Backs up at start-up and every four hours for as long as the model lives; a damaged
    // library is told of instead.
    backupLoop_ = std::make_unique<BackupLoop>(store_, std::chrono::hours(4), [this, store = store_](std::string damage) {
        // This callback runs on the backup thread, so it only builds the texts here and leaves the
        // alert to the controller's own thread. The captured store stays valid however long the
        // loop runs.
        const QString text = QString::fromStdString(damage);
        const QString notice = QString::fromStdString(store->readOnlyNotice());
        QMetaObject::invokeMethod(this, [this, notice, text] { notices_.setAlert(notice + QStringLiteral(" SQLite reports: ") + text); });
    });
}

void LibraryController::open()
{
    try {
        store_ = std::make_shared<LibraryStore>(folders_.support);
        // The cleaner works on the store by reference, so it is made second and exists only when
        // the store does. The actions that move or remove song files therefore test cleaner_.
        cleaner_ = std::make_shared<Cleaner>(*store_, music_, albumArtFolder());
        // A library file the user may not write opens for reading only: said at once, not at
        // the first change.
        if (store_->readOnly())
            notices_.setAlert(QString::fromStdString(store_->readOnlyNotice()));
    } catch (const LibraryStore::OpenError& error) {
        // The library file is left as it is; the user is told at once which file and which
        // backups, not only when looking at a page.
        logFailure(lcApp(), "Couldn't open the library");
        openError_ = QString::fromStdString(error.what());
        notices_.setAlert(openError_);
    } catch (const std::exception& error) {
        logFailure(lcApp(), "Couldn't open the library");
        // Other failures are kept in openError_ and logged, but raise no alert here.
        openError_ = QString::fromStdString(error.what());
    }
}

// True means the change must not go on and the user has been told why. False doesn't promise a
// store: with none open it is also false and silent, so callers still test store_ or cleaner_
// themselves.
bool LibraryController::refuseChange()
{
    if (!store_ || !store_->readOnly())
        return false;
    notices_.setAlert(QString::fromStdString(store_->readOnlyNotice()));
    return true;
}

// Null has two causes: a read-only library, which has raised its alert, and a library that isn't
// open, which raises none here.
std::shared_ptr<LibraryStore> LibraryController::storeForChange()
{
    if (refuseChange())
        return nullptr;
    return store_;
}

void LibraryController::refreshStats()
{
    readThenSet(
        store_, "Couldn't read the library's statistics", [](LibraryStore& store) { return store.stats(); },
        [this](LibraryStats stats) { setStats(stats); });
}

void LibraryController::refreshDeletedCount()
{
    readThenSet(
        store_, "Couldn't count the deleted songs", [](LibraryStore& store) { return store.deletedCount(); },
        [this](int64_t count) { setDeletedCount(count); });
}

void LibraryController::exportLibraryCSV(const std::filesystem::path& file, std::function<void()> done)
{
    if (!store_) {
        // Nothing to export, and nothing to say: the window already tells that the library
        // couldn't be opened. Whoever waits hears the end all the same.
        if (done)
            done();
        return;
    }
    // `songs` decides between success and failure, not its number: an export of 0 songs still
    // holds a value and gets the notice, while `error` is read only when `songs` is absent.
    struct Outcome {
        std::optional<int64_t> songs;
        QString error;
    };
    tasks::run(
        this,
        [store = store_, file]() -> Outcome {
            try {
                const auto csv = store->libraryCSV();
                LibraryStore::writeCSVFile(file, csv.text);
                return {csv.songs, {}};
            } catch (const std::exception& error) {
                return {std::nullopt, QString::fromStdString(error.what())};
            }
        },
        [this, file, done = std::move(done)](Outcome outcome) {
            if (outcome.songs)
                notices_.setLastImportSummary(Notices::exported(*outcome.songs, QString::fromStdString(file.filename().string())));
            else
                notices_.setAlert(QStringLiteral("Couldn't export the library: ") + outcome.error);
            // Called after the notice or alert is set, on success and failure alike, so whoever
            // waits already finds the outcome there.
            if (done)
                done();
        });
}

void LibraryController::setFavorite(const std::vector<Track>& songs, bool on)
{
    if (refuseChange())
        return;
    std::vector<std::string> ids;
    for (const auto& song : songs)
        ids.push_back(song.audioID);
    // The new marks show at once, before the store has them. With favorites {B}, marking A and B
    // gives {A, B}; marking B again changes nothing, as this is a set.
    auto next = favorites_;
    for (const auto& id : ids) {
        if (on)
            next.insert(QString::fromStdString(id));
        else
            next.erase(QString::fromStdString(id));
    }
    // A change made in place always notifies.
    favorites_ = std::move(next);
    emit favoritesChanged();
    if (!store_)
        return;
    tasks::run(
        this,
        [store = store_, ids, on] {
            // A failed write is logged and the read below still runs. If storing A failed, the
            // store still answers {B} and the view goes back to it; if the read fails too, the
            // marks set above stay.
            attempt(lcApp(), "Couldn't store the favorites",
                    [&] { store->setFavorite(ids, on, std::chrono::system_clock::now()); });
            return attempt(lcApp(), "Couldn't read the favorites", [&] { return favoritesOf(*store); });
        },
        [this](std::optional<std::set<QString>> stored) {
            if (stored)
                setFavorites(std::move(*stored));
        });
}

namespace {

// The count of songs an action handled, or its failure's description, for the notice or the alert.
struct Handled {
    int64_t count = 0;
    std::optional<QString> error;
};

// Turns an exception from the action into a text inside the task, so the GUI side can choose
// between notice and alert. The count is 0 on failure, even if some songs were handled before it.
template <typename Action>
Handled countHandled(Action action)
{
    try {
        return {action(), std::nullopt};
    } catch (const std::exception& error) {
        return {0, QString::fromStdString(error.what())};
    }
}

}

void LibraryController::deleteSongs(std::vector<Track> songs)
{
    if (refuseChange())
        return;
    if (!cleaner_ || songs.empty())
        return;
    std::set<int64_t> ids;
    for (const auto& song : songs)
        ids.insert(song.id);
    // The selection and the player let go of them at once; a song that is playing plays on.
    emit songsGoing(ids);
    // Taken before the task starts and safe only because an empty list has returned above; front()
    // on an empty vector is undefined.
    const QString firstTitle = QString::fromStdString(songs.front().title);
    tasks::run(
        this,
        [cleaner = cleaner_, store = store_, gate = songFileWrites_, songs] {
            // Entered on the worker, so waiting here would not hold up the GUI thread, and kept in
            // a named variable so that it lasts until the deletion has returned.
            auto inside = gate->enter("deleting songs");
            return countHandled([&] { return int64_t(cleaner->deleteTracks(songs)); });
        },
        [this, ids, firstTitle](Handled handled) {
            if (handled.error) {
                notices_.setAlert(QStringLiteral("Couldn't delete: ") + *handled.error);
            } else {
                const QString notice = Notices::deleted(handled.count, firstTitle);
                notices_.setLastImportSummary(notice);
                // Keeps the ids asked for, which may be more than were deleted; undoDelete() sorts
                // that out. There is one offer at a time: a new successful deletion replaces it, a
                // failed one leaves the earlier offer in place.
                setUndoableDelete(UndoableDelete{notice, ids});
            }
            catchUpAfterDeletes();
        });
}

void LibraryController::undoDelete()
{
    if (refuseChange())
        return;
    if (!undoableDelete_)
        return;
    const auto ids = undoableDelete_->ids;
    // Withdrawn before the work begins, so a second undo while the first still runs finds no offer
    // and returns.
    setUndoableDelete(std::nullopt);
    if (!store_)
        return;
    tasks::run(
        this,
        [store = store_, ids] {
            std::vector<DeletedTrack> waiting;
            try {
                // Only songs still listed as deleted are put back. With ids {4, 7, 9} and the list
                // holding 4, 9 and 12, songs 4 and 9 go on to putBack(); 7 is passed over and 12
                // isn't part of this undo.
                for (auto& song : store->deletedTracks(""))
                    if (ids.count(song.id()))
                        waiting.push_back(std::move(song));
            } catch (const std::exception&) {
                logFailure(lcApp(), "Couldn't read the deleted songs to put back");
            }
            return waiting;
        },
        [this](std::vector<DeletedTrack> waiting) { putBack(waiting); });
}

// Serves undoDelete() as well as direct calls, so it checks for itself that changes are allowed
// and that the list isn't empty. An undo that found nothing ends here without a notice.
void LibraryController::putBack(std::vector<DeletedTrack> songs)
{
    if (refuseChange())
        return;
    if (!cleaner_ || songs.empty())
        return;
    emit deletedSongsGoing(songs);
    const QString firstTitle = QString::fromStdString(songs.front().track.title);
    tasks::run(
        this,
        [cleaner = cleaner_, gate = songFileWrites_, store = store_, songs, matcher = matcher()] {
            // The inner lambda limits the gate to the file work: it is left before the playlists
            // are healed, which needs the store alone. Healing runs even when putting back failed,
            // and its own failure is only logged, leaving the notice about the songs as it is.
            Handled handled = [&] {
                auto inside = gate->enter("putting songs back");
                return countHandled([&] { return int64_t(cleaner->putBack(songs)); });
            }();
            // Playlist entries that lost these songs when they were deleted find them again.
            try {
                healPlaylists(*store, matcher);
            } catch (const std::exception&) {
                logFailure(lcApp(), "Couldn't find the songs put back for their playlists");
            }
            return handled;
        },
        [this, firstTitle](Handled handled) {
            if (handled.error)
                notices_.setAlert(QStringLiteral("Couldn't put back: ") + *handled.error);
            else
                notices_.setLastImportSummary(Notices::putBack(handled.count, firstTitle));
            catchUpAfterDeletes();
        });
}

// Leaves the undo offer untouched, since undoDelete() compares its ids with the deleted songs
// still listed at that time.
void LibraryController::purge(std::vector<DeletedTrack> songs)
{
    if (refuseChange())
        return;
    if (!cleaner_ || songs.empty())
        return;
    emit deletedSongsGoing(songs);
    const QString firstTitle = QString::fromStdString(songs.front().track.title);
    tasks::run(
        this,
        [cleaner = cleaner_, store = store_, gate = songFileWrites_, songs] {
            auto inside = gate->enter("deleting songs for good");
            return countHandled([&] { return int64_t(cleaner->purge(songs)); });
        },
        [this, firstTitle](Handled handled) {
            if (handled.error)
                notices_.setAlert(QStringLiteral("Couldn't delete: ") + *handled.error);
            else
                notices_.setLastImportSummary(Notices::purged(handled.count, firstTitle));
            catchUpAfterDeletes();
        });
}

// Runs after failures too, because an action may have handled some songs before it threw. The
// version and the deleted list are announced at once; the counts follow when the task is done.
void LibraryController::catchUpAfterDeletes()
{
    notices_.bumpLibraryVersion();
    emit deletedSongsChanged();
    if (!store_)
        return;
    // Each value is optional on its own: if the playlists can't be read, the statistics and the
    // deleted count still arrive and the old playlist counts stay.
    struct Counts {
        std::optional<LibraryStats> stats;
        std::optional<std::vector<PlaylistSummary>> playlists;
        std::optional<int64_t> deleted;
    };
    tasks::run(
        this,
        [store = store_] {
            Counts counts;
            counts.stats = attempt(lcApp(), "Couldn't read the library's statistics", [&] { return store->stats(); });
            counts.playlists = attempt(lcApp(), "Couldn't read the playlists", [&] { return folvia::playlists(*store); });
            counts.deleted = attempt(lcApp(), "Couldn't count the deleted songs", [&] { return store->deletedCount(); });
            return counts;
        },
        [this](Counts counts) {
            if (counts.stats)
                setStats(*counts.stats);
            if (counts.playlists)
                emit playlistsCounted(*counts.playlists);
            if (counts.deleted)
                setDeletedCount(*counts.deleted);
            // Sent last, after the values above are set, and even when every read failed; without
            // a store it isn't sent.
            emit countsCaughtUp();
        });
}

bool LibraryController::isFavorite(const std::vector<Track>& songs) const
{
    // all_of is true for an empty range, so without this an empty selection would count as a
    // favorite. With songs A and B selected and only A marked, the answer is false.
    if (songs.empty())
        return false;
    return std::all_of(songs.begin(), songs.end(),
                       [&](const Track& song) { return favorites_.count(QString::fromStdString(song.audioID)) > 0; });
}

LibraryController::~LibraryController()
{
    // The backup thread reports to the controller: it ends before anything of it goes.
    backupLoop_.reset();
}

std::filesystem::path LibraryController::iCloudFolder()
{
    return std::filesystem::path(QDir::homePath().toStdString()) / iCloudRelative;
}

bool LibraryController::hasICloudFolder() const
{
    // With an error code exists() doesn't throw for file system errors; a folder that can't be
    // examined counts as absent.
    std::error_code ec;
    return std::filesystem::exists(iCloudFolder(), ec);
}

PlaylistMatcher LibraryController::matcher() const
{
    PlaylistMatcher matcher;
    std::string root = nfc(folders_.music);
    // Trailing slashes go, so "/Users/a/Music//" becomes "/Users/a/Music"; the size test keeps a
    // bare "/" from becoming empty.
    while (root.size() > 1 && root.ends_with('/'))
        root.pop_back();
    matcher.storeRoot = root;
    if (hasICloudFolder())
        matcher.relativeRoots.push_back(nfc(iCloudFolder()));
    return matcher;
}

void LibraryController::setStats(LibraryStats value) { FOLVIA_ASSIGN(stats_, value, statsChanged); }

void LibraryController::setFavorites(std::set<QString> value) { FOLVIA_ASSIGN(favorites_, value, favoritesChanged); }

// Signals on every call, even when an absent offer is replaced by an absent one, so listeners must
// bear repeated signals.
void LibraryController::setUndoableDelete(std::optional<UndoableDelete> value)
{
    undoableDelete_ = std::move(value);
    emit undoableDeleteChanged();
}

void LibraryController::setDeletedCount(int64_t value) { FOLVIA_ASSIGN(deletedCount_, value, deletedCountChanged); }
void LibraryController::setLastReload(QDateTime value) { FOLVIA_ASSIGN(lastReload_, value, lastReloadChanged); }

}
