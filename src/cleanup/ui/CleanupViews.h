#pragma once

namespace folvia {

class PageRegistry;

namespace CleanupViews {
// The Cleanup section as the page of the sidebar's Cleanup destination.
void registerViews(PageRegistry& registry);
}

}
