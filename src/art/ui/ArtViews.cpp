#include "art/ui/ArtViews.h"

#include "art/ui/MissingArtTab.h"
#include "widgets/PageRegistry.h"

namespace folvia {

void ArtViews::registerViews(PageRegistry& registry)
{
    registry.addPage(SidebarItem::cleanup, [](LibraryModel* model) { return new MissingArtTab(model); });
}

}
