#pragma once

#include "app/LibraryFolders.h"
#include "app/PlaybackSetup.h"

#include <QObject>

#include <memory>

namespace folvia {

class ArtController;
class BrowseController;
class CleanupController;
class ImportController;
class LibraryController;
class NoticeBoard;
class PlaybackController;
class PhonesController;
class PlaylistsController;
class SectionMemory;
class SharingController;
class SongChanges;
class TagEditController;

// The application's context, living on the GUI thread: it makes each subsystem's controller at
// start, in the order they need one another, handing each the peers and services it uses, and
// connects what the library and the import announce to those made after them. The state and
// the actions are the controllers'; no controller asks the context for another, and a view is
// given the controllers it shows.
//
//   noticeBoard()         what every subsystem tells the user, and the versions that make
//                         views reload
//   songChanges()         the one change to songs that runs at a time
//   libraryController()   the store, folders, counts, favorites, deleting
//   playbackController()  the player, its queue and party, Now Playing
//   browseController()    the selection, the search, the section to show; memory() where the
//                         user was in each section
//   importController(), tagEditController(), artController(), playlistsController(),
//   cleanupController(), sharingController(), phonesController()   one subsystem each
class LibraryModel : public QObject {
    Q_OBJECT
public:
    // Runs the whole start-up: opens the library (synchronously) and starts the start-up and
    // periodic background tasks.
    explicit LibraryModel(LibraryFolders folders, QObject* parent = nullptr);
    LibraryModel(LibraryFolders folders, PlaybackSetup playback, QObject* parent = nullptr);
    ~LibraryModel() override;

    NoticeBoard& noticeBoard() const { return *noticeBoard_; }
    SongChanges& songChanges() const { return *songChanges_; }
    LibraryController& libraryController() const { return *libraryController_; }
    PlaybackController& playbackController() const { return *playbackController_; }
    BrowseController& browseController() const { return *browseController_; }
    SectionMemory* memory() const { return memory_.get(); }
    ImportController& importController() const { return *importController_; }
    TagEditController& tagEditController() const { return *tagEditController_; }
    ArtController& artController() const { return *artController_; }
    PlaylistsController& playlistsController() const { return *playlistsController_; }
    CleanupController& cleanupController() const { return *cleanupController_; }
    // Network sharing, Sonos and the media server.
    SharingController& sharingController() const { return *sharingController_; }
    // The phone link, phone sync, the manifests and the quarantine's deletes.
    PhonesController& phonesController() const { return *phonesController_; }

    // What it made, in the order made. They are not its QObject children, so whoever waits for
    // the work started under the context (a test) asks for them here.
    Q_INVOKABLE QObjectList parts() const;

private:
    void connectAnnouncements();

    // Declared in the order they are made, each after the ones it is handed; none has a QObject
    // parent, so they go in reverse, each while the ones it reaches are still there.
    std::unique_ptr<NoticeBoard> noticeBoard_;
    std::unique_ptr<SongChanges> songChanges_;
    std::unique_ptr<LibraryController> libraryController_;
    std::unique_ptr<BrowseController> browseController_;
    std::unique_ptr<SectionMemory> memory_;
    std::unique_ptr<PlaybackController> playbackController_;
    std::unique_ptr<PlaylistsController> playlistsController_;
    std::unique_ptr<ArtController> artController_;
    std::unique_ptr<CleanupController> cleanupController_;
    std::unique_ptr<TagEditController> tagEditController_;
    std::unique_ptr<ImportController> importController_;
    std::unique_ptr<SharingController> sharingController_;
    std::unique_ptr<PhonesController> phonesController_;
};

}
