#pragma once

#include "cleanup/Cleaner.h"
#include "tagedit/TagEdit.h"

#include <vector>

namespace folvia {

// Applies a tag edit to songs in the library, one after another: each song's names and numbers
// change in its row, its Filed Under artist is worked out again and its file moves to the place
// its new names give. The tags inside the files stay as they are.
//
// Each song is edited as the library has it when its turn comes (a record read before another
// change would undo that change). Its file moves first; when its row can't be written the file
// goes back, so row and file keep agreeing. A song that fails counts by the title it had; the
// others go on. Never throws.
Cleaner::Outcome editTracks(Cleaner& cleaner, const std::vector<Track>& tracks, const TagEdit& edit);

}
