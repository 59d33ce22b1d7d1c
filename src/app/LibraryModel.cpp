#include "app/LibraryModel.h"

#include "app/BackupLoop.h"
#include "app/Observed.h"
#include "app/art/ArtController.h"
#include "app/browse/BrowseController.h"
#include "app/tagedit/TagEditController.h"
#include "app/playlists/PlaylistsController.h"
#include "app/Notices.h"
#include "platform/Log.h"
#include "platform/Tasks.h"
#include "app/Upkeep.h"
#include "app/phones/PhonesController.h"
#include "app/sharing/SharingController.h"
#include "art/ArtLookup.h"
#include "cleanup/Cleaner.h"
#include "audiofiles/SongFileWriteGate.h"
#include "import/Importer.h"
#include "platform/Paths.h"
#include "playback/Player.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"

#include <QDir>
#include <QSettings>

#include <algorithm>

namespace folvia {

namespace {

const char* const iCloudRelative = "Library/Mobile Documents/iCloud~com~Zanth~Folvia/Documents";

std::string nfc(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string()).normalized(QString::NormalizationForm_C).toStdString();
}

}

LibraryModel::Folders LibraryModel::Folders::standard()
{
    return {platform::Paths::supportFolder(), platform::Paths::musicFolder()};
}

LibraryModel::LibraryModel(Folders folders, QObject* parent)
    : LibraryModel(std::move(folders), PlaybackSetup{}, parent)
{
}

LibraryModel::LibraryModel(Folders folders, PlaybackSetup playback, QObject* parent)
    : QObject(parent), playbackSetup_(std::move(playback)), folders_(std::move(folders)), music_{folders_.music}, memory_(new SectionMemory(this)), lastReload_(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)
{
    // The upkeep runs at utility priority beside the GUI thread's start-up work.
    utilityPool_.setThreadPriority(QThread::LowPriority);
    utilityPool_.setMaxThreadCount(1);
    songFileWrites_ = std::make_shared<SongFileWriteGate>();
    browseController_ = std::make_unique<BrowseController>();
    playlistsController_ = std::make_unique<PlaylistsController>(*this);
    artController_ = std::make_unique<ArtController>(*this);
    tagEditController_ = std::make_unique<TagEditController>(*this);
    importController_ = std::make_unique<ImportController>(*this);
    cleanupController_ = std::make_unique<CleanupController>(*this);
    start();
}

void LibraryModel::start()
{
    sharingController_ = new SharingController(*this);
    makePlayer();
    openLibrary();
    sharingController_->makeMediaServer();
    phonesController_ = new PhonesController(*this);
    wirePlayer();
    if (store_) {
        loadFavorites();
        QMetaObject::invokeMethod(
            this, [this] { phonesController_->startLink(); }, Qt::QueuedConnection);
    }
    refreshStats();
    playlistsController_->loadPlaylists();
    refreshDeletedCount();
    startUpkeep();
    startBackupLoop();
}

void LibraryModel::loadFavorites()
{
    tasks::run(
        this,
        [store = store_]() -> std::optional<std::set<std::string>> {
            try {
                return store->favoriteAudioIDs();
            } catch (const std::exception&) {
                logFailure(lcApp(), "Couldn't read the favorites");
                return std::nullopt;
            }
        },
        [this](std::optional<std::set<std::string>> ids) {
            if (!ids)
                return;
            std::set<QString> favorites;
            for (const auto& id : *ids)
                favorites.insert(QString::fromStdString(id));
            setFavorites(std::move(favorites));
        });
}

void LibraryModel::startUpkeep()
{
    tasks::run(
        &utilityPool_, this,
        [store = store_, music = music_, matcher = matcher()] { return Upkeep::run(store.get(), music, matcher); },
        [this](bool changed) { upkeepFinished(changed); });
}

void LibraryModel::upkeepFinished(bool changed)
{
    if (changed)
        bumpLibraryVersion();
}

void LibraryModel::startBackupLoop()
{
    // Backs up at start-up and every four hours for as long as the model lives; a damaged
    // library is told of instead.
    backupLoop_ = std::make_unique<BackupLoop>(store_, std::chrono::hours(4), [this, store = store_](std::string damage) {
        const QString text = QString::fromStdString(damage);
        const QString notice = QString::fromStdString(store->readOnlyNotice());
        QMetaObject::invokeMethod(this, [this, notice, text] { setAlert(notice + QStringLiteral(" SQLite reports: ") + text); });
    });
}

void LibraryModel::openLibrary()
{
    try {
        store_ = std::make_shared<LibraryStore>(folders_.support);
        cleaner_ = std::make_shared<Cleaner>(*store_, music_, albumArtFolder());
        artFinder_ = std::make_shared<ArtFinder>(store_, music_, AlbumArtStore{albumArtFolder()},
                                                 std::make_shared<ArtLookup>(ArtLookup::Services::from(QSettings())));
        importer_ = std::make_shared<Importer>(store_, music_);
    } catch (const LibraryStore::OpenError& error) {
        // The library file is left as it is; the user is told at once which file and which
        // backups, not only when looking at a page.
        logFailure(lcApp(), "Couldn't open the library");
        openError_ = QString::fromStdString(error.what());
        alert_ = openError_;
    } catch (const std::exception& error) {
        logFailure(lcApp(), "Couldn't open the library");
        openError_ = QString::fromStdString(error.what());
    }
}

