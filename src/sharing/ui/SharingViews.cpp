#include "sharing/ui/SharingViews.h"

#include "app/SidebarItem.h"
#include "sharing/ui/SharingView.h"
#include "widgets/PageRegistry.h"

namespace folvia::SharingViews {

void registerViews(PageRegistry& registry)
{
    registry.addPage(SidebarItem(SidebarItem::sharing).id(), [](LibraryModel* model) { return new SharingView(model); });
}

}
