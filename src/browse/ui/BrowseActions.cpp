#include "browse/ui/BrowseActions.h"

#include "app/LibraryModel.h"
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

bool canPlay(const LibraryModel* model) { return model && model->playbackController().player(); }

bool isPartying(const LibraryModel* model) { return canPlay(model) && model->playbackController().player()->isPartying(); }

QMenu* addToPlaylistMenu(LibraryModel* model, std::vector<SongDrag> songs, const QString& name, QWidget* parent)
{
    return new AddToPlaylistMenu(
        model->playlistsController().playlists(),
        [model, songs, name] { model->playlistsController().newPlaylist(name, songs); },
        [model, songs](int64_t playlist) { model->playlistsController().add(songs, playlist); }, parent);
}

namespace {

bool altHeld() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); }

void playSongs(LibraryModel* model, const std::vector<Track>& songs, bool shuffled, bool next)
{
    if (!canPlay(model) || songs.empty())
        return;
    Player* player = model->playbackController().player();
    if (player->isPartying()) {
        std::vector<Track> queued = songs;
        if (shuffled)
            std::shuffle(queued.begin(), queued.end(), std::mt19937(std::random_device{}()));
        model->playbackController().queueForParty(queued, next);
        return;
    }
    if (shuffled)
        player->playShuffled(songs);
    else
        player->play(songs, 0);
}

}

void playSongs(LibraryModel* model, const std::vector<Track>& songs, bool shuffled)
{
    playSongs(model, songs, shuffled, altHeld());
}

void playArtist(LibraryModel* model, const QString& artist, bool shuffled, QObject* context)
{
    if (!canPlay(model))
        return;
    QPointer<LibraryModel> guard(model);
    // The Alt key counts as it is held at the click, not when the songs arrive.
    const bool next = altHeld();
    tasks::run(
        context, [store = model->libraryController().store(), name = artist.toStdString()] { return BrowseQueries::artistTracks(store, name, {}); },
        [guard, shuffled, next](std::vector<Track> songs) {
            if (guard)
                playSongs(guard, songs, shuffled, next);
        });
}

void addAlbumItems(QMenu* menu, LibraryModel* model, const AlbumSummary& album)
{
    const bool playable = canPlay(model);
    QAction* play = menu->addAction(QStringLiteral("Play"), model, [model, album] { model->playbackController().play(album, false); });
    QAction* shuffle = menu->addAction(QStringLiteral("Shuffle"), model, [model, album] { model->playbackController().play(album, true); });
    menu->addSeparator();
    QAction* next = menu->addAction(QStringLiteral("Play Next"), model, [model, album] { model->playbackController().queue(album, true); });
    QAction* later = menu->addAction(QStringLiteral("Add to Queue"), model, [model, album] { model->playbackController().queue(album, false); });
    for (QAction* action : {play, shuffle, next, later})
        action->setEnabled(playable);
    const QString name = album.title.empty() ? QStringLiteral("Unknown Album") : QString::fromStdString(album.title);
    menu->addMenu(addToPlaylistMenu(model, {SongDrag::album(album.artist, album.title)}, name, menu));
}

void addArtistItems(QMenu* menu, LibraryModel* model, const QString& artist, QObject* context)
{
    const bool playable = canPlay(model);
    QAction* play = menu->addAction(QStringLiteral("Play"), context, [model, artist, context] {
        playArtist(model, artist, false, context);
    });
    QAction* shuffle = menu->addAction(QStringLiteral("Shuffle"), context, [model, artist, context] {
        playArtist(model, artist, true, context);
    });
    play->setEnabled(playable);
    shuffle->setEnabled(playable);
    menu->addSeparator();
    menu->addMenu(addToPlaylistMenu(model, {SongDrag::artist(artist.toStdString())}, artist, menu));
}

}

}
