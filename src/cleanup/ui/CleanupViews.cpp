#include "cleanup/ui/CleanupViews.h"

#include "cleanup/ui/CleanupView.h"
#include "widgets/PageRegistry.h"

namespace folvia {

void CleanupViews::registerViews(PageRegistry& registry)
{
    registry.addPage(SidebarItem::cleanup, [](LibraryModel* model) { return new CleanupView(model); });
}

}
