/*
 * Makes the controllers in dependency order, connects their announcements and starts the library's
 * background work, all within the constructor. The library is opened before the controllers that
 * are handed it are made, and the announcements are connected before the first loads, so what
 * those loads announce finds its listeners. The phone link alone is put off until the event loop
 * runs.
 */
#include "app/LibraryModel.h"

#include "app/NoticeBoard.h"
#include "app/SectionMemory.h"
#include "app/SongChanges.h"
#include "app/art/ArtController.h"
#include "app/browse/BrowseController.h"
#include "app/cleanup/CleanupController.h"
#include "app/import/ImportController.h"
#include "app/library/LibraryController.h"
#include "app/playback/PlaybackController.h"
#include "app/phones/PhonesController.h"
#include "app/playlists/PlaylistsController.h"
#include "app/sharing/SharingController.h"
#include "app/tagedit/TagEditController.h"
#include "link/LinkServer.h"
#include "playback/Player.h"

namespace folvia {

LibraryModel::LibraryModel(LibraryFolders folders, QObject* parent) : LibraryModel(std::move(folders), PlaybackSetup{}, parent) {}

LibraryModel::LibraryModel(LibraryFolders folders, PlaybackSetup playback, QObject* parent) : QObject(parent)
{
    // Made first because the later controllers take references to them; a member moved in this
    // order must move in the header too, since destruction follows the declarations.
    noticeBoard_ = std::make_unique<NoticeBoard>();
    songChanges_ = std::make_unique<SongChanges>();
    libraryController_ = std::make_unique<LibraryController>(*noticeBoard_, std::move(folders));
    browseController_ = std::make_unique<BrowseController>();
    memory_ = std::make_unique<SectionMemory>();
    libraryController_->open();
    LibraryController& library = *libraryController_;
    NoticeBoard& notices = *noticeBoard_;
    // The player exists with or without a library; the services below need an open one.
    playbackController_ = std::make_unique<PlaybackController>(library, notices, std::move(playback));
    playlistsController_ = std::make_unique<PlaylistsController>(library);
    artController_ = std::make_unique<ArtController>(library, notices);
    cleanupController_ = std::make_unique<CleanupController>(library, notices, *songChanges_, *playbackController_,
                                                             *playlistsController_);
    tagEditController_ = std::make_unique<TagEditController>(library, notices, *songChanges_, *cleanupController_);
    importController_ = std::make_unique<ImportController>(library, notices, *playlistsController_);
    sharingController_ = std::make_unique<SharingController>(library, notices, *playlistsController_);
    sharingController_->makeMediaServer();
    phonesController_ = std::make_unique<PhonesController>(library, notices, *browseController_, *importController_,
                                                           *playlistsController_);
    // Wiring waits until every controller has been made.
    playbackController_->wire();
    connectAnnouncements();

    // Favorites and the phone link need an open store. The link's start is queued, so it runs
    // after the constructor has returned, and with `this` as its context Qt drops the call if the
    // model is destroyed first.
    if (library.hasStore()) {
        library.loadFavorites();
        QMetaObject::invokeMethod(
            this, [this] { phonesController_->startLink(); }, Qt::QueuedConnection);
    }
    // Unlike the block above, these are called whether or not the library opened.
    library.refreshStats();
    playlistsController_->loadPlaylists();
    library.refreshDeletedCount();
    library.startUpkeep();
    library.startBackupLoop();
}

// What the library and the import announce reaches the controllers made after them, all in
// this one place. Connected in the order the effects ran when they were calls: deleting takes
// songs out of the selection before the player lets go of them.
void LibraryModel::connectAnnouncements()
{
    LibraryController& library = *libraryController_;
    BrowseController* browse = browseController_.get();
    PlaybackController* playback = playbackController_.get();
    PlaylistsController* playlists = playlistsController_.get();
    CleanupController* cleanup = cleanupController_.get();
    PhonesController* phones = phonesController_.get();
    connect(&library, &LibraryController::songsGoing, browse, &BrowseController::removeFromSelection);
    // Passing `playback` as the receiver guards the captured raw pointer: the connection ends when
    // that controller is destroyed, so the lambda can't run on a dead one.
    connect(&library, &LibraryController::songsGoing, playback,
            [playback](const std::set<int64_t>& ids) { playback->player()->forgetTracks(ids); });
    connect(&library, &LibraryController::deletedSongsGoing, browse, &BrowseController::removeFromDeletedSelection);
    connect(&library, &LibraryController::deletedSongsChanged, cleanup, &CleanupController::bumpCleanupVersion);
    connect(&library, &LibraryController::playlistsCounted, playlists,
            [playlists](const std::vector<PlaylistSummary>& counted) { playlists->setPlaylists(counted); });
    // Connected phones report again after a delete or an import, so their pages count anew
    // what each lacks.
    auto refreshPhones = [phones] {
        // The link may be absent: its start is queued at start-up and happens only with an open
        // library.
        if (LinkServer* link = phones->link())
            link->refreshReports();
    };
    // The same refresh serves both signals, with the phones controller as the receiver that bounds
    // the life of the captured pointer.
    connect(&library, &LibraryController::countsCaughtUp, phones, refreshPhones);
    connect(importController_.get(), &ImportController::importEnded, phones, refreshPhones);
}

// Kept by hand in step with the constructor: a controller added there must be added here too, or
// whoever waits for the parts' work will miss it. The pointers stay owned by the model.
QObjectList LibraryModel::parts() const
{
    return {noticeBoard_.get(), songChanges_.get(), libraryController_.get(), browseController_.get(),
            memory_.get(), playbackController_.get(), playlistsController_.get(), artController_.get(),
            cleanupController_.get(), tagEditController_.get(), importController_.get(), sharingController_.get(),
            phonesController_.get()};
}

// Defaulted here, not in the header, because destroying the unique pointers needs the complete
// controller types, which the header only forward-declares.
LibraryModel::~LibraryModel() = default;

}
