#include "browse/ui/BrowsePages.h"

#include "app/LibraryModel.h"
#include "app/Covers.h"
#include "app/NoticeBoard.h"
#include "app/browse/BrowseController.h"
#include "browse/ui/AlbumPages.h"
#include "browse/ui/DeletedSongsView.h"
#include "browse/ui/SongsView.h"
#include "browse/ui/TrackInspector.h"
#include "widgets/PageRegistry.h"

#include <QMainWindow>
#include <QScreen>
#include <QSplitter>

namespace folvia {

namespace {

// The info pane: the column after the detail area, shown while songs are selected.
void placeInspector(const WindowPlaces& places)
{
    const BrowseViewUses uses = BrowsePages::uses(places.model);
    QMainWindow* window = places.window;
    QSplitter* split = places.columns;
    auto* inspector = new TrackInspector(uses, split);
    split->addWidget(inspector);
    const int index = split->indexOf(inspector);
    split->setStretchFactor(index, 0);
    split->setCollapsible(index, false);
    inspector->setVisible(TrackInspector::shown(uses));
    // The window's frames before and after the pane last widened it, while it stays so.
    auto widened = std::make_shared<std::optional<std::pair<QRect, QRect>>>();
    auto follow = [uses, window, split, inspector, widened] {
        const bool shown = TrackInspector::shown(uses);
        if (shown == inspector->isVisible())
            return;
        if (!shown) {
            inspector->hide();
            // The width the pane took is given back, unless the user sized the window since.
            if (*widened && window->geometry().width() == (*widened)->second.width()) {
                QRect back = window->geometry();
                back.setX((*widened)->first.x());
                back.setWidth((*widened)->first.width());
                window->setGeometry(back);
            }
            widened->reset();
            return;
        }
        // A window too narrow for its page and the pane grows by what is missing rather than
        // squeezing the page, and gives that width back when the pane closes (above). What the
        // page needs is what its content needs, not the window's minimum: a window at its usual
        // width has room for both.
        const QRect before = window->geometry();
        const QRect after = TrackInspector::roomFor(before, window->minimumSizeHint().width(),
                                                    window->screen() ? std::optional(window->screen()->availableGeometry()) : std::nullopt);
        if (after != before) {
            window->setGeometry(after);
            *widened = std::pair(before, after);
        }
        const int width = inspector->width() > 1 && inspector->width() >= TrackInspector::minimumWidth
                              ? inspector->width()
                              : TrackInspector::idealWidth;
        QList<int> sizes = split->sizes();
        const int total = split->width() + after.width() - before.width();
        inspector->show();
        split->setSizes({sizes[0], std::max(0, total - sizes[0] - width - 2 * split->handleWidth()), width});
    };
    QObject::connect(&uses.browse, &BrowseController::selectionChanged, window, follow);
    QObject::connect(&uses.browse, &BrowseController::deletedSelectionChanged, window, follow);
}

}

BrowseViewUses BrowsePages::uses(LibraryModel* model)
{
    return {model->libraryController(),
            model->browseController(),
            model->playbackController(),
            model->playlistsController(),
            model->artController(),
            model->tagEditController(),
            model->noticeBoard(),
            model->memory(),
            coverSource(model),
            [model](const QString& name, const std::vector<Track>& tracks, std::function<void()> done, QWidget* parent) {
                return PageRegistry::shared().makeSongView(name, model, tracks, std::move(done), parent);
            }};
}

QWidget* BrowsePages::make(const BrowseViewUses& uses, SidebarItem item)
{
    switch (item.value()) {
    case SidebarItem::songs: return new SongsView(uses, false);
    case SidebarItem::favorites: return new SongsView(uses, true);
    case SidebarItem::deleted: return new DeletedSongsView(uses);
    default: return AlbumPages::make(uses, item);
    }
}

void BrowsePages::registerViews(PageRegistry& registry)
{
    for (SidebarItem item : {SidebarItem::artists, SidebarItem::albums, SidebarItem::songs, SidebarItem::favorites,
                             SidebarItem::genres, SidebarItem::recentlyAdded, SidebarItem::deleted})
        registry.addPage(item.id(), [item](LibraryModel* model) { return make(uses(model), item); });
    registry.addWindowParts(placeInspector);
}

}
