/*
 * Fills the shared page registry by handing it to one register function per subsystem, in a fixed
 * order, behind a process-wide once flag.
 */
#include "app/views/AllViews.h"

#include "art/ui/ArtViews.h"
#include "browse/ui/BrowsePages.h"
#include "cleanup/ui/CleanupViews.h"
#include "help/ui/HelpViews.h"
#include "import/ui/ImportViews.h"
#include "link/ui/LinkViews.h"
#include "mediaserver/ui/MediaServerViews.h"
#include "playback/ui/PlaybackViews.h"
#include "playlists/ui/PlaylistsViews.h"
#include "sharing/ui/SharingViews.h"
#include "sync/ui/SyncViews.h"
#include "tagedit/ui/TagEditViews.h"
#include "widgets/PageRegistry.h"

#include <mutex>

namespace folvia {

void registerAllViews()
{
    static std::once_flag once;
    // A thread that arrives while the first call is running waits until it has finished. Should a
    // register function throw, the flag stays unset and the next call starts again from the first
    // one.
    std::call_once(once, [] {
        PageRegistry& registry = PageRegistry::shared();
        ArtViews::registerViews(registry);
        BrowsePages::registerViews(registry);
        CleanupViews::registerViews(registry);
        HelpViews::registerViews(registry);
        ImportViews::registerViews(registry);
        LinkViews::registerViews(registry);
        MediaServerViews::registerViews(registry);
        PlaybackViews::registerViews(registry);
        PlaylistsViews::registerViews(registry);
        SharingViews::registerViews(registry);
        SyncViews::registerViews(registry);
        TagEditViews::registerViews(registry);
    });
}

}
