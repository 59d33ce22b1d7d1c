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

namespace folvia {

LibraryModel::LibraryModel(LibraryFolders folders, QObject* parent) : LibraryModel(std::move(folders), PlaybackSetup{}, parent) {}

LibraryModel::LibraryModel(LibraryFolders folders, PlaybackSetup playback, QObject* parent) : QObject(parent)
{
    noticeBoard_ = std::make_unique<NoticeBoard>();
    songChanges_ = std::make_unique<SongChanges>();
    libraryController_ = std::make_unique<LibraryController>(*this, *noticeBoard_, std::move(folders));
    browseController_ = std::make_unique<BrowseController>();
    memory_ = new SectionMemory(this);
    libraryController_->open();
    // The player exists with or without a library; the services below need an open one.
    playbackController_ = std::make_unique<PlaybackController>(*this, std::move(playback));
    playlistsController_ = std::make_unique<PlaylistsController>(*this);
    artController_ = std::make_unique<ArtController>(*this);
    tagEditController_ = std::make_unique<TagEditController>(*this);
    importController_ = std::make_unique<ImportController>(*this);
    cleanupController_ = std::make_unique<CleanupController>(*this);
    sharingController_ = new SharingController(*this);
    sharingController_->makeMediaServer();
    phonesController_ = new PhonesController(*this);
    playbackController_->wire();

    LibraryController& library = *libraryController_;
    if (library.hasStore()) {
        library.loadFavorites();
        QMetaObject::invokeMethod(
            this, [this] { phonesController_->startLink(); }, Qt::QueuedConnection);
    }
    library.refreshStats();
    playlistsController_->loadPlaylists();
    library.refreshDeletedCount();
    library.startUpkeep();
    library.startBackupLoop();
}

LibraryModel::~LibraryModel() = default;

}
