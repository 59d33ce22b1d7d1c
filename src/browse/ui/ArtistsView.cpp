/*
 * Lets the user browse a library by artist, with a filterable, sortable list on the left and, on
 * the right, either one artist's albums or an album grid. The section memory holds the chosen
 * artist and the filter text: clicks and typing write to it, and its change signals then update
 * the list and the right side. Library and search changes reload the models, and the models'
 * signals refresh the widgets. An artist page makes its album blocks from the top down as they are
 * needed, so the blocks that exist are always the first made_ albums. Both constructors start
 * their first load last, because the handlers use the widgets and connections set up before it.
 */
#include "browse/ui/ArtistsView.h"

#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/SectionMemory.h"
#include "app/browse/BrowseController.h"
#include "browse/ui/AlbumGridView.h"
#include "browse/ui/AlbumViews.h"
#include "browse/ui/BrowseActions.h"
#include "browse/ui/FollowsSelection.h"
#include "browse/ui/SelectionKeys.h"
#include "playback/Player.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

// The artist list and the albums of an artist page keep separate orders. Changing either string
// makes an order saved under the old key unreachable.
const QString artistSortKey = QStringLiteral("artistSort");
const QString albumSortKey = QStringLiteral("artistAlbumSort");
// Used both as the fixed width of the side panel and, less its two 8 pixel margins, as the row
// width when a style option has no width yet.
constexpr int listWidth = 260;
// How far below the visible part of an artist page its album blocks are made ahead.
constexpr int blocksAhead = 1200;

// One row of the artist list: the name in semibold (wrapping), the counts beneath; the
// "Unknown Artist" row leads with its symbol. The chosen row sits on a rounded highlight.
class ArtistRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // sizeHint() and paint() both lay out from these values. A change made in only one of the two
    // clips the counts or leaves a gap under them.
    static constexpr int padX = 8;
    static constexpr int padY = 5;
    static constexpr int symbolSide = 20;

    // The height is the wrapped name, a 1 pixel gap and one line of counts, with padY above and
    // below. A name 32 pixels high over a 14 pixel line gives 5 + 32 + 1 + 14 + 5 = 57. Fonts and
    // text width must match those in paint(), or the name would wrap differently from what was
    // measured.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int width = textWidth(option, index);
        const QFont name = Look::font(option.font, 13, QFont::DemiBold);
        // The rectangle is far taller than any name needs, so only the width decides where the
        // text wraps.
        const QRect bounds = QFontMetrics(name).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap,
                                                             index.data(Qt::DisplayRole).toString());
        const int sub = QFontMetrics(Look::font(option.font, 11)).lineSpacing();
        return {option.rect.width(), padY + bounds.height() + 1 + sub + padY};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view paints its rows with one painter, so the fonts and pens set here must not reach
        // the next row.
        painter->save();
        const auto [text, sub] = Look::paintRowBackdrop(*painter, option);
        int left = option.rect.left() + padX;
        if (index.row() == 1) {
            Symbols::paint(*painter, QRectF(left, option.rect.center().y() - symbolSide / 2.0, symbolSide, symbolSide),
                           QStringLiteral("questionmark.square.dashed"), sub);
            // These 26 pixels are the ones textWidth() takes off for the same row, so the right
            // edge of the text stays where it is in the other rows.
            left += symbolSide + 6;
        }
        const int width = textWidth(option, index);
        const QFont nameFont = Look::font(option.font, 13, QFont::DemiBold);
        const QFont subFont = Look::font(option.font, 11);
        painter->setFont(nameFont);
        painter->setPen(text);
        const QRect nameRect(left, option.rect.top() + padY, width, 10000);
        // Receives the area the wrapped name really took, which decides where the counts go.
        QRect used;
        painter->drawText(nameRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString(),
                          &used);
        painter->setFont(subFont);
        painter->setPen(sub);
        // QRect::bottom() is top + height - 1, so adding 2 leaves the 1 pixel gap that sizeHint()
        // counts. A name at top 5 with height 16 has bottom 20, and the counts start at 22 = 5 +
        // 16 + 1.
        painter->drawText(QRect(left, used.bottom() + 2, width, QFontMetrics(subFont).lineSpacing()),
                          Qt::AlignLeft | Qt::AlignTop, index.data(ArtistListModel::SubtitleRole).toString());
        painter->restore();
    }

private:
    // With no option width the sum is 260 - 16 = 244, less 16 for padding = 228, and 202 in row 1
    // after the symbol and its gap.
    static int textWidth(const QStyleOptionViewItem& option, const QModelIndex& index)
    {
        int width = option.rect.width() > 0 ? option.rect.width() : listWidth - 16;
        width -= 2 * padX;
        if (index.row() == 1)
            width -= symbolSide + 6;
        // A very narrow row still gets a positive width to wrap in.
        return std::max(20, width);
    }
};

