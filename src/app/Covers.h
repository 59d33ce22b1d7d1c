#pragma once

#include "art/CoverSource.h"

namespace folvia {

class ArtController;
class LibraryController;
class LibraryModel;

// The covers of the library, for the views that show them: its folders are the library's, its
// version and changes the art controller's.
CoverSource coverSource(const LibraryController& library, ArtController& art);
// The same, picked from the context, for the views still given it; an empty source without one.
CoverSource coverSource(LibraryModel* model);

}
