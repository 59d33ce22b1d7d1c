#pragma once

#include "store/Records.h"

#include <vector>

class QMessageBox;
class QWidget;

namespace folvia {

class LibraryModel;

// Asks before deleting songs for good and purges them when the answer is "Delete Permanently".
// The songs are fixed when asked. The question is window-modal and deletes itself when closed;
// cancelling does nothing.
QMessageBox* askToPurge(LibraryModel* model, std::vector<DeletedTrack> songs, QWidget* parent);

}
