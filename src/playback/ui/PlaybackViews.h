#pragma once

namespace folvia {

class PageRegistry;

// What the playback views add to the main window: the toolbar's Party button, the now-playing
// strip and the party banner above the page, the large Now Playing page, the party toast, the
// Party Queue panel, and the visualizer window's content.
namespace PlaybackViews {

void registerViews(PageRegistry& registry);

}

}
