#pragma once

namespace folvia {

class PageRegistry;

// The album-art pages: the Missing Art tab, shown as the Cleanup section's page.
namespace ArtViews {
void registerViews(PageRegistry& registry);
}

}
