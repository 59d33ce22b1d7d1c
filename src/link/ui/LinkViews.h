#pragma once

#include "link/ui/PhonesView.h"

namespace folvia {
class LibraryModel;
class PageRegistry;
namespace LinkViews {
// The phone views other subsystems registered, made for the context's controllers.
MakePhoneView phoneViews(LibraryModel* model);
// The All Phones page and the pairing prompt over the main window.
void registerViews(PageRegistry& registry);
}
}
