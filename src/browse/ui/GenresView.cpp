/*
 * Keeps three things in step with the genre held in the section memory: the selected list row, the
 * heading and the album grid. A click or arrow key in the list writes the genre to that memory,
 * and the memory's change signal runs showChosen, which updates the rest. A new library version or
 * search reloads the list model. Once it reports loaded, the choice is checked against the new
 * genres, written back and shown again.
 */
#include "browse/ui/GenresView.h"

#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/SectionMemory.h"
#include "app/browse/BrowseController.h"
#include "browse/ui/AlbumGridView.h"
#include "widgets/Look.h"
#include "widgets/UnavailableView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>

namespace folvia {

namespace {

// Width of the side panel in pixels; nameWidth also works from it when a row has no width yet.
constexpr int listWidth = 220;

// A genre row: the name, wrapping rather than cut, and the song count at the right.
class GenreRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int padX = 8;
    static constexpr int padY = 5;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect name = QFontMetrics(nameFont(option)).boundingRect(QRect(0, 0, nameWidth(option, index), 10000), Qt::TextWordWrap, index.data().toString());
        return {option.rect.width(), name.height() + 2 * padY};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The font and pen change below and the view goes on using the same painter, so its state
        // is put back at the end.
        painter->save();
        const auto [text, sub] = Look::paintRowBackdrop(*painter, option);
        const QRect inner = option.rect.adjusted(padX, padY, -padX, -padY);
        painter->setFont(Look::font(option.font, 11));
        painter->setPen(sub);
        painter->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, index.data(GenreListModel::CountRole).toString());
        painter->setFont(nameFont(option));
        painter->setPen(text);
        // The font and width must be those sizeHint measured with. Otherwise the name could wrap
        // into more lines than the row has room for.
        painter->drawText(QRect(inner.left(), inner.top(), nameWidth(option, index), inner.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, index.data().toString());
        painter->restore();
    }

private:
    static QFont nameFont(const QStyleOptionViewItem& option) { return Look::font(option.font, 13); }
    static int nameWidth(const QStyleOptionViewItem& option, const QModelIndex& index)
    {
        // An option without a width is measured as the panel less the column's 8-pixel margins on
        // both sides. With a count 20 pixels wide that leaves 220 - 16 - 16 - 20 - 8 = 160 for the
        // name. The floor of 20 below keeps the width positive beside a very wide count.
        const int width = (option.rect.width() > 0 ? option.rect.width() : listWidth - 16) - 2 * padX;
        const int count = QFontMetrics(Look::font(option.font, 11))
                              .horizontalAdvance(index.data(GenreListModel::CountRole).toString());
        return std::max(20, width - count - 8);
    }
};

}

GenresView::GenresView(const BrowseViewUses& uses, QWidget* parent)
    : QWidget(parent), uses_(uses), genres_(new GenreListModel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new QWidget(this);
    left->setFixedWidth(listWidth);
    Look::tintSidePanel(left);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(8, 8, 8, 0);
    list_ = new QListView(left);
    list_->setFrameShape(QFrame::NoFrame);
    // With neither the list nor its viewport filling a background, the panel behind them shows
    // through.
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    list_->setItemDelegate(new GenreRowDelegate(list_));
    list_->setModel(genres_);
    leftColumn->addWidget(list_);
    row->addWidget(left);
    row->addWidget(Look::divider(this));

    auto* page = new QWidget(this);
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    heading_ = Look::label({}, 22, QFont::Bold, false, page);
    heading_->setContentsMargins(24, 16, 24, 0);
    pageColumn->addWidget(heading_);
    right_ = new QStackedWidget(page);
    placeholder_ = new UnavailableView(QStringLiteral("square.grid.2x2"), QStringLiteral("No Genre"), right_);
    right_->addWidget(placeholder_);
    pageColumn->addWidget(right_, 1);
    row->addWidget(page, 1);

    // Connected after setModel, because setting a model gives the view a new selection model. An
    // invalid index means that no row is current, which is not a choice, so the memory keeps its
    // genre.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (index.isValid())
            uses_.memory->setGenre(index.data().toString());
    });
    connect(genres_, &GenreListModel::loaded, this, &GenresView::loaded);
    connect(uses_.memory, &SectionMemory::genreChanged, this, &GenresView::showChosen);
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &GenresView::reload);
    connect(&uses_.browse, &BrowseController::searchChanged, this, &GenresView::reload);
    // The remembered genre appears first, without waiting for the list. The reload comes last,
    // when the connection to `loaded` is in place.
    showChosen();
    reload();
}

void GenresView::reload() { genres_->load(uses_.library.store(), uses_.browse.search(), uses_.notices.libraryVersion()); }

void GenresView::loaded()
{
    // The remembered genre may be missing from the new list, so the choice is settled before
    // anything is shown. showChosen is then called directly, because even an unchanged genre has
    // to have its row found again in the reloaded list.
    const auto chosen = chosenGenre(genres_->genres(), uses_.memory->genre());
    uses_.memory->setGenre(chosen);
    showChosen();
}

void GenresView::showChosen()
{
    const auto& chosen = uses_.memory->genre();
    setWindowTitle(chosen ? *chosen : QStringLiteral("Genres"));
    heading_->setText(windowTitle());
    {
        // Selecting a row here would otherwise emit currentChanged and write the genre back to the
        // memory. The block also keeps the view from hearing of the change, hence the explicit
        // viewport update below.
        QSignalBlocker block(list_->selectionModel());
        // The row is -1 without a choice, and also when the list does not hold the genre, for
        // example before it has loaded. The selection is then cleared, but the heading and the
        // grid still follow the memory.
        const int row = chosen ? genres_->rowOf(*chosen) : -1;
        if (row >= 0)
            list_->selectionModel()->setCurrentIndex(genres_->index(row), QItemSelectionModel::ClearAndSelect);
        else
            list_->selectionModel()->clear();
        list_->viewport()->update();
    }
    if (!chosen) {
        right_->setCurrentWidget(placeholder_);
        return;
    }
    // A reload that ends with the same genre keeps the existing grid instead of building another
    // one.
    if (grid_ && gridGenre_ == *chosen) {
        right_->setCurrentWidget(grid_);
        return;
    }
    // Another genre is another album filter: a grid of its own.
    delete grid_;
    AlbumGridModel::Config config;
    config.filter = AlbumFilter::genre(chosen->toStdString());
    grid_ = new AlbumGridView(uses_, config, {}, right_);
    connect(grid_, &AlbumGridView::openAlbum, this, &GenresView::openAlbum);
    gridGenre_ = *chosen;
    right_->addWidget(grid_);
    right_->setCurrentWidget(grid_);
}

}