// The artist list: a context menu for the row under the pointer.
class ArtistList : public QListView {
public:
    using QListView::QListView;
    // Builds the menu for the given tags. The list takes the tags from the row under the pointer
    // and passes an empty list when there is none; a null result shows no menu.
    std::function<QMenu*(const QStringList& tags)> menu;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        const QModelIndex index = indexAt(event->pos());
        QStringList tags;
        if (index.isValid())
            tags << index.data(ArtistListModel::TagRole).toString();
        if (!menu)
            return;
        if (QMenu* m = menu(tags)) {
            // popup() returns at once, so the menu cannot be deleted here and deletes itself when
            // it closes.
            m->setAttribute(Qt::WA_DeleteOnClose);
            m->popup(event->globalPos());
        }
    }
};

}

// ---- Artist page ---------------------------------------------------------------------------

AlbumSort ArtistDetail::storedSort() { return albumSortFromRaw(QSettings().value(albumSortKey).toString()); }

// Saves the same text that labels the sort button, and storedSort() turns it back into a value.
// Rewording rawValue() therefore changes both the label and what is found in existing settings.
void ArtistDetail::setStoredSort(AlbumSort sort) { QSettings().setValue(albumSortKey, rawValue(sort)); }

// The model gets its artist and order before its changed signal is connected, so rebuild() cannot
// run while the labels, buttons and block column are still missing.
ArtistDetail::ArtistDetail(const BrowseViewUses& uses, const QString& artist, QWidget* parent)
    : QWidget(parent), uses_(uses), page_(new ArtistPageModel(this))
{
    page_->setArtist(artist);
    page_->setSort(storedSort());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 16, 24, 12);
    header->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    name_ = Look::label(artist, 26, QFont::Bold, false, this);
    summary_ = Look::label({}, 12, QFont::Normal, true, this);
    titles->addWidget(name_);
    titles->addWidget(summary_);
    header->addLayout(titles, 1);

    // The album order as a segmented control.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    sorts_ = new QButtonGroup(this);
    sorts_->setExclusive(true);
    const auto& all = allAlbumSorts();
    for (size_t i = 0; i < all.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(rawValue(all[i]));
        button->setCheckable(true);
        button->setChecked(all[i] == page_->sort());
        button->setToolTip(QStringLiteral("Sort albums"));
        button->setAutoRaise(false);
        // The button's id is its index in allAlbumSorts(), which the click handler uses to find
        // the order again.
        sorts_->addButton(button, int(i));
        segments->addWidget(button);
    }
    header->addLayout(segments);
    header->setAlignment(segments, Qt::AlignBottom);
    // idClicked comes from clicks only, so checking the stored order's button above does not write
    // the setting back.
    connect(sorts_, &QButtonGroup::idClicked, this, [this](int id) {
        const AlbumSort sort = allAlbumSorts()[size_t(id)];
        setStoredSort(sort);
        page_->setSort(sort);
    });

    play_ = new QPushButton(Symbols::icon(QStringLiteral("play.fill"), palette().color(QPalette::HighlightedText)),
                            QStringLiteral("Play"), this);
    play_->setDefault(true);
    Look::makeProminent(play_);
    shuffle_ = new QPushButton(Symbols::icon(QStringLiteral("shuffle"), palette().color(QPalette::ButtonText)),
                               QStringLiteral("Shuffle"), this);
    header->addWidget(play_, 0, Qt::AlignBottom);
    header->addWidget(shuffle_, 0, Qt::AlignBottom);
    column->addLayout(header);
    // The songs are read at the click, so the button plays what the page holds then and needs no
    // new connection when the artist changes.
    connect(play_, &QPushButton::clicked, this, [this] { BrowseActions::playSongs(uses_, page_->songs(), false); });
    connect(shuffle_, &QPushButton::clicked, this, [this] { BrowseActions::playSongs(uses_, page_->songs(), true); });

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_ = new QWidget;
    blocks_ = new QVBoxLayout(column_);
    blocks_->setContentsMargins(24, 0, 24, 16);
    blocks_->setSpacing(26);
    // This stretch stays the last item for the life of the page. It keeps a short page at the top,
    // blocks are inserted in front of it, and rebuild() stops removing items when it alone is
    // left.
    blocks_->addStretch(1);
    scroll_->setWidget(column_);
    column->addWidget(scroll_, 1);
    // A selection moved by the keys into an album not made yet makes it first, so that the
    // page can scroll to it.
    connect(&uses_.browse, &BrowseController::selectionCursorChanged, this, &ArtistDetail::makeCursorBlock);
    // Set up after the connection above because Qt calls directly connected slots in connection
    // order, so anything here that reacts to the cursor finds the block already made.
    followsSelection(scroll_, uses_);
    clearsSelection(column_, uses_);
    keys_ = new SelectionKeys(uses_, this);
    // Scrolling changes the value, while resizing or new blocks change the range. Either can bring
    // the end of the made blocks within reach, so both continue the filling.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ArtistDetail::fill);
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ArtistDetail::fill);

    connect(page_, &ArtistPageModel::changed, this, &ArtistDetail::rebuild);
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &ArtistDetail::reload);
    connect(&uses_.browse, &BrowseController::searchChanged, this, &ArtistDetail::reload);
    // Without a player there is no party state to follow, and the buttons are refreshed by
    // rebuild() alone.
    if (Player* player = uses_.playback.player())
        connect(player, &Player::isPartyingChanged, this, &ArtistDetail::refreshButtons);
    // Brings the buttons, summary and key list in line with the model before the first load is
    // asked for.
    rebuild();
    reload();
}

