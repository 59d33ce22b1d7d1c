#pragma once

namespace folvia {

class PageRegistry;

namespace PlaylistsViews {

// The Playlists page and the sidebar's drop target for the playlist being edited.
void registerViews(PageRegistry& registry);

}

}
