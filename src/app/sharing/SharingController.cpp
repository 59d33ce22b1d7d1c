#include "app/sharing/SharingController.h"

#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/playlists/PlaylistsController.h"
#include "mediaserver/LibraryContent.h"
#include "mediaserver/MediaServer.h"
#include "platform/Tasks.h"
#include "sharing/FileShare.h"
#include "sharing/NetworkSharing.h"

#include <QtGlobal>

namespace folvia {

SharingController::SharingController(LibraryController& library, NoticeBoard& notices, PlaylistsController& playlists) : library_(library), notices_(notices), playlists_(playlists)
{
    SharingSetup setup;
    // Where Sonos searches go: the SSDP group, unless FOLVIA_SSDP_ADDRESS names another address
    // (the test suite points it at loopback, so no test sends multicast on the real network).
    const QString address = qEnvironmentVariable("FOLVIA_SSDP_ADDRESS");
    if (!address.isEmpty())
        setup.ssdpAddress = address;
    sharing_ = new NetworkSharing(std::move(setup), this);

    loop_.setSingleShot(true);
    connect(&loop_, &QTimer::timeout, this, &SharingController::refreshPass);
    connect(sharing_, &NetworkSharing::playersChanged, this, [this] {
        // A first player found, or another one first now: ask it at once.
        const std::optional<QString> first =
            sharing_->players().empty() ? std::nullopt : std::optional(sharing_->players().front().id);
        if (first != firstPlayer_) {
            firstPlayer_ = first;
            if (watching_ && first)
                refreshPass();
        }
    });
}

void SharingController::makeMediaServer()
{
    mediaServer_ = new MediaServer(this);
    const auto& store = library_.store();
    if (!store)
        return;
    MediaServer::Setup setup;
    setup.store = store;
    setup.musicRoot = library_.music().root;
    setup.makeContent = [store, music = library_.music(), art = AlbumArtStore{library_.albumArtFolder()}] {
        return std::make_shared<LibraryContent>(store, music, art);
    };
    mediaServer_->configure(std::move(setup));
    // Players hear of the changes of the library or its playlists through a new update ID.
    connect(&notices_, &NoticeBoard::libraryVersionChanged, this, &SharingController::libraryChanged);
    connect(&playlists_, &PlaylistsController::playlistVersionChanged, this, &SharingController::libraryChanged);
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

std::filesystem::path SharingController::musicRoot() const
{
    return library_.music().root;
}

// --- While the Network Sharing page shows ---------------------------------------------

void SharingController::startWatching()
{
    if (watching_)
        return;
    watching_ = true;
    // Players found before the page showed count as news once more: the first pass asks them.
    firstPlayer_.reset();
    sharing_->startBrowsing();
    tasks::whenFinished(sharing_->refreshStatus(musicRoot()), this, [this] {
        LibraryController& library = library_;
        if (!sharing_->unreadable() && library.hasStore())
            sharing_->findUnreadable(library.store(), library.music().root);
    });
    loop_.start(0);
}

void SharingController::stopWatching()
{
    watching_ = false;
    loop_.stop();
    sharing_->stopBrowsing();
}

void SharingController::setPassIntervals(std::chrono::milliseconds indexing, std::chrono::milliseconds idle)
{
    indexingInterval_ = indexing;
    idleInterval_ = idle;
}

// One pass: the Sonos state (searching first while no player is known), then the share status;
// the next pass comes after the indexing interval while Sonos indexes, else after the idle one.
void SharingController::refreshPass()
{
    loop_.stop();
    if (!watching_)
        return;
    tasks::whenFinished(sharing_->players().empty() ? sharing_->searchSSDP() : sharing_->refreshSonos(), this, [this] {
        if (sharing_->players().empty())
            tasks::whenFinished(sharing_->refreshSonos(), this, [this] { scheduleNextPass(); });
        else
            scheduleNextPass();
    });
}

void SharingController::scheduleNextPass()
{
    if (!watching_)
        return;
    sharing_->refreshStatus(musicRoot());
    const bool indexing = sharing_->sonos() && sharing_->sonos()->indexing;
    loop_.start(indexing ? indexingInterval_ : idleInterval_);
}

// --- The share ------------------------------------------------------------------------

QFuture<void> SharingController::turnOn()
{
    return sharing_->turnOn(musicRoot());
}

QFuture<void> SharingController::turnOff()
{
    return sharing_->turnOff(musicRoot());
}

QFuture<void> SharingController::neverSleep()
{
    return sharing_->neverSleep(musicRoot());
}

QFuture<void> SharingController::allowSleep()
{
    return sharing_->allowSleep(musicRoot());
}

QFuture<void> SharingController::makeStoreWritable()
{
    try {
        FileShare::makeStoreWritable(musicRoot());
    } catch (const std::exception& error) {
        sharing_->setProblem(QString::fromStdString(error.what()));
    }
    return sharing_->refreshStatus(musicRoot());
}

// --- Sonos ----------------------------------------------------------------------------

QFuture<void> SharingController::updateSonosLibrary()
{
    return sharing_->updateSonosLibrary();
}

QFuture<void> SharingController::checkSonos()
{
    LibraryController& library = library_;
    if (!library.hasStore())
        return QtFuture::makeReadyFuture();
    return sharing_->checkSonosLibrary(library.store(), library.music().root);
}

// --- M4A files Sonos can't read -------------------------------------------------------

QFuture<void> SharingController::fixUnreadable()
{
    LibraryController& library = library_;
    if (!library.hasStore())
        return QtFuture::makeReadyFuture();
    QFuture<void> fixed = sharing_->fixUnreadable(library.store(), library.music().root, library.songFileWrites());
    tasks::whenFinished(fixed, this, [this] { library_.refreshStats(); });
    return fixed;
}

void SharingController::stopFixing()
{
    sharing_->setStopFixing(true);
}

QFuture<NetworkSharing::TestCopies> SharingController::writeTestCopies(std::vector<Track> songs)
{
    return sharing_->writeTestCopies(std::move(songs), musicRoot());
}

}
