#pragma once

namespace folvia {

class PageRegistry;

namespace SharingViews {

// The Network Sharing page, the sidebar's `sharing` destination.
void registerViews(PageRegistry& registry);

}

}
