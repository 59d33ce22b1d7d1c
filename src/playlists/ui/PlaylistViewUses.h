#pragma once

#include "art/CoverSource.h"

namespace folvia {

class BrowseController;
class LibraryController;
class NoticeBoard;
class PlaybackController;
class PlaylistsController;
class SectionMemory;

// What the playlist views read and change: the playlists and their editing state, the store
// they read entries from, the player they play into, the search that narrows a playlist, the
// remembered filter, the notice board for failures, and the covers of their rows.
struct PlaylistViewUses {
    LibraryController& library;
    PlaylistsController& playlists;
    PlaybackController& playback;
    BrowseController& browse;
    NoticeBoard& notices;
    SectionMemory& memory;
    CoverSource covers;
};

}
