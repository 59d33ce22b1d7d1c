#pragma once

#include "art/CoverSource.h"

namespace folvia {

class LibraryModel;

// The covers of `model`'s library, for the views that show them; an empty source without a model.
CoverSource coverSource(LibraryModel* model);

}
