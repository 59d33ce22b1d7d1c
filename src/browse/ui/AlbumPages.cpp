/*
 * Turns a sidebar item into a new page: a BrowseSection around a root page that a callback builds.
 * The section passes that callback an open function, and each root connects its own openAlbum
 * signal to it, so that choosing an album extends the section's path.
 */
#include "browse/ui/AlbumPages.h"

#include "browse/ui/AlbumGridView.h"
#include "browse/ui/AlbumViews.h"
#include "browse/ui/ArtistsView.h"
#include "browse/ui/GenresView.h"
#include "widgets/Look.h"

#include <QLabel>
#include <QVBoxLayout>

namespace folvia {

namespace {

// An album grid under the section's title.
QWidget* gridPage(const BrowseViewUses& uses, const QString& title, AlbumGridModel::Config config,
                  std::function<void(const AlbumSummary&)> openAlbum)
{
    auto* page = new QWidget;
    page->setWindowTitle(title);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* heading = Look::label(title, 22, QFont::Bold, false, page);
    heading->setContentsMargins(24, 16, 24, 0);
    column->addWidget(heading);
    auto* grid = new AlbumGridView(uses, config, {}, page);
    // The grid is also the connection's context, so the moved-in function is released along with
    // it.
    QObject::connect(grid, &AlbumGridView::openAlbum, grid, std::move(openAlbum));
    column->addWidget(grid, 1);
    return page;
}

}

QWidget* AlbumPages::make(const BrowseViewUses& uses, SidebarItem item)
{
    switch (item.value()) {
    case SidebarItem::albums:
        // The configuration is built inside the callback, which holds its own copy of `uses` and
        // depends on nothing in this function's scope.
        return new BrowseSection(uses, item, [uses](auto open) {
            AlbumGridModel::Config config;
            config.filtersByName = true;
            return gridPage(uses, QStringLiteral("Albums"), config, std::move(open));
        });
    case SidebarItem::recentlyAdded:
        return new BrowseSection(uses, item, [uses](auto open) {
            AlbumGridModel::Config config;
            // A fixed sort also removes the sort menu from the grid's header.
            config.fixedSort = AlbumSort::added;
            config.limit = 200;
            return gridPage(uses, QStringLiteral("Recently Added"), config, std::move(open));
        });
    case SidebarItem::artists:
        return new BrowseSection(uses, item, [uses](auto open) {
            auto* page = new ArtistsView(uses);
            QObject::connect(page, &ArtistsView::openAlbum, page, std::move(open));
            return page;
        });
    case SidebarItem::genres:
        return new BrowseSection(uses, item, [uses](auto open) {
            auto* page = new GenresView(uses);
            QObject::connect(page, &GenresView::openAlbum, page, std::move(open));
            return page;
        });
    // The caller has to expect null here. Pages made above have no parent, so the caller takes
    // them over.
    default: return nullptr;
    }
}

}
