#pragma once

namespace folvia {
class PageRegistry;
}

namespace folvia::MediaServerViews {

// The Media server box of the Network Sharing page, as the window view "mediaServerBox".
void registerViews(PageRegistry& registry);

}