bool LibraryModel::refuseChange()
{
    if (!store_ || !store_->readOnly())
        return false;
    setAlert(QString::fromStdString(store_->readOnlyNotice()));
    return true;
}

void LibraryModel::refreshStats()
{
    if (!store_)
        return;
    tasks::run(
        this,
        [store = store_]() -> std::optional<LibraryStats> {
            try {
                return store->stats();
            } catch (const std::exception&) {
                logFailure(lcApp(), "Couldn't read the library's statistics");
                return std::nullopt;
            }
        },
        [this](std::optional<LibraryStats> stats) {
            if (stats)
                setStats(*stats);
        });
}

void LibraryModel::refreshDeletedCount()
{
    if (!store_)
        return;
    tasks::run(
        this,
        [store = store_]() -> std::optional<int64_t> {
            try {
                return store->deletedCount();
            } catch (const std::exception&) {
                logFailure(lcApp(), "Couldn't count the deleted songs");
                return std::nullopt;
            }
        },
        [this](std::optional<int64_t> count) {
            if (count)
                setDeletedCount(*count);
        });
}

void LibraryModel::exportLibraryCSV(const std::filesystem::path& file, std::function<void()> done)
{
    if (!store_)
        return;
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
                setLastImportSummary(Notices::exported(*outcome.songs, QString::fromStdString(file.filename().string())));
            else
                setAlert(QStringLiteral("Couldn't export the library: ") + outcome.error);
            if (done)
                done();
        });
}

void LibraryModel::setFavorite(const std::vector<Track>& songs, bool on)
{
    if (refuseChange())
        return;
    std::vector<std::string> ids;
    for (const auto& song : songs)
        ids.push_back(song.audioID);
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
        [store = store_, ids, on]() -> std::optional<std::set<std::string>> {
            try {
                store->setFavorite(ids, on, std::chrono::system_clock::now());
            } catch (const std::exception&) {
                logFailure(lcApp(), "Couldn't store the favorites");
            }
            try {
                return store->favoriteAudioIDs();
            } catch (const std::exception&) {
                logFailure(lcApp(), "Couldn't read the favorites");
                return std::nullopt;
            }
        },
        [this](std::optional<std::set<std::string>> stored) {
            if (!stored)
                return;
            std::set<QString> favorites;
            for (const auto& id : *stored)
                favorites.insert(QString::fromStdString(id));
            setFavorites(std::move(favorites));
        });
}

namespace {

// The count of songs an action handled, or its failure's description.
struct Handled {
    int64_t count = 0;
    std::optional<QString> error;
};

template <typename Action>
Handled attempt(Action action)
{
    try {
        return {action(), std::nullopt};
    } catch (const std::exception& error) {
        return {0, QString::fromStdString(error.what())};
    }
}

}

void LibraryModel::deleteSongs(std::vector<Track> songs)
{
    if (refuseChange())
        return;
    if (!cleaner_ || songs.empty())
        return;
    std::set<int64_t> ids;
    for (const auto& song : songs)
        ids.insert(song.id);
    auto& browse = *browseController_;
    std::vector<Track> kept;
    for (const auto& song : browse.selection()) {
        if (!ids.count(song.id))
            kept.push_back(song);
    }
    browse.setSelection(std::move(kept));
    // The player lets go of them at once; a song that is playing plays on.
    player_->forgetTracks(ids);
    const QString firstTitle = QString::fromStdString(songs.front().title);
    tasks::run(
        this,
        [cleaner = cleaner_, store = store_, gate = songFileWrites_, songs] {
            auto inside = gate->enter("deleting songs");
            return attempt([&] { return int64_t(cleaner->deleteTracks(songs)); });
        },
        [this, ids, firstTitle](Handled handled) {
            if (handled.error) {
                setAlert(QStringLiteral("Couldn't delete: ") + *handled.error);
            } else {
                const QString notice = Notices::deleted(handled.count, firstTitle);
                setLastImportSummary(notice);
                setUndoableDelete(UndoableDelete{notice, ids});
            }
            deletedSongsChanged();
        });
}

