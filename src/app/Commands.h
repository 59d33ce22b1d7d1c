#pragma once

#include <QString>

#include <vector>

namespace folvia {

class ImportController;
class LibraryController;
struct WindowUses;

// Every menu command of the application. The menus and the toolbar are built from the
// item lists below, so what is shown, its title, its shortcut and whether it can be chosen
// follow the controllers' state in one place.
enum class Command {
    newPlaylist,
    importMusicLibrary,
    addFolder,
    importICloudFolder,
    importPlaylist,
    rescanFolders,
    writeAllTags,
    exportLibraryCSV,
    playPause,
    next,
    previous,
    toggleShuffle,
    cycleRepeat,
    toggleNowPlaying,
    party,
    showPartyQueue,
    showHelp,
};

struct MenuItem {
    Command command{};
    QString title;
    QString shortcut;  // portable text ("Ctrl+Shift+I"); empty for none
    bool enabled = true;
    bool divider = false;

    static MenuItem separator()
    {
        MenuItem item;
        item.divider = true;
        return item;
    }
};

// What the Controls menu reads of the player.
struct PlayerState {
    enum class Repeat { off,
                        all,
                        one };
    bool present = false;  // the player exists
    bool isPlaying = false;
    bool hasCurrentTrack = false;
    bool shuffleEnabled = false;
    Repeat repeatMode = Repeat::off;
    bool isPartying = false;
};

namespace Commands {

// True when an import may start: the library is open, no import is preparing or running and
// no plan waits for confirmation. The File menu's and the toolbar's import items follow it.
bool importsAllowed(const LibraryController& library, const ImportController& imports);

// The import items shared by the File menu and the toolbar's Import menu, enabled together.
std::vector<MenuItem> importItems(const LibraryController& library, const ImportController& imports);

// True when "Write Tags into All Files…" may be chosen: the library is open, the tag writer
// exists and no write is under way.
bool writeAllTagsAllowed(bool hasStore, bool canWriteTags, bool writing);

// The File menu's own group: "New Playlist", the import items, "Write Tags into All Files…"
// and "Export Library as CSV…", with dividers between.
std::vector<MenuItem> fileItems(const WindowUses& uses);

// The Controls menu; its titles name what each item will do.
std::vector<MenuItem> controlsItems(const PlayerState& player, bool showingNowPlaying);

}

}