void ArtistDetail::setArtist(const QString& artist)
{
    // Choosing the same artist again keeps the selection, the scroll position and the blocks.
    if (artist == page_->artist())
        return;
    uses_.browse.clearSelection();
    name_->setText(artist);
    page_->setArtist(artist);
    scroll_->verticalScrollBar()->setValue(0);
    reload();
}

void ArtistDetail::reload() { page_->load(uses_.library.store(), uses_.browse.search(), uses_.notices.libraryVersion()); }

QString ArtistDetail::summaryText() const { return summary_->text(); }

// Counts the blocks made so far, which can be fewer than the artist's albums: 8 of 40 just after a
// long page opens.
int ArtistDetail::blockCount() const { return int(made_); }

// Both buttons need playback to be possible and at least one track on the page. Only the first
// changes its text during a party.
void ArtistDetail::refreshButtons()
{
    const bool playable = BrowseActions::canPlay(uses_) && !page_->tracks().empty();
    play_->setText(BrowseActions::isPartying(uses_) ? QStringLiteral("Queue") : QStringLiteral("Play"));
    play_->setEnabled(playable);
    shuffle_->setEnabled(playable);
}

// Starts the page over from the model on every change, throwing away all blocks instead of
// comparing old and new albums.
void ArtistDetail::rebuild()
{
    summary_->setText(page_->summary());
    keys_->setList(page_->songs());
    refreshButtons();
    while (blocks_->count() > 1) {
        // takeAt() hands over the layout item, and the item does not own its widget, so both are
        // deleted.
        QLayoutItem* item = blocks_->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Must be reset before fill(), which continues from this index and would otherwise skip the
    // first albums.
    made_ = 0;
    fill();
}

// Continues from made_, so it may be called at any time and as often as the signals fire; with
// every album made or enough height below, it adds nothing.
void ArtistDetail::fill()
{
    // Blocks are added while the column's end is near the visible area.
    const auto& albums = page_->albums();
    QScrollBar* bar = scroll_->verticalScrollBar();
    int guard = 0;
    while (made_ < albums.size()) {
        // At scroll position 500 with a viewport 700 high this is 500 + 700 + 1200 = 2400, and
        // filling stops once the column wants more than 2400 pixels. The first block is made
        // without this test.
        const int needed = bar->value() + scroll_->viewport()->height() + blocksAhead;
        if (made_ > 0 && column_->sizeHint().height() > needed)
            break;
        const AlbumGroup& group = albums[made_];
        blocks_->insertWidget(int(made_), new AlbumBlock(uses_, group.album, group.tracks, false, column_));
        ++made_;
        // One pass makes at most 8 blocks. If the height limit is never reached, 20 albums take
        // passes of 8, 8 and 4; exactly 8 albums take one pass and no timer. The timer is tied to
        // this page and does not fire once the page is gone.
        if (++guard >= 8 && made_ < albums.size()) {
            // Later blocks follow once this batch has been laid out.
            QTimer::singleShot(0, this, &ArtistDetail::fill);
            break;
        }
    }
}

// Searches only the albums without a block, since a cursor in an earlier one needs nothing. A
// cursor that is empty or not on this page changes nothing.
void ArtistDetail::makeCursorBlock()
{
    const auto cursor = uses_.browse.selectionCursor();
    if (!cursor)
        return;
    const auto& albums = page_->albums();
    for (size_t i = made_; i < albums.size(); ++i) {
        for (const Track& track : albums[i].tracks) {
            if (track.id != *cursor)
                continue;
            // The albums in between are made too, because made_ can only describe an unbroken run
            // from the top. With 3 blocks made and the cursor in album index 6, indexes 3 to 6 are
            // added and made_ becomes 7.
            while (made_ <= i) {
                const AlbumGroup& group = albums[made_];
                blocks_->insertWidget(int(made_), new AlbumBlock(uses_, group.album, group.tracks, false, column_));
                ++made_;
            }
            // Lays the column out now instead of on a later event, so the new block has its
            // position when the page is scrolled to it.
            column_->layout()->activate();
            return;
        }
    }
}

// ---- Artist list ---------------------------------------------------------------------------

ArtistSort ArtistsView::storedSort() { return artistSortFromRaw(QSettings().value(artistSortKey).toString()); }

void ArtistsView::setStoredSort(ArtistSort sort) { QSettings().setValue(artistSortKey, rawValue(sort)); }

ArtistsView::ArtistsView(const BrowseViewUses& uses, QWidget* parent)
    : QWidget(parent), uses_(uses), artists_(new ArtistListModel(this))
{
    setWindowTitle(QStringLiteral("Artists"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new QWidget(this);
    left->setFixedWidth(listWidth);
    Look::tintSidePanel(left);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(8, 10, 8, 0);
    column->setSpacing(6);

    filter_ = new QLineEdit(left);
    filter_->setClearButtonEnabled(true);
    // The remembered filter and order are put into the widgets before their signals are connected,
    // so restoring them writes nothing back.
    filter_->setText(uses_.memory->artistFilter());
    column->addWidget(filter_);

    auto* sortRow = new QHBoxLayout;
    auto* sortLabel = new QLabel(QStringLiteral("Sort by"), left);
    sortLabel->setFont(Look::font(sortLabel->font(), 11));
    {
        QPalette p = sortLabel->palette();
        p.setColor(QPalette::WindowText, Look::secondary(p));
        sortLabel->setPalette(p);
    }
    sortRow->addWidget(sortLabel);
    sortRow->addStretch(1);
    sort_ = new QComboBox(left);
    sort_->setFont(Look::font(sort_->font(), 11));
    sort_->setToolTip(QStringLiteral("Sort by"));
    for (ArtistSort sort : allArtistSorts())
        sort_->addItem(rawValue(sort));
    sort_->setCurrentText(rawValue(storedSort()));
    sort_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sortRow->addWidget(sort_);
    column->addLayout(sortRow);

    auto* list = new ArtistList(left);
    list_ = list;
    list_->setFrameShape(QFrame::NoFrame);
    list_->setAutoFillBackground(false);
    // The viewport paints no background of its own, so the tint of the side panel shows behind the
    // rows.
    list_->viewport()->setAutoFillBackground(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMouseTracking(true);
    list_->setDragEnabled(true);
    // Rows can be dragged out of the list, but nothing can be dropped on it.
    list_->setDragDropMode(QAbstractItemView::DragOnly);
    list_->setItemDelegate(new ArtistRowDelegate(list_));
    list_->setModel(artists_);
    list->menu = [this](const QStringList& tags) { return menuFor(tags, list_); };
    column->addWidget(list_, 1);
    row->addWidget(left);
    row->addWidget(Look::divider(this));

    right_ = new QStackedWidget(this);
    row->addWidget(right_, 1);

    artists_->setFilter(uses_.memory->artistFilter());
    artists_->setSort(storedSort());

    // Typing only writes to the memory. The model and the grid are updated by the handler below,
    // which also covers a filter set from elsewhere.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { uses_.memory->setArtistFilter(text); });
    connect(uses_.memory, &SectionMemory::artistFilterChanged, this, [this] {
        const QString& text = uses_.memory->artistFilter();
        // Setting the text moves the cursor to the end, so it is skipped when the field already
        // holds this text, as it does while the user types in the middle of a word.
        if (filter_->text() != text)
            filter_->setText(text);
        artists_->setFilter(text);
        // The grid may not exist yet; showChosen() hands it the current filter when it makes it.
        if (grid_)
            grid_->setArtistFilter(text);
    });
    connect(sort_, &QComboBox::currentTextChanged, this, [this](const QString& raw) {
        const ArtistSort sort = artistSortFromRaw(raw);
        setStoredSort(sort);
        artists_->setSort(sort);
    });
    // setModel() installs the selection model, so this connection has to come after it and would
    // be lost if another model were set.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (!index.isValid())
            return;
        const QString tag = index.data(ArtistListModel::TagRole).toString();
        // The row for all artists is stored as no artist, and showChosen() reads that as the grid.
        uses_.memory->setArtist(tag == ArtistListModel::allArtistsTag ? std::nullopt : std::optional(tag));
    });
    // Every reset (a load, the filter, the sort) puts the highlight back on the chosen artist.
    connect(artists_, &QAbstractItemModel::modelReset, this, &ArtistsView::selectChosen);
    connect(artists_, &ArtistListModel::loaded, this, &ArtistsView::loaded);
    // Whatever changed the artist, the page and the highlight both follow the memory from here.
    connect(uses_.memory, &SectionMemory::artistChanged, this, [this] {
        showChosen();
        selectChosen();
    });
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &ArtistsView::reload);
    connect(&uses_.browse, &BrowseController::searchChanged, this, &ArtistsView::reload);

    filter_->setPlaceholderText(QStringLiteral("Filter 0 artists"));
    // The remembered artist's page is opened before the list has loaded. If the library turns out
    // not to have that artist, loaded() clears the choice.
    showChosen();
    selectChosen();
    reload();
}

void ArtistsView::reload() { artists_->load(uses_.library.store(), uses_.browse.search(), uses_.notices.libraryVersion()); }

// Runs after each load of the list, to update the count, check the chosen artist and, once, scroll
// the list to it.
void ArtistsView::loaded()
{
    filter_->setPlaceholderText(QStringLiteral("Filter ") + QLocale().toString(qlonglong(artists_->artists().size())) + QStringLiteral(" artists"));
    const auto& chosen = uses_.memory->artist();
    // A chosen artist the library no longer has falls back to all artists; "Unknown Artist"
    // stays, as its row always does.
    if (chosen && *chosen != ArtistListModel::unknownArtist && !artists_->has(*chosen))
        uses_.memory->setArtist(std::nullopt);
    const size_t count = artists_->artists().size();
    // Only a changed number of artists can lead to scrolling, so a reload that finds the same
    // number leaves the list where the user put it.
    if (count != lastCount_) {
        lastCount_ = count;
        // The memory is read again because the lines above may just have cleared the artist. An
        // empty list does not use up the one scroll, but a filled list without a row for the
        // artist does.
        if (!scrolledBack_ && uses_.memory->artist() && count > 0) {
            scrolledBack_ = true;
            const int row = artists_->rowOf(*uses_.memory->artist());
            if (row >= 0)
                list_->scrollTo(artists_->index(row), QAbstractItemView::PositionAtCenter);
        }
    }
}

// Moves the highlight to the remembered choice without changing that choice. If the list has no
// row for it, the highlight is cleared and the memory keeps the artist.
void ArtistsView::selectChosen()
{
    const auto& chosen = uses_.memory->artist();
    const int row = artists_->rowOf(chosen ? *chosen : ArtistListModel::allArtistsTag);
    // Unblocked, setting the current row would run the currentChanged handler and write to the
    // memory again.
    QSignalBlocker block(list_->selectionModel());
    if (row < 0) {
        list_->selectionModel()->clear();
    } else {
        const QModelIndex index = artists_->index(row);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    // The view misses the blocked signals too and would not repaint the old and new rows by
    // itself.
    list_->viewport()->update();
}

// Each of the two pages is made when first needed and then kept, so going back to the grid does
// not build it again. The artist page is one widget that is handed the next artist.
void ArtistsView::showChosen()
{
    const auto& chosen = uses_.memory->artist();
    if (chosen) {
        if (!detail_) {
            detail_ = new ArtistDetail(uses_, *chosen, right_);
            right_->addWidget(detail_);
        } else {
            detail_->setArtist(*chosen);
        }
        right_->setCurrentWidget(detail_);
        return;
    }
    if (!grid_) {
        AlbumGridModel::Config config;
        config.artistOrder = true;
        grid_ = new AlbumGridView(uses_, config, uses_.memory->artistFilter(), right_);
        connect(grid_, &AlbumGridView::openAlbum, this, &ArtistsView::openAlbum);
        right_->addWidget(grid_);
    }
    right_->setCurrentWidget(grid_);
}

QWidget* ArtistsView::rightSide() const { return right_->currentWidget(); }

// Takes its items from the first name only and returns null when the tags give no name. The caller
// has to show the menu and see to its deletion, as the list does by deleting it on close.
QMenu* ArtistsView::menuFor(const QStringList& tags, QWidget* parent)
{
    const QStringList names = artistMenuNames(tags, ArtistListModel::allArtistsTag);
    if (names.isEmpty())
        return nullptr;
    auto* menu = new QMenu(parent);
    BrowseActions::addArtistItems(menu, uses_, names.front(), this);
    return menu;
}

}
