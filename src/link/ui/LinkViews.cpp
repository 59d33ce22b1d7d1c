/*
 * Registers the phones page and the pairing prompt with the page registry, and gives the page a
 * factory that asks the shared registry for other phone views by name.
 */
#include "link/ui/LinkViews.h"
#include "app/LibraryModel.h"
#include "app/SidebarItem.h"
#include "app/library/LibraryController.h"
#include "app/phones/PhonesController.h"
#include "link/ui/PairPrompt.h"
#include "widgets/PageRegistry.h"

#include <QMainWindow>

namespace folvia::LinkViews {

MakePhoneView phoneViews(LibraryModel* model)
{
    return [model](const QString& name, const std::string& phoneID, QWidget* parent) {
        return PageRegistry::shared().makePhoneView(name, model, phoneID, parent);
    };
}

void registerViews(PageRegistry& registry)
{
    registry.addPage(SidebarItem(SidebarItem::phones).id(), [](LibraryModel* model) {
        return new PhonesView(model->phonesController(), model->libraryController(), phoneViews(model));
    });
    // The pointer isn't kept because the window is the prompt's QObject parent and deletes it.
    registry.addWindowParts([](const WindowPlaces& places) { new PairPrompt(places.model->phonesController(), places.window); });
}

}
