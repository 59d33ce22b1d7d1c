#pragma once

namespace folvia {

class ImportController;
class LibraryController;
class NoticeBoard;
class PhonesController;
class PlaylistsController;

// What the phone-sync views read, follow and ask: the manifests, the link and its syncs are the
// phones controller's; the library, playlists and imports feed the manifests and the sync sheet.
struct SyncViewUses {
    LibraryController& library;
    PhonesController& phones;
    ImportController& imports;
    PlaylistsController& playlists;
    NoticeBoard& notices;
};

}
