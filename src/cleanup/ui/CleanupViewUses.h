#pragma once

#include "art/CoverSource.h"

#include <QWidget>

#include <functional>

namespace folvia {

class ArtController;
class CleanupController;
class LibraryController;
class NoticeBoard;
class PlaybackController;
class SongChanges;

// What the Cleanup section and its tabs read and change: the fixes of the cleanup controller,
// the library's store the finders read, the player a copy is heard on, the missing art, the
// versions that make the section load again, the change that keeps it disabled, and the covers.
struct CleanupViewUses {
    LibraryController& library;
    CleanupController& cleanup;
    PlaybackController& playback;
    ArtController& art;
    NoticeBoard& notices;
    SongChanges& songChanges;
    CoverSource covers;
    // The Art tab's content, from the art views; null when they offer none.
    std::function<QWidget*()> missingArtTab;
};

}
