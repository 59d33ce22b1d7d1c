#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "store/SongDrag.h"
#include "store/Records.h"

#include <QString>

#include <vector>

class QMenu;
class QObject;
class QWidget;

namespace folvia {

// The play actions the album and artist views share. They need the player: without one they
// do nothing, and the views keep their play entries disabled.
namespace BrowseActions {

bool canPlay(const BrowseViewUses& uses);
bool isPartying(const BrowseViewUses& uses);
// The songs of a page or block: at a party they join the party queue (shuffled first for
// Shuffle, right after the current song while Alt is held); otherwise they replace the queue.
void playSongs(const BrowseViewUses& uses, const std::vector<Track>& songs, bool shuffled);
// Every song filed under `artist`, whatever the search says, played or shuffled as above.
void playArtist(const BrowseViewUses& uses, const QString& artist, bool shuffled, QObject* context);

// The "Add to Playlist" submenu adding `songs`; "New Playlist" names the playlist `name`.
QMenu* addToPlaylistMenu(const BrowseViewUses& uses, std::vector<SongDrag> songs, const QString& name, QWidget* parent);

// The album menu of a grid tile: Play, Shuffle, Play Next, Add to Queue and the playlist submenu.
void addAlbumItems(QMenu* menu, const BrowseViewUses& uses, const AlbumSummary& album);
// The artist menu of the artist list: Play, Shuffle and the playlist submenu.
void addArtistItems(QMenu* menu, const BrowseViewUses& uses, const QString& artist, QObject* context);

}

}
