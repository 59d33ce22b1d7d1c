#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "browse/PageModels.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListView;
class QStackedWidget;

namespace folvia {

class AlbumGridView;
class UnavailableView;

// The Genres section: the library's genres with their song counts beside the album grid of the
// chosen genre. A genre is always chosen while the library has any; the choice lives in the
// section memory.
class GenresView : public QWidget {
    Q_OBJECT
public:
    explicit GenresView(const BrowseViewUses& uses, QWidget* parent = nullptr);

    GenreListModel* listModel() const { return genres_; }
    QListView* listView() const { return list_; }
    // The album grid of the chosen genre, or none while no genre is chosen.
    AlbumGridView* grid() const { return grid_; }
    UnavailableView* placeholder() const { return placeholder_; }

signals:
    // An album tile was clicked: its album's page should open.
    void openAlbum(const AlbumSummary& album);

private:
    void reload();
    void loaded();
    void showChosen();

    BrowseViewUses uses_;
    GenreListModel* genres_;
    QListView* list_;
    QLabel* heading_;
    QStackedWidget* right_;
    UnavailableView* placeholder_;
    AlbumGridView* grid_ = nullptr;
    QString gridGenre_;
};

}
