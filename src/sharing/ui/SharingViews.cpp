/*
 * Registers a factory under the sidebar destination's ID. When run, it builds the page from the
 * given model's controllers and looks up the media server's box in the shared registry.
 */
#include "sharing/ui/SharingViews.h"

#include "app/LibraryModel.h"
#include "app/SidebarItem.h"
#include "app/sharing/SharingController.h"
#include "sharing/ui/SharingView.h"
#include "widgets/PageRegistry.h"

namespace folvia::SharingViews {

void registerViews(PageRegistry& registry)
{
    registry.addPage(SidebarItem(SidebarItem::sharing).id(), [](LibraryModel* model) {
        return new SharingView(model->sharingController(), model->libraryController(),
                               PageRegistry::shared().makeWindowView("mediaServerBox", model));
    });
}

}
