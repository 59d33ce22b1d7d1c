#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "store/Records.h"

#include <QMenu>

#include <vector>

namespace folvia {

// The one song menu, wherever songs are shown: play, queue, add to a playlist, favorites,
// show the files, write tags and delete, for a group of songs. The entries are chosen from
// the state at the moment the menu is made.
class TrackMenu : public QMenu {
    Q_OBJECT
public:
    TrackMenu(const BrowseViewUses& uses, std::vector<Track> tracks, bool includesPlay, const QString& newPlaylistName,
              QWidget* parent = nullptr);

    // Adds the song menu's entries to any menu (the album cover's, a row's after its own).
    static void addEntries(QMenu* menu, const BrowseViewUses& uses, const std::vector<Track>& tracks, bool includesPlay,
                           const QString& newPlaylistName);
    // Adds "Play Now" and "Add to Party Queue" at a party, else "Play" and "Shuffle".
    static void addPlayEntries(QMenu* menu, const BrowseViewUses& uses, const std::vector<Track>& tracks);

    // True while a party runs: playing from a list then queues for the party instead.
    static bool partying(const BrowseViewUses& uses);
    // True while Alt is held: songs queued for the party go right after the current one.
    static bool nextHeld();
};

}
