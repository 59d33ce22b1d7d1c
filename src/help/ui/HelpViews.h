#pragma once

namespace folvia {

class PageRegistry;

namespace HelpViews {

// The help window, registered as the window "help": a whole window of its own (not content for
// one the app makes), showing the app's one help state.
void registerViews(PageRegistry& registry);

}

}
