#pragma once

#include "app/SidebarItem.h"

class QWidget;

namespace folvia {

class LibraryModel;

// The pages of the browsing destinations of the sidebar. The main window asks here first for
// every destination and shows what it gets; none means the page lives elsewhere.
namespace BrowsePages {

// A new page for `item`, or none when the browsing views have no page for it.
QWidget* make(LibraryModel* model, SidebarItem item);

}

}
