#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "browse/AlbumOrder.h"
#include "browse/BrowseModels.h"
#include "browse/PageModels.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace folvia {

class AlbumGridView;
class SelectionKeys;

// The page of one Filed Under artist: its name, a summary, the album order and Play and
// Shuffle, then one album block per album in one scrolling column. The blocks are made as the
// column scrolls towards them, so an artist with hundreds of albums opens at once.
class ArtistDetail : public QWidget {
    Q_OBJECT
public:
    ArtistDetail(const BrowseViewUses& uses, const QString& artist, QWidget* parent = nullptr);

    const QString& artist() const { return page_->artist(); }
    // Shows another artist; the song selection is cleared first.
    void setArtist(const QString& artist);
    ArtistPageModel* pageModel() const { return page_; }
    QString summaryText() const;
    QPushButton* playButton() const { return play_; }
    QPushButton* shuffleButton() const { return shuffle_; }
    // The album blocks made so far.
    int blockCount() const;

    // The stored album order of every artist page.
    static AlbumSort storedSort();
    static void setStoredSort(AlbumSort sort);

private:
    void reload();
    void rebuild();
    void fill();
    void refreshButtons();
    void makeCursorBlock();

    BrowseViewUses uses_;
    ArtistPageModel* page_;
    QLabel* name_;
    QLabel* summary_;
    QButtonGroup* sorts_;
    QPushButton* play_;
    QPushButton* shuffle_;
    QScrollArea* scroll_;
    QWidget* column_;
    QVBoxLayout* blocks_;
    SelectionKeys* keys_;
    size_t made_ = 0;
};

// The Artists section: the artist list on the left (a filter, the sort choice, "All Artists",
// "Unknown Artist" and the named artists), and on the right the chosen artist's page or, with
// no artist chosen, the album grid of every album in artist order.
class ArtistsView : public QWidget {
    Q_OBJECT
public:
    explicit ArtistsView(const BrowseViewUses& uses, QWidget* parent = nullptr);

    ArtistListModel* listModel() const { return artists_; }
    QListView* listView() const { return list_; }
    QLineEdit* filterField() const { return filter_; }
    QComboBox* sortMenu() const { return sort_; }
    // The page on the right: the artist page or the album grid.
    QWidget* rightSide() const;
    ArtistDetail* detail() const { return detail_; }
    AlbumGridView* grid() const { return grid_; }
    // The context menu for the list rows with these tags; none when no artist remains.
    QMenu* menuFor(const QStringList& tags, QWidget* parent);

    static ArtistSort storedSort();
    static void setStoredSort(ArtistSort sort);

signals:
    // An album tile of the grid was clicked: its album's page should open.
    void openAlbum(const AlbumSummary& album);

private:
    void reload();
    void loaded();
    void showChosen();
    void selectChosen();

    BrowseViewUses uses_;
    ArtistListModel* artists_;
    QLineEdit* filter_;
    QComboBox* sort_;
    QListView* list_;
    QStackedWidget* right_;
    ArtistDetail* detail_ = nullptr;
    AlbumGridView* grid_ = nullptr;
    bool scrolledBack_ = false;
    size_t lastCount_ = 0;
};

}
