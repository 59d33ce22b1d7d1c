#include "app/views/AllViews.h"

#include "browse/ui/BrowsePages.h"
#include "import/ui/ImportViews.h"
#include "playback/ui/PlaybackViews.h"
#include "playlists/ui/PlaylistsViews.h"
#include "widgets/PageRegistry.h"

#include <mutex>

namespace folvia {

void registerAllViews()
{
    static std::once_flag once;
    std::call_once(once, [] {
        PageRegistry& registry = PageRegistry::shared();
        BrowsePages::registerViews(registry);
        ImportViews::registerViews(registry);
        PlaybackViews::registerViews(registry);
        PlaylistsViews::registerViews(registry);
    });
}

}
