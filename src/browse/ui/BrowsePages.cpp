#include "browse/ui/BrowsePages.h"

#include "browse/ui/AlbumPages.h"
#include "browse/ui/DeletedSongsView.h"
#include "browse/ui/SongsView.h"

namespace folvia {

QWidget* BrowsePages::make(LibraryModel* model, SidebarItem item)
{
    switch (item.value()) {
    case SidebarItem::songs: return new SongsView(model, false);
    case SidebarItem::favorites: return new SongsView(model, true);
    case SidebarItem::deleted: return new DeletedSongsView(model);
    default: return AlbumPages::make(model, item);
    }
}

}
