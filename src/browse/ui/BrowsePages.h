#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "app/SidebarItem.h"

class QWidget;

namespace folvia {

class LibraryModel;
class PageRegistry;

// The pages of the browsing destinations of the sidebar, and the info pane beside them.
namespace BrowsePages {

// What the browsing views use, picked from the context.
BrowseViewUses uses(LibraryModel* model);

// A new page for `item`, or none when the browsing views have no page for it.
QWidget* make(const BrowseViewUses& uses, SidebarItem item);

// Registers the browsing pages and the info pane's column with the main window's registry.
void registerViews(PageRegistry& registry);

}

}
