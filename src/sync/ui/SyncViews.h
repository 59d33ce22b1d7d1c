#pragma once

#include "sync/ui/SyncViewUses.h"

namespace folvia {

class LibraryModel;
class PageRegistry;

// The phone sync's pages: Manifests and Quarantine.
namespace SyncViews {
// The controllers the sync views use, picked from the context.
SyncViewUses uses(LibraryModel* model);
void registerViews(PageRegistry& registry);
}

}
