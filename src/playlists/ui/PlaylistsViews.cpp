/*
 * Connects the playlist page and the sidebar's "Editing" section to the window. Registration hands
 * the registry two callbacks, and the widgets are built once those run with a model. The page gets
 * its controllers as one bundle, while the section asks the playlists controller directly and
 * brings its tile up to date on that controller's signals.
 */
#include "playlists/ui/PlaylistsViews.h"

#include "app/Covers.h"
#include "app/LibraryModel.h"
#include "app/SidebarItem.h"
#include "app/playlists/PlaylistsController.h"
#include "playlists/ui/PlaylistDropTarget.h"
#include "playlists/ui/PlaylistsView.h"
#include "widgets/Look.h"
#include "widgets/PageRegistry.h"

#include <QLabel>
#include <QVBoxLayout>

namespace folvia {

namespace {

// The sidebar's "Editing" section: shown while the model's editing playlist is listed, with the
// tile of the first playlist of that id.
void addEditingSection(const WindowPlaces& places)
{
    if (!places.sidebarColumn)
        return;
    LibraryModel* model = places.model;
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("editingSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(8, 6, 8, 8);
    auto* title = new QLabel(QStringLiteral("Editing"), section);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    title->setFont(font);
    Look::setSecondary(title);
    column->addWidget(title);
    places.sidebarColumn->addWidget(section);
    auto refresh = [model, section, column] {
        std::optional<PlaylistSummary> editing;
        // An editing id that matches no listed playlist leaves `editing` empty, so the section
        // hides just as it does when nothing is being edited.
        if (auto id = model->playlistsController().editingPlaylist())
            for (const auto& playlist : model->playlistsController().playlists())
                if (playlist.id == *id) {
                    editing = playlist;
                    break;
                }
        // The tile is looked up on each run instead of being captured, so no pointer to a deleted
        // tile is kept.
        auto* tile = section->findChild<PlaylistDropTarget*>();
        if (!editing) {
            delete tile;
            section->hide();
            return;
        }
        // While the id stays the same, the widget is kept and only takes the new summary. Going
        // from playlist 7 to playlist 9 deletes the tile and builds another.
        if (tile && tile->playlist().id == editing->id) {
            tile->setPlaylist(*editing);
        } else {
            delete tile;
            column->addWidget(new PlaylistDropTarget(model->playlistsController(), *editing, section));
        }
        section->show();
    };
    // With `section` as the context object, Qt drops both connections when it is destroyed, so the
    // lambda can't run on dead widgets.
    QObject::connect(&model->playlistsController(), &PlaylistsController::editingPlaylistChanged, section, refresh);
    QObject::connect(&model->playlistsController(), &PlaylistsController::playlistsChanged, section, refresh);
    // The signals report later changes only, so the first state is set here.
    refresh();
}

}

PlaylistViewUses PlaylistsViews::uses(LibraryModel* model)
{
    return {model->libraryController(), model->playlistsController(), model->playbackController(), model->browseController(),
            model->noticeBoard(), *model->memory(), coverSource(model)};
}

void PlaylistsViews::registerViews(PageRegistry& registry)
{
    registry.addPage(SidebarItem(SidebarItem::playlists).id(), [](LibraryModel* model) { return new PlaylistsView(uses(model)); });
    registry.addWindowParts(addEditingSection);
}

}
