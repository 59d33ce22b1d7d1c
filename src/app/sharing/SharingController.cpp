#include "app/sharing/SharingController.h"

#include "app/LibraryModel.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/playlists/PlaylistsController.h"
#include "mediaserver/LibraryContent.h"
#include "mediaserver/MediaServer.h"
#include "sharing/NetworkSharing.h"

#include <QtGlobal>

namespace folvia {

SharingController::SharingController(LibraryModel& model) : QObject(&model), model_(model)
{
    SharingSetup setup;
    // Where Sonos searches go: the SSDP group, unless FOLVIA_SSDP_ADDRESS names another address
    // (the test suite points it at loopback, so no test sends multicast on the real network).
    const QString address = qEnvironmentVariable("FOLVIA_SSDP_ADDRESS");
    if (!address.isEmpty())
        setup.ssdpAddress = address;
    sharing_ = new NetworkSharing(std::move(setup), this);
}

void SharingController::makeMediaServer()
{
    mediaServer_ = new MediaServer(this);
    const auto& store = model_.libraryController().store();
    if (!store)
        return;
    MediaServer::Setup setup;
    setup.store = store;
    setup.musicRoot = model_.libraryController().music().root;
    setup.makeContent = [store, music = model_.libraryController().music(), art = AlbumArtStore{model_.libraryController().albumArtFolder()}] {
        return std::make_shared<LibraryContent>(store, music, art);
    };
    mediaServer_->configure(std::move(setup));
    // Players hear of the changes of the library or its playlists through a new update ID.
    connect(&model_.noticeBoard(), &NoticeBoard::libraryVersionChanged, this, &SharingController::libraryChanged);
    connect(&model_.playlistsController(), &PlaylistsController::playlistVersionChanged, this, &SharingController::libraryChanged);
}

void SharingController::libraryChanged()
{
    // Each call raises the update ID, tells every subscribed player and writes the library:
    // the changes made in one turn of the GUI thread (a fix raises several versions at once)
    // make one call, on the next turn.
    if (libraryChangePending_)
        return;
    libraryChangePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            libraryChangePending_ = false;
            mediaServer_->libraryChanged();
        },
        Qt::QueuedConnection);
}

}
