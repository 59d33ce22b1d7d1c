#pragma once

namespace folvia {

class BrowseController;
class ImportController;
class LibraryController;
class NoticeBoard;
class PlaybackController;
class PlaylistsController;
class TagEditController;

// The controllers the main window's own views and rules follow and ask (the menus, the status
// bar and its line): the main window picks them from the context and hands them on.
struct WindowUses {
    LibraryController& library;
    ImportController& imports;
    TagEditController& tagEdit;
    PlaybackController& playback;
    PlaylistsController& playlists;
    BrowseController& browse;
    NoticeBoard& notices;
};

}
