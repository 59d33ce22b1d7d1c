#pragma once

#include "art/CoverSource.h"
#include "store/Records.h"

#include <functional>
#include <vector>

class QString;
class QWidget;

namespace folvia {

class ArtController;
class BrowseController;
class LibraryController;
class NoticeBoard;
class PlaybackController;
class PlaylistsController;
class SectionMemory;
class TagEditController;

// What the browse views show and act through, picked from the context by the page factory
// (BrowsePages::uses) so that no view reaches the whole context. A view keeps a copy: the
// controllers outlive every view.
struct BrowseViewUses {
    LibraryController& library;
    BrowseController& browse;
    PlaybackController& playback;
    PlaylistsController& playlists;
    ArtController& art;
    TagEditController& tagEdit;
    NoticeBoard& notices;
    // Where the user was in each section; null where nothing is remembered.
    SectionMemory* memory = nullptr;
    // The library's covers.
    CoverSource covers;
    // A view of songs another subsystem offers by name ("tagEditor", "fileTagsNote"), or null
    // when none is offered.
    std::function<QWidget*(const QString& name, const std::vector<Track>& tracks, std::function<void()> done,
                           QWidget* parent)>
        songView;
};

}
