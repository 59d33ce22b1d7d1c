#pragma once

#include "browse/BrowseModels.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListView;
class QComboBox;

namespace folvia {

class LibraryModel;

// A scrolling grid of album tiles (cover, title, artist) over an AlbumGridModel: one list view
// in icon mode with a painted tile per album, so that only visible tiles cost anything and
// covers arrive from the cache without ever holding up scrolling.
class AlbumGridView : public QWidget {
    Q_OBJECT
public:
    AlbumGridView(LibraryModel* model, AlbumGridModel::Config config, QString artistFilter = {},
                  QWidget* parent = nullptr);

    AlbumGridModel* gridModel() const { return grid_; }
    void setArtistFilter(const QString& text);
    // What a click on a tile does.
    std::function<void(const AlbumSummary&)> openAlbum;

    // The stored sort choice of every grid that offers one.
    static AlbumGridSort chosenSort();
    static void setChosenSort(AlbumGridSort sort);

private:
    void reload();
    void refreshHeader();

    LibraryModel* model_;
    AlbumGridModel* grid_;
    QListView* list_;
    QLineEdit* filter_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* empty_;
    QComboBox* sort_ = nullptr;
    QString artistFilter_;
};

}
