#pragma once

#include <QObject>

namespace folvia {

class LibraryModel;
class MediaServer;
class NetworkSharing;

// Sharing the music folder with other computers and Sonos, and the DLNA/UPnP media server.
// Network sharing is made first and starts nothing until the Network Sharing page asks; the
// media server exists from the start and serves once the library has opened, hearing once of
// the changes of the library and its playlists made in one turn of the GUI thread.
class SharingController : public QObject {
    Q_OBJECT
public:
    explicit SharingController(LibraryModel& model);

    NetworkSharing* sharing() const { return sharing_; }
    MediaServer* mediaServer() const { return mediaServer_; }

    // Makes the media server; configured to serve the library when it opened.
    void makeMediaServer();

private:
    void libraryChanged();

    LibraryModel& model_;
    NetworkSharing* sharing_ = nullptr;
    MediaServer* mediaServer_ = nullptr;
    bool libraryChangePending_ = false;
};

}
