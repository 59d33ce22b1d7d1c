#pragma once

#include "cleanup/ui/CleanupViewUses.h"

namespace folvia {

class LibraryModel;
class PageRegistry;

namespace CleanupViews {
// The Cleanup section as the page of the sidebar's Cleanup destination.
void registerViews(PageRegistry& registry);
// The controllers, covers and Art tab of `model` that the Cleanup section uses.
CleanupViewUses uses(LibraryModel* model);
}

}