void LibraryModel::undoDelete()
{
    if (refuseChange())
        return;
    if (!undoableDelete_)
        return;
    const auto ids = undoableDelete_->ids;
    setUndoableDelete(std::nullopt);
    if (!store_)
        return;
    tasks::run(
        this,
        [store = store_, ids] {
            std::vector<DeletedTrack> waiting;
            try {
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

void LibraryModel::putBack(std::vector<DeletedTrack> songs)
{
    if (refuseChange())
        return;
    if (!cleaner_ || songs.empty())
        return;
    browseController_->removeFromDeletedSelection(songs);
    const QString firstTitle = QString::fromStdString(songs.front().track.title);
    tasks::run(
        this,
        [cleaner = cleaner_, gate = songFileWrites_, store = store_, songs, matcher = matcher()] {
            Handled handled = [&] {
                auto inside = gate->enter("putting songs back");
                return attempt([&] { return int64_t(cleaner->putBack(songs)); });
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
                setAlert(QStringLiteral("Couldn't put back: ") + *handled.error);
            else
                setLastImportSummary(Notices::putBack(handled.count, firstTitle));
            deletedSongsChanged();
        });
}

void LibraryModel::purge(std::vector<DeletedTrack> songs)
{
    if (refuseChange())
        return;
    if (!cleaner_ || songs.empty())
        return;
    browseController_->removeFromDeletedSelection(songs);
    const QString firstTitle = QString::fromStdString(songs.front().track.title);
    tasks::run(
        this,
        [cleaner = cleaner_, store = store_, gate = songFileWrites_, songs] {
            auto inside = gate->enter("deleting songs for good");
            return attempt([&] { return int64_t(cleaner->purge(songs)); });
        },
        [this, firstTitle](Handled handled) {
            if (handled.error)
                setAlert(QStringLiteral("Couldn't delete: ") + *handled.error);
            else
                setLastImportSummary(Notices::purged(handled.count, firstTitle));
            deletedSongsChanged();
        });
}

void LibraryModel::deletedSongsChanged()
{
    bumpLibraryVersion();
    cleanupController().bumpCleanupVersion();
    if (!store_)
        return;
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
                playlistsController_->setPlaylists(std::move(*counts.playlists));
            if (counts.deleted)
                setDeletedCount(*counts.deleted);
        });
}

bool LibraryModel::isFavorite(const std::vector<Track>& songs) const
{
    if (songs.empty())
        return false;
    return std::all_of(songs.begin(), songs.end(),
                       [&](const Track& song) { return favorites_.count(QString::fromStdString(song.audioID)) > 0; });
}

LibraryModel::~LibraryModel()
{
    // The backup thread reports to the model: it ends before anything of the model goes.
    backupLoop_.reset();
}

std::filesystem::path LibraryModel::iCloudFolder()
{
    return std::filesystem::path(QDir::homePath().toStdString()) / iCloudRelative;
}

bool LibraryModel::hasICloudFolder() const
{
    std::error_code ec;
    return std::filesystem::exists(iCloudFolder(), ec);
}

PlaylistMatcher LibraryModel::matcher() const
{
    PlaylistMatcher matcher;
    std::string root = nfc(folders_.music);
    while (root.size() > 1 && root.ends_with('/'))
        root.pop_back();
    matcher.storeRoot = root;
    if (hasICloudFolder())
        matcher.relativeRoots.push_back(nfc(iCloudFolder()));
    return matcher;
}

#define FOLVIA_ASSIGN(field, value, signal) \
    do { \
        if (observed::assign(field, std::move(value))) \
            emit signal(); \
    } while (false)

void LibraryModel::bumpLibraryVersion()
{
    ++libraryVersion_;
    emit libraryVersionChanged();
}

void LibraryModel::bumpHistoryVersion()
{
    ++historyVersion_;
    emit historyVersionChanged();
}

void LibraryModel::setStats(LibraryStats value) { FOLVIA_ASSIGN(stats_, value, statsChanged); }

void LibraryModel::setFavorites(std::set<QString> value) { FOLVIA_ASSIGN(favorites_, value, favoritesChanged); }
void LibraryModel::setShowingNowPlaying(bool value) { FOLVIA_ASSIGN(showingNowPlaying_, value, showingNowPlayingChanged); }
void LibraryModel::setPartyToast(std::optional<PartyToast> value) { FOLVIA_ASSIGN(partyToast_, value, partyToastChanged); }
void LibraryModel::setConfirmingPartyEnd(bool value) { FOLVIA_ASSIGN(confirmingPartyEnd_, value, confirmingPartyEndChanged); }
void LibraryModel::setLastImportSummary(std::optional<QString> value) { FOLVIA_ASSIGN(lastImportSummary_, value, lastImportSummaryChanged); }

void LibraryModel::setUndoableDelete(std::optional<UndoableDelete> value)
{
    undoableDelete_ = std::move(value);
    emit undoableDeleteChanged();
}

void LibraryModel::setDeletedCount(int64_t value) { FOLVIA_ASSIGN(deletedCount_, value, deletedCountChanged); }
void LibraryModel::setAlert(std::optional<QString> value) { FOLVIA_ASSIGN(alert_, value, alertChanged); }
void LibraryModel::setLastReload(QDateTime value) { FOLVIA_ASSIGN(lastReload_, value, lastReloadChanged); }

#undef FOLVIA_ASSIGN

}
