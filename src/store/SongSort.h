#pragma once

#include <QString>

namespace folvia {

// One key of the song table's sort order: a song field by name ("groupArtist", "title" …),
// its direction, and whether names compare in the user's locale or by plain character order.
struct SongSort {
    QString key;
    bool ascending = true;
    bool localized = false;

    bool operator==(const SongSort&) const = default;
};

}
