#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "store/Records.h"

#include <vector>

class QMessageBox;
class QWidget;

namespace folvia {

// Asks, window-modally over `parent`, whether to delete these songs for good; its one action,
// "Delete Permanently", purges them through the model. The question names the songs given
// here, whatever happens to the selection meanwhile. The box deletes itself when answered or
// dismissed; `finished` of the box tells the presenting view that the question is gone.
QMessageBox* purgeConfirmation(const BrowseViewUses& uses, std::vector<DeletedTrack> songs, QWidget* parent);

}
