#include "import/ui/ImportViews.h"

#include "app/SidebarItem.h"
#include "import/ui/ImportHistoryView.h"
#include "widgets/PageRegistry.h"

namespace folvia {

void ImportViews::registerViews(PageRegistry& registry)
{
    registry.addPage(SidebarItem(SidebarItem::history).id(), [](LibraryModel* model) { return new ImportHistoryView(model); });
}

}
