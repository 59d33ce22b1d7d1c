#pragma once

#include "store/Records.h"

#include <QString>

#include <vector>

namespace folvia {

// The texts of the one question asked before songs are deleted for good. Purging cannot be
// undone from the app, so every way to it goes through this question.
struct PurgeConfirmation {
    // "Delete “Title” permanently?" for one song, else "Delete 3 songs permanently?".
    static QString title(const std::vector<DeletedTrack>& songs);
    static QString message(size_t count);
    static QString actionTitle() { return QStringLiteral("Delete Permanently"); }
};

}
