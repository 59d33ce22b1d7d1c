#pragma once

#include "sharing/NetworkSharing.h"
#include "store/Records.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace folvia {

class LibraryController;
class NoticeBoard;
class PlaylistsController;
class MediaServer;

// Sharing the music folder with other computers and Sonos, and the DLNA/UPnP media server.
// Network sharing is made first and starts nothing until the Network Sharing page asks; the
// media server exists from the start and serves once the library has opened, hearing once of
// the changes of the library and its playlists made in one turn of the GUI thread.
//
// The page reads network sharing's observed fields and asks for its work here, where the
// library's store, music folder and song-file write gate are at hand. Each action returns the
// engine's future, finished on the GUI thread once the action's fields are written.
class SharingController : public QObject {
    Q_OBJECT
public:
    SharingController(LibraryController& library, NoticeBoard& notices, PlaylistsController& playlists);

    NetworkSharing* sharing() const { return sharing_; }
    MediaServer* mediaServer() const { return mediaServer_; }

    // Makes the media server; configured to serve the library when it opened.
    void makeMediaServer();

    // --- While the Network Sharing page shows -----------------------------------------
    // Looks for players and reads the share status, then the M4A files Sonos can't read while
    // they are unknown; then keeps the Sonos state and the share status fresh in passes: one at
    // once and whenever another player comes first, then every 30 seconds, every 5 while Sonos
    // indexes. stopWatching() stops browsing and the passes; a pass under way schedules none.
    void startWatching();
    void stopWatching();
    bool watching() const { return watching_; }
    // How long the watch waits between passes; tests shorten it.
    void setPassIntervals(std::chrono::milliseconds indexing, std::chrono::milliseconds idle);

    // --- The share: each asks for an administrator's password once, then reads the status --
    // Shares the music folder read-only; a share anything can write becomes read-only.
    QFuture<void> turnOn();
    QFuture<void> turnOff();
    QFuture<void> neverSleep();
    QFuture<void> allowSleep();
    // Lets the owner write the music folder again; a failure is the share's problem.
    QFuture<void> makeStoreWritable();

    // --- Sonos ------------------------------------------------------------------------
    QFuture<void> updateSonosLibrary();
    // Compares the library with the first player's track list; nothing without a library.
    QFuture<void> checkSonos();

    // --- M4A files Sonos can't read ---------------------------------------------------
    // Rewrites the listed files inside the song-file write gate, then reads the library's
    // counts again (clones get disk space of their own); nothing without a library.
    QFuture<void> fixUnreadable();
    // Asks the running repair to stop after the file it is rewriting.
    void stopFixing();
    // Writes fixed copies of the songs into the music folder's quarantine; the songs stay as
    // they are.
    QFuture<NetworkSharing::TestCopies> writeTestCopies(std::vector<Track> songs);

private:
    void libraryChanged();
    std::filesystem::path musicRoot() const;
    void refreshPass();
    void scheduleNextPass();

    LibraryController& library_;
    NoticeBoard& notices_;
    PlaylistsController& playlists_;
    NetworkSharing* sharing_ = nullptr;
    MediaServer* mediaServer_ = nullptr;
    bool libraryChangePending_ = false;

    bool watching_ = false;
    QTimer loop_;
    std::chrono::milliseconds indexingInterval_{5000};
    std::chrono::milliseconds idleInterval_{30000};
    std::optional<QString> firstPlayer_;
};

}
