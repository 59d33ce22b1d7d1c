/*
 * Builds the menu offered for a group of songs, choosing and enabling entries from the player,
 * library and tag editor state at that moment. The constructor fills its own menu through
 * addEntries, which a caller with another menu can use directly; addEntries in turn puts the play
 * entries first when asked. Labels and enabled states are settled while building and do not follow
 * later changes. The actions made here hold their own copies of the song list, because they run
 * after the building call has returned.
 */
#include "browse/ui/TrackMenu.h"

#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/tagedit/TagEditController.h"
#include "browse/ui/BrowseActions.h"
#include "playback/Player.h"
#include "widgets/FileReveal.h"

#include <QGuiApplication>
#include <QLocale>

namespace folvia {

namespace {

// A player action, disabled while the app has no player.
void addPlayerAction(QMenu* menu, const BrowseViewUses& uses, const QString& title, std::function<void(Player&)> act)
{
    // The player is looked up again on the click, since the one seen while building may be gone by
    // then. With the controller as context object, Qt drops the connection if the controller is
    // destroyed first.
    QAction* action = menu->addAction(title, &uses.playback, [uses, act = std::move(act)] {
        if (Player* player = uses.playback.player())
            act(*player);
    });
    action->setEnabled(uses.playback.player() != nullptr);
}

}

TrackMenu::TrackMenu(const BrowseViewUses& uses, std::vector<Track> tracks, bool includesPlay, const QString& newPlaylistName,
                     QWidget* parent)
    : QMenu(parent)
{
    addEntries(this, uses, tracks, includesPlay, newPlaylistName);
}

void TrackMenu::addPlayEntries(QMenu* menu, const BrowseViewUses& uses, const std::vector<Track>& tracks)
{
    if (partying(uses)) {
        addPlayerAction(menu, uses, QStringLiteral("Play Now"), [tracks](Player& player) { player.play(tracks, 0); });
        menu->addAction(QStringLiteral("Add to Party Queue"), &uses.playback, [uses, tracks] { uses.playback.queueForParty(tracks, false); });
        return;
    }
    addPlayerAction(menu, uses, QStringLiteral("Play"), [tracks](Player& player) { player.play(tracks, 0); });
    addPlayerAction(menu, uses, QStringLiteral("Shuffle"), [tracks](Player& player) { player.playShuffled(tracks); });
}

bool TrackMenu::partying(const BrowseViewUses& uses)
{
    // Without a player there is no party, so addPlayEntries then shows Play and Shuffle, both
    // disabled.
    return uses.playback.player() && uses.playback.player()->isPartying();
}

bool TrackMenu::nextHeld()
{
    // Asks the window system for the keys held right now, not the state left by the last event Qt
    // delivered.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
}

void TrackMenu::addEntries(QMenu* menu, const BrowseViewUses& uses, const std::vector<Track>& tracks, bool includesPlay,
                           const QString& newPlaylistName)
{
    if (includesPlay) {
        addPlayEntries(menu, uses, tracks);
        menu->addSeparator();
    }
    addPlayerAction(menu, uses, QStringLiteral("Play Next"), [tracks](Player& player) { player.playNext(tracks); });
    addPlayerAction(menu, uses, QStringLiteral("Add to Queue"), [tracks](Player& player) { player.addToQueue(tracks); });

    std::vector<int64_t> ids;
    for (const Track& t : tracks)
        ids.push_back(t.id);
    menu->addMenu(BrowseActions::addToPlaylistMenu(uses, {SongDrag::tracks(std::move(ids))}, newPlaylistName, menu));

    // One answer for the whole group picks the entry. The value to set is fixed with the label, so
    // a click does what the label says even if the state has changed since.
    if (uses.library.isFavorite(tracks))
        menu->addAction(QStringLiteral("Remove from Favorites"), &uses.library, [uses, tracks] { uses.library.setFavorite(tracks, false); });
    else
        menu->addAction(QStringLiteral("Add to Favorites"), &uses.library, [uses, tracks] { uses.library.setFavorite(tracks, true); });
    menu->addSeparator();

    menu->addAction(QStringLiteral("Show in File Manager"), &uses.library, [uses, tracks] {
        std::vector<std::filesystem::path> files;
        // Paths are looked up on the click, and songs without a file are left out, so fewer files
        // than songs may be revealed.
        for (const Track& t : tracks)
            if (auto file = uses.library.music().file(t.storePath))
                files.push_back(*file);
        revealFiles(files);
    });
    const bool one = tracks.size() == 1;
    QAction* writeTags = menu->addAction(one ? QStringLiteral("Write Tags into File…") : QStringLiteral("Write Tags into Files…"),
                                         &uses.tagEdit, [uses, tracks] { uses.tagEdit.writeTags(tracks); });
    writeTags->setEnabled(uses.library.canWriteTags() && !uses.tagEdit.tagWriting());
    menu->addSeparator();

    // The count follows the user's locale: 1200 songs read "Delete 1,200 Songs from Library" in US
    // English.
    const QString remove = one ? QStringLiteral("Delete from Library")
                               : QStringLiteral("Delete ") + QLocale().toString(qulonglong(tracks.size()))
                                     + QStringLiteral(" Songs from Library");
    QAction* deleting = menu->addAction(remove, &uses.library, [uses, tracks] { uses.library.deleteSongs(tracks); });
    deleting->setEnabled(uses.library.canDelete());
}

}
