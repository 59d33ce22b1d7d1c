#include "sharing/ui/SharingViews.h"

#include "sharing/ui/SharingView.h"
#include "widgets/PageRegistry.h"

namespace folvia::SharingViews {

void registerViews(PageRegistry& registry)
{
    registry.addPage(SidebarItem::sharing, [](LibraryModel* model) { return new SharingView(model); });
}

}
