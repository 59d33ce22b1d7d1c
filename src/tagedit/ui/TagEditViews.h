#pragma once

namespace folvia {

class PageRegistry;

// Tag editing's views for the rest of the app: the tag editor and the file-tags note that the
// info pane shows, and the confirmation sheet of a tag-write plan over the main window.
namespace TagEditViews {
void registerViews(PageRegistry& registry);
}

}
