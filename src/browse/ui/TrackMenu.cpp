#include "browse/ui/TrackMenu.h"

#include "app/LibraryModel.h"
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
void addPlayerAction(QMenu* menu, LibraryModel* model, const QString& title, std::function<void(Player&)> act)
{
    QAction* action = menu->addAction(title, model, [model, act = std::move(act)] {
        if (Player* player = model->playbackController().player())
            act(*player);
    });
    action->setEnabled(model->playbackController().player() != nullptr);
}

}

TrackMenu::TrackMenu(LibraryModel* model, std::vector<Track> tracks, bool includesPlay, const QString& newPlaylistName,
                     QWidget* parent)
    : QMenu(parent)
{
    addEntries(this, model, tracks, includesPlay, newPlaylistName);
}

void TrackMenu::addPlayEntries(QMenu* menu, LibraryModel* model, const std::vector<Track>& tracks)
{
    if (partying(model)) {
        addPlayerAction(menu, model, QStringLiteral("Play Now"), [tracks](Player& player) { player.play(tracks, 0); });
        menu->addAction(QStringLiteral("Add to Party Queue"), model, [model, tracks] { model->playbackController().queueForParty(tracks, false); });
        return;
    }
    addPlayerAction(menu, model, QStringLiteral("Play"), [tracks](Player& player) { player.play(tracks, 0); });
    addPlayerAction(menu, model, QStringLiteral("Shuffle"), [tracks](Player& player) { player.playShuffled(tracks); });
}

bool TrackMenu::partying(const LibraryModel* model)
{
    return model->playbackController().player() && model->playbackController().player()->isPartying();
}

bool TrackMenu::nextHeld()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
}

void TrackMenu::addEntries(QMenu* menu, LibraryModel* model, const std::vector<Track>& tracks, bool includesPlay,
                           const QString& newPlaylistName)
{
    if (includesPlay) {
        addPlayEntries(menu, model, tracks);
        menu->addSeparator();
    }
    addPlayerAction(menu, model, QStringLiteral("Play Next"), [tracks](Player& player) { player.playNext(tracks); });
    addPlayerAction(menu, model, QStringLiteral("Add to Queue"), [tracks](Player& player) { player.addToQueue(tracks); });

    std::vector<int64_t> ids;
    for (const Track& t : tracks)
        ids.push_back(t.id);
    menu->addMenu(BrowseActions::addToPlaylistMenu(model, {SongDrag::tracks(std::move(ids))}, newPlaylistName, menu));

    if (model->libraryController().isFavorite(tracks))
        menu->addAction(QStringLiteral("Remove from Favorites"), model, [model, tracks] { model->libraryController().setFavorite(tracks, false); });
    else
        menu->addAction(QStringLiteral("Add to Favorites"), model, [model, tracks] { model->libraryController().setFavorite(tracks, true); });
    menu->addSeparator();

    menu->addAction(QStringLiteral("Show in File Manager"), model, [model, tracks] {
        std::vector<std::filesystem::path> files;
        for (const Track& t : tracks)
            if (auto file = model->libraryController().music().file(t.storePath))
                files.push_back(*file);
        revealFiles(files);
    });
    const bool one = tracks.size() == 1;
    QAction* writeTags = menu->addAction(one ? QStringLiteral("Write Tags into File…") : QStringLiteral("Write Tags into Files…"),
                                         model, [model, tracks] { model->tagEditController().writeTags(tracks); });
    writeTags->setEnabled(model->libraryController().canWriteTags() && !model->tagEditController().tagWriting());
    menu->addSeparator();

    const QString remove = one ? QStringLiteral("Delete from Library")
                               : QStringLiteral("Delete ") + QLocale().toString(qulonglong(tracks.size()))
                                     + QStringLiteral(" Songs from Library");
    QAction* deleting = menu->addAction(remove, model, [model, tracks] { model->libraryController().deleteSongs(tracks); });
    deleting->setEnabled(model->libraryController().canDelete());
}

}
