#pragma once

#include "playlists/ui/PlaylistViewUses.h"

namespace folvia {

class LibraryModel;
class PageRegistry;

namespace PlaylistsViews {

// The Playlists page and the sidebar's drop target for the playlist being edited.
void registerViews(PageRegistry& registry);
// The controllers and covers of `model` that the playlist views use.
PlaylistViewUses uses(LibraryModel* model);

}

}
