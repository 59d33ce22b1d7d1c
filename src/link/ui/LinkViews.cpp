#include "link/ui/LinkViews.h"
#include "app/LibraryModel.h"
#include "app/SidebarItem.h"
#include "link/ui/PairPrompt.h"
#include "link/ui/PhonesView.h"
#include "widgets/PageRegistry.h"

#include <QMainWindow>

namespace folvia::LinkViews {

void registerViews(PageRegistry& registry)
{
    registry.addPage(SidebarItem(SidebarItem::phones).id(), [](LibraryModel* model) { return new PhonesView(model); });
    registry.addWindowParts([](const WindowPlaces& places) { new PairPrompt(places.model, places.window); });
}

}
