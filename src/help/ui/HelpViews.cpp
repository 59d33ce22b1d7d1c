/*
 * Registers a factory that makes the help window on request, bound to the shared HelpState; the
 * library model is ignored.
 */
#include "help/ui/HelpViews.h"

#include "help/HelpState.h"
#include "help/ui/HelpWindow.h"
#include "widgets/PageRegistry.h"

namespace folvia::HelpViews {

void registerViews(PageRegistry& registry)
{
    registry.addWindowView(QStringLiteral("help"), [](LibraryModel*) -> QWidget* { return new HelpWindow(&HelpState::shared()); });
}

}
