#pragma once

#include "playlists/PlaylistEntry.h"

#include <QMenu>

#include <cstdint>
#include <functional>
#include <vector>

namespace folvia {

// The "Add to Playlist" submenu: "New Playlist" (`newPlaylist`), then every one of `playlists`
// by name, each calling `addTo` with its id.
class AddToPlaylistMenu : public QMenu {
    Q_OBJECT
public:
    AddToPlaylistMenu(std::vector<PlaylistSummary> playlists, std::function<void()> newPlaylist,
                      std::function<void(int64_t playlist)> addTo, QWidget* parent = nullptr);
};

}
