#pragma once

namespace folvia {
class PageRegistry;
namespace LinkViews {
// The All Phones page and the pairing prompt over the main window.
void registerViews(PageRegistry& registry);
}
}
