#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "app/SidebarItem.h"

class QWidget;

namespace folvia {

// The sidebar destinations that list albums: Albums, Recently Added, Artists and Genres, each
// with its album pages on the section's navigation path.
namespace AlbumPages {

// A new page for `item`, or none when it is not one of these destinations.
QWidget* make(const BrowseViewUses& uses, SidebarItem item);

}

}
