/*
 * Builds the item lists for the File, import and Controls menus as plain data from the state of
 * the controllers or the player it is passed. Nothing is kept between calls, so a list shows new
 * titles and enabled flags only when it is built again after the state changes. The File list
 * embeds the import list, and the rules for what may be chosen sit in small predicates, so a rule
 * changed there reaches the lists that use it.
 */
#include "app/Commands.h"

#include "app/WindowUses.h"
#include "app/library/LibraryController.h"
#include "app/import/ImportController.h"
#include "app/playlists/PlaylistsController.h"
#include "app/tagedit/TagEditController.h"

namespace folvia::Commands {

namespace {

// `divider` keeps its default of false, and a call that passes `{}` as the shortcut gives an item
// without one.
MenuItem item(Command command, QString title, QString shortcut, bool enabled)
{
    MenuItem m;
    m.command = command;
    m.title = std::move(title);
    m.shortcut = std::move(shortcut);
    m.enabled = enabled;
    return m;
}

}

bool importsAllowed(const LibraryController& library, const ImportController& imports)
{
    return library.hasStore() && imports.importState().isIdle() && !imports.pendingPlan().has_value();
}

bool writeAllTagsAllowed(bool hasStore, bool canWriteTags, bool writing)
{
    return hasStore && canWriteTags && !writing;
}

std::vector<MenuItem> importItems(const LibraryController& library, const ImportController& imports)
{
    // An item also needs the import operations themselves: until the importer exists the
    // items are shown but cannot be chosen.
    const bool enabled = importsAllowed(library, imports) && imports.canImport();
    std::vector<MenuItem> items;
    items.push_back(item(Command::importMusicLibrary, QStringLiteral("Import Music Library"), QStringLiteral("Ctrl+Shift+I"), enabled));
    items.push_back(item(Command::addFolder, QStringLiteral("Add Folder\u2026"), QStringLiteral("Ctrl+O"), enabled));
    // Without such a folder the item is left out, not greyed, so later positions shift: the list
    // has six entries with it and five without. Find an item by its command, not its index.
    if (library.hasICloudFolder())
        items.push_back(item(Command::importICloudFolder, QStringLiteral("Import Folvia Folder in iCloud"), {}, enabled));
    items.push_back(item(Command::importPlaylist, QStringLiteral("Import Playlist\u2026"), {}, enabled));
    items.push_back(MenuItem::separator());
    items.push_back(item(Command::rescanFolders, QStringLiteral("Rescan Folders"), {}, enabled));
    return items;
}

std::vector<MenuItem> fileItems(const WindowUses& uses)
{
    std::vector<MenuItem> items;
    items.push_back(item(Command::newPlaylist, QStringLiteral("New Playlist"), QStringLiteral("Ctrl+N"),
                         uses.library.hasStore() && uses.playlists.canMakePlaylists()));
    items.push_back(MenuItem::separator());
    // The items are moved out of the temporary list, which the range-for keeps alive until the
    // loop ends.
    for (auto& importItem : importItems(uses.library, uses.imports))
        items.push_back(std::move(importItem));
    items.push_back(MenuItem::separator());
    // A write counts as under way while `tagWriting()` holds a value, whatever that value says.
    items.push_back(item(Command::writeAllTags, QStringLiteral("Write Tags into All Files\u2026"), {},
                         writeAllTagsAllowed(uses.library.hasStore(), uses.library.canWriteTags(), uses.tagEdit.tagWriting().has_value())));
    items.push_back(item(Command::exportLibraryCSV, QStringLiteral("Export Library as CSV\u2026"), {},
                         uses.library.hasStore()));
    return items;
}

std::vector<MenuItem> controlsItems(const PlayerState& player, bool showingNowPlaying)
{
    // Without a player only the Now Playing switch can do anything.
    const bool withSong = player.present && player.hasCurrentTrack;
    // Shuffle and repeat need no current song but are closed during a party. Play, Next and
    // Previous are the other way round: they need a song and stay available in a party.
    const bool outsideParty = player.present && !player.isPartying;
    std::vector<MenuItem> items;
    items.push_back(item(Command::playPause, player.isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play"), {}, withSong));
    items.push_back(item(Command::next, QStringLiteral("Next"), QStringLiteral("Ctrl+Right"), withSong));
    items.push_back(item(Command::previous, QStringLiteral("Previous"), QStringLiteral("Ctrl+Left"), withSong));
    items.push_back(MenuItem::separator());
    items.push_back(item(Command::toggleShuffle,
                         player.shuffleEnabled ? QStringLiteral("Turn Shuffle Off") : QStringLiteral("Turn Shuffle On"), {},
                         outsideParty));
    QString repeat;
    // The title names the mode the next press leads to, off to all to one and back to off: with
    // `all` set the item reads "Repeat One". A mode added to the enum needs a case here, or its
    // title stays empty.
    switch (player.repeatMode) {
    case PlayerState::Repeat::off: repeat = QStringLiteral("Repeat All"); break;
    case PlayerState::Repeat::all: repeat = QStringLiteral("Repeat One"); break;
    case PlayerState::Repeat::one: repeat = QStringLiteral("Turn Repeat Off"); break;
    }
    items.push_back(item(Command::cycleRepeat, repeat, {}, outsideParty));
    items.push_back(MenuItem::separator());
    items.push_back(item(Command::toggleNowPlaying,
                         showingNowPlaying ? QStringLiteral("Hide Now Playing") : QStringLiteral("Show Now Playing"),
                         QStringLiteral("Ctrl+Shift+N"), true));
    items.push_back(MenuItem::separator());
    // One command both starts and ends a party; only the title tells which, so the handler has to
    // look at the player's state itself.
    items.push_back(item(Command::party, player.isPartying ? QStringLiteral("End Party\u2026") : QStringLiteral("Start Party"),
                         QStringLiteral("Ctrl+Shift+P"), player.present));
    // Added last, so the items above keep their positions when a party starts or ends.
    if (player.isPartying)
        items.push_back(item(Command::showPartyQueue, QStringLiteral("Show Party Queue"), {}, player.present));
    return items;
}

}
