#pragma once

namespace folvia {

class PageRegistry;

// What the import views add to the main window: the Import History page.
namespace ImportViews {

void registerViews(PageRegistry& registry);

}

}
