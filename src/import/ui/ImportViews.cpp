/*
 * Adds the import history page to the registry under the sidebar item's id, with a function that
 * builds a new view from the given model's library, browse and import controllers, notice board
 * and memory.
 */
#include "import/ui/ImportViews.h"

#include "app/LibraryModel.h"
#include "app/NoticeBoard.h"
#include "app/SidebarItem.h"
#include "app/browse/BrowseController.h"
#include "app/import/ImportController.h"
#include "app/library/LibraryController.h"
#include "import/ui/ImportHistoryView.h"
#include "widgets/PageRegistry.h"

namespace folvia {

void ImportViews::registerViews(PageRegistry& registry)
{
    registry.addPage(SidebarItem(SidebarItem::history).id(), [](LibraryModel* model) {
        return new ImportHistoryView({model->libraryController(), model->browseController(), model->importController(),
                                      model->noticeBoard(), *model->memory()});
    });
}

}
