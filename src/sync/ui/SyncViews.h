#pragma once

namespace folvia {

class PageRegistry;

// The phone sync's pages: Manifests and Quarantine.
namespace SyncViews {
void registerViews(PageRegistry& registry);
}

}
