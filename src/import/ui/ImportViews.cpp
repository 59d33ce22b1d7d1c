#include "import/ui/ImportViews.h"

#include "import/ui/ImportHistoryView.h"
#include "widgets/PageRegistry.h"

namespace folvia {

void ImportViews::registerViews(PageRegistry& registry)
{
    registry.addPage(SidebarItem::history, [](LibraryModel* model) { return new ImportHistoryView(model); });
}

}
