/*
 * Turns menu picks and button presses into calls on the playback and playlists controllers. The
 * song actions end in one internal playSongs, which picks between the party queue and replacing
 * the player's queue. An artist's songs are first fetched by a task and then take the same way,
 * while album entries go straight to the playback controller. Nothing is kept here between calls:
 * the menu closures carry their own copies of what they need.
 */
#include "browse/ui/BrowseActions.h"

#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/playlists/PlaylistsController.h"
#include "browse/BrowseModels.h"
#include "platform/Tasks.h"
#include "playback/Player.h"
#include "widgets/AddToPlaylistMenu.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <random>

namespace folvia {

namespace BrowseActions {

bool canPlay(const BrowseViewUses& uses) { return uses.playback.player() != nullptr; }

bool isPartying(const BrowseViewUses& uses) { return canPlay(uses) && uses.playback.player()->isPartying(); }

// The closures hold copies of the songs and the name, so they don't depend on the caller's
// arguments while the menu is open.
QMenu* addToPlaylistMenu(const BrowseViewUses& uses, std::vector<SongDrag> songs, const QString& name, QWidget* parent)
{
    return new AddToPlaylistMenu(
        uses.playlists.playlists(),
        [uses, songs, name] { uses.playlists.newPlaylist(name, songs); },
        [uses, songs](int64_t playlist) { uses.playlists.add(songs, playlist); }, parent);
}

namespace {

bool altHeld() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); }

// The Alt state comes in as next, so a caller that waits for its songs can read the key
// beforehand. Outside a party next has no effect.
void playSongs(const BrowseViewUses& uses, const std::vector<Track>& songs, bool shuffled, bool next)
{
    if (!canPlay(uses) || songs.empty())
        return;
    Player* player = uses.playback.player();
    if (player->isPartying()) {
        // The caller's list is const, so the shuffle works on a copy; the party queue then
        // receives an order that is already settled.
        std::vector<Track> queued = songs;
        if (shuffled)
            std::shuffle(queued.begin(), queued.end(), std::mt19937(std::random_device{}()));
        uses.playback.queueForParty(queued, next);
        return;
    }
    if (shuffled)
        player->playShuffled(songs);
    else
        player->play(songs, 0);
}

}

void playSongs(const BrowseViewUses& uses, const std::vector<Track>& songs, bool shuffled)
{
    playSongs(uses, songs, shuffled, altHeld());
}

void playArtist(const BrowseViewUses& uses, const QString& artist, bool shuffled, QObject* context)
{
    if (!canPlay(uses))
        return;
    // The query takes time, and the playback controller may be gone when the songs arrive. The
    // callback checks this pointer before it touches the controller reference held in uses.
    QPointer<PlaybackController> guard(&uses.playback);
    // The Alt key counts as it is held at the click, not when the songs arrive.
    const bool next = altHeld();
    tasks::run(
        context, [store = uses.library.store(), name = artist.toStdString()] { return BrowseQueries::artistTracks(store, name, {}); },
        [guard, uses, shuffled, next](std::vector<Track> songs) {
            if (guard)
                playSongs(uses, songs, shuffled, next);
        });
}

void addAlbumItems(QMenu* menu, const BrowseViewUses& uses, const AlbumSummary& album)
{
    // Read once while the menu is built: a player that appears while the menu is open doesn't
    // enable the entries.
    const bool playable = canPlay(uses);
    QAction* play = menu->addAction(QStringLiteral("Play"), &uses.playback, [uses, album] { uses.playback.play(album, false); });
    QAction* shuffle = menu->addAction(QStringLiteral("Shuffle"), &uses.playback, [uses, album] { uses.playback.play(album, true); });
    menu->addSeparator();
    QAction* next = menu->addAction(QStringLiteral("Play Next"), &uses.playback, [uses, album] { uses.playback.queue(album, true); });
    QAction* later = menu->addAction(QStringLiteral("Add to Queue"), &uses.playback, [uses, album] { uses.playback.queue(album, false); });
    for (QAction* action : {play, shuffle, next, later})
        action->setEnabled(playable);
    // The fallback only names the new playlist. The drag below keeps the empty title, so the album
    // is still identified by its stored values.
    const QString name = album.title.empty() ? QStringLiteral("Unknown Album") : QString::fromStdString(album.title);
    menu->addMenu(addToPlaylistMenu(uses, {SongDrag::album(album.artist, album.title)}, name, menu));
}

void addArtistItems(QMenu* menu, const BrowseViewUses& uses, const QString& artist, QObject* context)
{
    const bool playable = canPlay(uses);
    QAction* play = menu->addAction(QStringLiteral("Play"), context, [uses, artist, context] {
        playArtist(uses, artist, false, context);
    });
    QAction* shuffle = menu->addAction(QStringLiteral("Shuffle"), context, [uses, artist, context] {
        playArtist(uses, artist, true, context);
    });
    play->setEnabled(playable);
    shuffle->setEnabled(playable);
    menu->addSeparator();
    menu->addMenu(addToPlaylistMenu(uses, {SongDrag::artist(artist.toStdString())}, artist, menu));
}

}

}
