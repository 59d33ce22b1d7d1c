#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "browse/BrowseModels.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;

namespace folvia {

class UnavailableView;

// A scrolling grid of album tiles (cover, title, artist) over an AlbumGridModel: one list view
// in icon mode with a painted tile per album, so that only visible tiles cost anything. Covers
// are decoded off the GUI thread and drawn from a cache of tile-sized pictures; a tile whose
// cover has not arrived shows the placeholder, so scrolling never waits for a cover.
class AlbumGridView : public QWidget {
    Q_OBJECT
public:
    AlbumGridView(const BrowseViewUses& uses, AlbumGridModel::Config config, QString artistFilter = {},
                  QWidget* parent = nullptr);

    AlbumGridModel* gridModel() const { return grid_; }
    QListView* listView() const { return list_; }
    QLineEdit* filterField() const { return filter_; }
    QLabel* countLabel() const { return count_; }
    QComboBox* sortMenu() const { return sort_; }
    void setArtistFilter(const QString& text);

    // The context menu of the tile in `row`: none for the tile of the songs without an album.
    QMenu* menuFor(int row, QWidget* parent);
    // The placeholder's text when the filters or the search leave nothing, else empty.
    QString emptyText() const;

    // The stored sort choice of every grid that offers one.
    static AlbumGridSort chosenSort();
    static void setChosenSort(AlbumGridSort sort);

signals:
    // A tile was clicked: its album's page should open.
    void openAlbum(const AlbumSummary& album);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void reload();
    void refreshHeader();

    BrowseViewUses uses_;
    AlbumGridModel* grid_;
    QListView* list_;
    QLineEdit* filter_ = nullptr;
    QLabel* count_ = nullptr;
    UnavailableView* empty_;
    QComboBox* sort_ = nullptr;
    QString artistFilter_;
};

}
