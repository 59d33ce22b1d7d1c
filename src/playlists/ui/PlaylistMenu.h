#pragma once

#include "playlists/ui/PlaylistViewUses.h"
#include "playlists/PlaylistEntry.h"

#include <QMenu>

#include <filesystem>

#include <functional>
#include <vector>

namespace folvia {

// The context menu of a playlist in the Playlists page: playback of the whole playlist,
// Rename, Duplicate, Export and Delete. Each playback item reads the playlist's songs anew.
class PlaylistMenu : public QMenu {
    Q_OBJECT
public:
    PlaylistMenu(const PlaylistViewUses& uses, PlaylistSummary playlist, std::function<void()> onDelete,
                 QWidget* parent = nullptr);

private:
    // Reads the playlist's songs in the library, then does `action` with them.
    void withTracks(std::function<void(const std::vector<Track>&)> action);

    PlaylistViewUses uses_;
    PlaylistSummary playlist_;
};

// The save panel of "Export Playlist…": writes the playlist as an extended M3U file.
namespace PlaylistExport {

// Asks where to save, then writes the file in the background; a failed write sets the alert.
void run(const PlaylistSummary& playlist, PlaylistsController& playlists, NoticeBoard& notices, QWidget* parent);
// Writes the playlist as it is now to `file`; `done` runs on the GUI thread once it is written
// or has failed (the alert then tells why), not at all when the playlist is gone.
void write(const PlaylistSummary& playlist, PlaylistsController& playlists, NoticeBoard& notices, const std::filesystem::path& file,
           std::function<void()> done = {});

}

}
