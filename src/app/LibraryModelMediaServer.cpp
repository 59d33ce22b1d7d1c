/*
 * Makes the media server and, with an open library, hands it the store, the music root and a
 * factory for its content. Without a store the server still exists, but it is neither configured
 * nor connected to changes.
 */
#include "app/LibraryModel.h"

#include "app/playlists/PlaylistsController.h"
#include "mediaserver/LibraryContent.h"
#include "mediaserver/MediaServer.h"

namespace folvia {

void LibraryModel::makeMediaServer()
{
    mediaServer_ = new MediaServer(this);
    if (!store_)
        return;
    MediaServer::Setup setup;
    setup.store = store_;
    setup.musicRoot = music_.root;
    // The factory holds its own copies, so a later call doesn't reach back into the model.
    setup.makeContent = [store = store_, music = music_, art = AlbumArtStore{albumArtFolder()}] {
        return std::make_shared<LibraryContent>(store, music, art);
    };
    mediaServer_->configure(std::move(setup));
    // Players hear of every change of the library or its playlists through a new update ID.
    connect(this, &LibraryModel::libraryVersionChanged, mediaServer_, &MediaServer::libraryChanged);
    connect(playlistsController_.get(), &PlaylistsController::playlistVersionChanged, mediaServer_, &MediaServer::libraryChanged);
}

}
