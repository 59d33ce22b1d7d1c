/*
 * Shows albums as a scrolling grid of painted tiles, with an optional header holding a name filter
 * and a sort choice. The widget hands the store, search, sort and library version to its model,
 * whose signals lead back to the header and the text for an empty result. While painting, the
 * delegate queues covers missing from its cache; a short timer requests them, and their arrival
 * repaints the grid. The list splits its width into equal columns and passes menus and dropped
 * pictures to callbacks set by the widget. The filter text lives in the section memory and the
 * sort in QSettings, so both outlast the widget.
 */
#include "browse/ui/AlbumGridView.h"

#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/SectionMemory.h"
#include "app/browse/BrowseController.h"
#include "app/art/ArtController.h"
#include "art/AlbumArtFile.h"
#include "art/ArtworkCache.h"
#include "art/DroppedImage.h"
#include "browse/ui/BrowseActions.h"
#include "store/Collation.h"
#include "widgets/ArtworkView.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/UnavailableView.h"

#include <QCache>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace folvia {

namespace {

constexpr int side = 160;
constexpr int columnGap = 22;
constexpr int rowGap = 26;
constexpr int margin = 24;
constexpr int titlePixels = 13;
constexpr int subtitlePixels = 12;
// Titles and artists wrap onto two lines each; every tile has the same height so that the grid
// lays out 8,000 albums without measuring each one.
constexpr int linesEach = 2;
// Room around a cover for its shadow.
constexpr int shadowRoom = 6;

QFont titleFont(const QFont& base) { return Look::font(base, titlePixels, QFont::DemiBold); }
QFont subtitleFont(const QFont& base) { return Look::font(base, subtitlePixels); }

int tileHeight(const QFont& base)
{
    // Counts both lines of title and artist even when the text needs only one, which keeps every
    // tile equally high. With line spacings of 16 and 15 the sum is 160 + 6 + 2 + 32 + 30 = 230.
    return side + 6 + 2 + linesEach * QFontMetrics(titleFont(base)).lineSpacing() + linesEach * QFontMetrics(subtitleFont(base)).lineSpacing();
}

// Draws `text` wrapped into `rect` on at most `lines` lines, the last one elided.
int drawWrapped(QPainter& painter, const QString& text, const QFont& font, const QRectF& rect, int lines)
{
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = rect.top();
    int drawn = 0;
    painter.setFont(font);
    while (drawn < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        ++drawn;
        const QString rest = text.mid(line.textStart());
        // The last allowed line holds only what fitted, so the whole remaining text is elided
        // instead, which puts the ellipsis where the width ends. simplified() turns line breaks in
        // that remainder into spaces, as it is drawn as a single line.
        if (drawn == lines && line.textStart() + line.textLength() < text.size()) {
            painter.drawText(QPointF(rect.left(), y + metrics.ascent()),
                             metrics.elidedText(rest.simplified(), Qt::ElideRight, rect.width()));
        } else {
            painter.drawText(QPointF(rect.left(), y + metrics.ascent()), rest.left(line.textLength()));
        }
        y += metrics.lineSpacing();
    }
    layout.endLayout();
    // The height of the lines really drawn, which lets the caller place the next text right below
    // a title that took one line instead of two.
    return int(y - rect.top());
}

// A cover rendered once at tile size with its rounded corners and shadow, so that scrolling
// only copies pixels.
QPixmap renderTileCover(const QImage& image, qreal ratio)
{
    const int full = side + 2 * shadowRoom;
    // The pixmap is allocated in device pixels but painted in points once its ratio is set: a full
    // size of 172 at ratio 2 gives 344 by 344 pixels.
    QPixmap pixmap(QSize(full, full) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cover(shadowRoom, shadowRoom, side, side);
    const auto [radius, offset] = ArtworkView::shadow(side);
    // The shadow is a stack of faint rounded rectangles, each half a point smaller per side than
    // the one before. They overlap most near the cover, so the darkness fades outwards. The alpha
    // is divided by the radius, which keeps the total near 0.2 whatever the number of layers.
    for (int i = int(radius); i >= 1; --i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(0.2 * 255 / radius)));
        painter.drawRoundedRect(cover.translated(0, offset).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), 6 + i / 2.0,
                                6 + i / 2.0);
    }
    // The cover goes on last, over the middle of the shadow. A null image comes through here too,
    // when the placeholder is rendered.
    paintCover(painter, cover, image, 6);
    return pixmap;
}

// Paints one tile. Covers come from the cover cache; a tile whose cover is not decoded yet is
// painted with the placeholder, asked for once the scrolling rests on it, and repainted when
// the cover arrives.
class TileDelegate : public QStyledItemDelegate {
public:
    TileDelegate(const BrowseViewUses& uses, QListView* view) : QStyledItemDelegate(view), uses_(uses), view_(view)
    {
        // Costs are counted in KiB, so this allows 48 MiB. A 172-pixel square cover costs 115 and
        // about 427 of them fit; at ratio 2 one costs 462 and about 106 fit.
        covers_.setMaxCost(48 * 1024);
        // paint() restarts this timer for each missing cover it meets, so it fires only after 40
        // ms in which no further cover was found missing. Fast scrolling therefore sends no
        // requests for tiles that merely pass by.
        ask_.setSingleShot(true);
        ask_.setInterval(40);
        QObject::connect(&ask_, &QTimer::timeout, view, [this] { askVisible(); });
    }

    // Every tile redraws its cover, as after new art.
    void forgetCovers()
    {
        // The three sets go together: a key left in none_ or waiting_ would stop paint() from
        // asking for that cover again. With waiting_ empty, an answer that arrives before its key
        // is asked for anew is dropped.
        covers_.clear();
        none_.clear();
        waiting_.clear();
        view_->viewport()->update();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The gap between rows is part of the item's height, as the list's own spacing is zero.
        return {side, tileHeight(option.font) + rowGap};
    }

    // True once the album's cover was looked for and has no picture: such a tile takes a drop.
    bool hasNoPicture(const AlbumSummary& album) const { return none_.contains(coverKey(album)); }

    // Runs for each visible tile on every repaint, so it reads only from memory and leaves
    // requests to the timer. The members it changes are mutable because the base class declares
    // this method const.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRectF cover(option.rect.left(), option.rect.top(), side, side);
        if (index.data(AlbumGridModel::PlaceholderCoverRole).toBool()) {
            paintUnknownArt(*painter, cover);
        } else {
            // The cast needs the view to show the AlbumGridModel itself; with a proxy model in
            // between, it would point at the wrong type.
            auto* grid = static_cast<const AlbumGridModel*>(index.model());
            const AlbumSummary album = grid->album(index.row());
            const QString key = coverKey(album);
            if (const QPixmap* pixmap = covers_.object(key)) {
                // The pixmap includes the room for the shadow, so it starts 6 points up and left
                // of the tile and the picture itself lands on the tile's corner.
                painter->drawPixmap(QPointF(cover.left() - shadowRoom, cover.top() - shadowRoom), *pixmap);
            } else {
                painter->drawPixmap(QPointF(cover.left() - shadowRoom, cover.top() - shadowRoom), placeholder());
                // A cover known to be absent or already requested keeps the placeholder without a
                // new request. One that the cache has evicted is in neither set, so it is asked
                // for again here.
                if (!none_.contains(key) && !waiting_.contains(key)) {
                    later_.insert(key, QPersistentModelIndex(index));
                    ask_.start();
                }
            }
        }
        if (option.state.testFlag(QStyle::State_MouseOver)) {
            // The state is restored after the hover tint, so that its brush and missing pen do not
            // carry over to the text.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0, 0, 0, 28));
            painter->drawRoundedRect(cover, 6, 6);
            painter->restore();
        }
        const double textTop = option.rect.top() + side + 6;
        painter->setPen(option.palette.color(QPalette::WindowText));
        // Only the left, top and width of the rectangle are used by drawWrapped(); the height of
        // 1000 limits nothing, the line count does.
        const int used = drawWrapped(*painter, index.data(Qt::DisplayRole).toString(), titleFont(option.font),
                                     QRectF(option.rect.left(), textTop, side, 1000), linesEach);
        painter->setPen(Look::secondary(option.palette));
        drawWrapped(*painter, index.data(AlbumGridModel::SubtitleRole).toString(), subtitleFont(option.font),
                    QRectF(option.rect.left(), textTop + used + 2, side, 1000), linesEach);
    }

private:
    static QString coverKey(const AlbumSummary& album)
    {
        // The separator keeps the fields apart, so that "ab" with "c" and "a" with "bc" give
        // different keys. The row is not part of the key, so cached covers stay usable when the
        // grid is sorted or filtered.
        return qstringFromUtf8(album.artPath) + QChar(0x1F) + qstringFromUtf8(album.artist) + QChar(0x1F) + qstringFromUtf8(album.title);
    }

    const QPixmap& placeholder() const
    {
        const qreal ratio = view_->devicePixelRatioF();
        // Rendered on first use and again when the view's pixel ratio changes, as when the window
        // moves to another screen.
        if (placeholder_.isNull() || placeholder_.devicePixelRatio() != ratio)
            placeholder_ = renderTileCover(QImage(), ratio);
        return placeholder_;
    }

    // Asks the cache for the covers of the tiles still on screen; tiles that scrolled past
    // meanwhile cost nothing.
    void askVisible()
    {
        auto* grid = static_cast<AlbumGridModel*>(view_->model());
        const QRect visible = view_->viewport()->rect();
        // The queue is emptied before any request goes out. Entries that are off screen by now are
        // dropped, and paint() queues them again when they scroll back.
        const auto later = std::exchange(later_, {});
        for (auto it = later.begin(); it != later.end(); ++it) {
            const QModelIndex index = it.value();
            // The persistent index turns invalid when the model resets, so a tile queued before a
            // reload is skipped instead of naming another album's row.
            if (index.isValid() && view_->visualRect(index).intersects(visible))
                ask(it.key(), grid->album(index.row()));
        }
    }

    void ask(const QString& key, const AlbumSummary& album)
    {
        // Marked before the request, because the callback accepts an answer only while its key is
        // in this set.
        waiting_.insert(key);
        QPointer<QListView> view(view_);
        const std::filesystem::path song = uses_.library.folders().music / album.artPath;
        ArtworkCache::shared().image(song, albumArtFile(uses_.library.albumArtFolder(), album.artist, album.title), 480, view_,
                                     [this, view, key](const QImage& image) {
                                         // The view is tested first because the delegate is its
                                         // child: once the view is gone, the captured delegate and
                                         // its sets are gone too.
                                         if (!view || !waiting_.remove(key))
                                             return;
                                         if (image.isNull()) {
                                             // No repaint is needed, as the tile already shows the
                                             // placeholder. The key stays here until
                                             // forgetCovers(), and meanwhile hasNoPicture() lets
                                             // the tile take a dropped picture.
                                             none_.insert(key);
                                             return;
                                         }
                                         QPixmap* pixmap = new QPixmap(renderTileCover(image, view->devicePixelRatioF()));
                                         // The cache owns the pixmap from here on and may delete
                                         // it at any later insert, so the pointer must not be used
                                         // afterwards. The cost is at least 1, so that every entry
                                         // counts towards the limit.
                                         covers_.insert(key, pixmap, std::max<qsizetype>(1, pixmap->width() * pixmap->height() * 4 / 1024));
                                         view->viewport()->update();
                                     });
    }

    BrowseViewUses uses_;
    QListView* view_;
    // Tile-sized covers by album, bounded by their pixels' bytes (in KiB).
    QCache<QString, QPixmap> covers_;
    // Keys whose lookup ended without a picture; a key that is still waiting is not among them.
    QSet<QString> none_;
    QSet<QString> waiting_;
    // Tiles painted without a cover since the timer last fired, one entry per album however often
    // it was repainted.
    mutable QHash<QString, QPersistentModelIndex> later_;
    mutable QTimer ask_;
    mutable QPixmap placeholder_;
};

// The grid's list: 24 points of margin around the tiles, a click on a tile opens it, and the
// context menu belongs to the tile under the pointer. As many columns as fit at least 22 points
// apart share the width: each tile sits centred in an equal share, so the room left over is
// spread between the columns instead of gathering at the right edge.
class GridList : public QListView {
public:
    explicit GridList(QWidget* parent) : QListView(parent)
    {
        // Half a gap of each outer share lies outside the tiles, so the outer margin is 24.
        setViewportMargins(margin - columnGap / 2, margin, margin - columnGap / 2, 0);
    }
    // Returns the menu for a row, or null for none. contextMenuEvent() makes the returned menu
    // delete itself on closing.
    std::function<QMenu*(int row)> menu;
    // Whether the tile in `row` takes a dropped picture now, and what to do with one.
    std::function<bool(int row)> takesPicture;
    // Called at the moment of the drop; the function it returns is called later, with the
    // picture's bytes.
    std::function<std::function<void(QByteArray image)>(int row)> pictureTarget;

    void spreadColumns()
    {
        // The list lays its items out in its largest viewport less a scroll bar's width (so a
        // scroll bar that comes or goes never rewraps it): the shares divide that width.
        int width = maximumViewportSize().width();
        if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded)
            width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        // A row ends before the viewport's last pixel column.
        width -= 1;
        // A width of 985 holds 985 / 182 = 5 columns, and each share becomes 985 / 5 = 197,
        // leaving 37 points between tiles. A width of 150 still gets one column, whose share stays
        // at 182 and never shrinks below a tile and its gap.
        const int columns = std::max(1, width / (side + columnGap));
        const QSize share(std::max(side + columnGap, width / columns), tileHeight(font()) + rowGap);
        // Setting the grid size makes the list lay out its items again, so an unchanged share is
        // left alone.
        if (share != gridSize())
            setGridSize(share);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The shares are set first, so that the base class already works with the new grid size.
        spreadColumns();
        QListView::resizeEvent(event);
    }

    // A picture dropped on a tile without one becomes the album's art; the drag of songs out of
    // the grid is the view's own business and stays as it was.
    bool pictureDropAt(QDropEvent* event) const
    {
        const QModelIndex index = indexAt(event->position().toPoint());
        // The callbacks are tested before takesPicture is called, since calling an empty
        // std::function throws.
        return index.isValid() && event->mimeData() && DroppedImage::accepts(*event->mimeData()) && takesPicture && pictureTarget && takesPicture(index.row());
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Accepted for the whole grid, wherever the pointer enters: without an accepted enter
        // event Qt sends no move events, and it is dragMoveEvent() that decides tile by tile.
        if (event->mimeData() && DroppedImage::accepts(*event->mimeData()) && takesPicture)
            event->acceptProposedAction();
        else
            QListView::dragEnterEvent(event);
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (pictureDropAt(event))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dropEvent(QDropEvent* event) override
    {
        // Checked once more, because what takesPicture answers can change between the last move
        // and the drop.
        if (!pictureDropAt(event)) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        // The album is taken now: the grid may reload while the picture is read.
        auto use = pictureTarget(indexAt(event->position().toPoint()).row());
        DroppedImage::load(DroppedImage::take(*event->mimeData()), this, [use](std::optional<QByteArray> cover) {
            if (cover)
                use(std::move(*cover));
        });
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        const QModelIndex index = indexAt(event->pos());
        if (!index.isValid() || !menu)
            return;
        if (QMenu* m = menu(index.row())) {
            // popup() returns at once, so the menu has to delete itself. Without this, each right
            // click would leave one more menu alive as a child of the list.
            m->setAttribute(Qt::WA_DeleteOnClose);
            m->popup(event->globalPos());
        }
    }
};

const QString sortKey = QStringLiteral("albumGridSort");

}

// Read from the settings each time, so the latest choice counts. With nothing stored, an empty
// string goes to albumGridSortFromRaw().
AlbumGridSort AlbumGridView::chosenSort() { return albumGridSortFromRaw(QSettings().value(sortKey).toString()); }

// Only stores the choice; a grid takes it up at its next reload().
void AlbumGridView::setChosenSort(AlbumGridSort sort) { QSettings().setValue(sortKey, rawValue(sort)); }

AlbumGridView::AlbumGridView(const BrowseViewUses& uses, AlbumGridModel::Config config, QString artistFilter, QWidget* parent)
    : QWidget(parent), uses_(uses), grid_(new AlbumGridModel(config, this)), artistFilter_(std::move(artistFilter))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A grid whose configuration already settles the order offers no sort menu.
    const bool sortMenu = !config.fixedSort && !config.artistOrder;
    if (config.filtersByName || sortMenu) {
        auto* header = new QHBoxLayout;
        header->setContentsMargins(margin, 12, margin, 0);
        header->setSpacing(10);
        if (config.filtersByName) {
            filter_ = new QLineEdit(this);
            filter_->setMaximumWidth(340);
            filter_->setClearButtonEnabled(true);
            // Filled in before textChanged is connected, so that restoring the remembered text
            // does not write it back.
            filter_->setText(uses_.memory->albumFilter());
            header->addWidget(filter_, 1);
            count_ = new QLabel(this);
            QPalette p = count_->palette();
            p.setColor(QPalette::WindowText, Look::secondary(p));
            count_->setPalette(p);
            header->addWidget(count_);
            // Typing goes only to the section memory; its change signal below then filters the
            // model. A change made elsewhere takes the same way, so field and grid cannot drift
            // apart.
            connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
                uses_.memory->setAlbumFilter(text);
            });
            connect(uses_.memory, &SectionMemory::albumFilterChanged, this, [this] {
                // Setting the text moves the cursor to its end, so it is done only for a text that
                // did not come from this field.
                if (filter_->text() != uses_.memory->albumFilter())
                    filter_->setText(uses_.memory->albumFilter());
                grid_->setNameFilter(uses_.memory->albumFilter());
                refreshHeader();
            });
            // The remembered filter is applied directly here, since no change signal announces it.
            grid_->setNameFilter(uses_.memory->albumFilter());
        }
        header->addStretch(1);
        if (sortMenu) {
            auto* label = new QLabel(QStringLiteral("Sort"), this);
            header->addWidget(label);
            sort_ = new QComboBox(this);
            sort_->setToolTip(QStringLiteral("Sort albums"));
            for (AlbumGridSort sort : allAlbumGridSorts())
                sort_->addItem(rawValue(sort));
            sort_->setCurrentText(rawValue(chosenSort()));
            // Connected after the box is filled: adding the first item already changes the current
            // text, which would overwrite the stored choice. Within the handler the choice is
            // stored first, because reload() reads it from the settings.
            connect(sort_, &QComboBox::currentTextChanged, this, [this](const QString& raw) {
                setChosenSort(albumGridSortFromRaw(raw));
                reload();
            });
            header->addWidget(sort_);
        }
        column->addLayout(header);
    }
    auto* list = new GridList(this);
    list_ = list;
    list_->setViewMode(QListView::IconMode);
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setUniformItemSizes(true);
    list_->setSpacing(0);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->verticalScrollBar()->setSingleStep(24);
    list_->setMouseTracking(true);
    // Static movement switches dragging off, so it is switched on again after setMovement(), for
    // dragging songs out of the grid.
    list_->setDragEnabled(true);
    list_->setDragDropMode(QAbstractItemView::DragOnly);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setModel(grid_);
    auto* tiles = new TileDelegate(uses_, list_);
    list_->setItemDelegate(tiles);
    list->spreadColumns();
    list->menu = [this](int row) { return menuFor(row, list_); };
    // Refuses rows out of range, the tile of songs without an album, and albums lacking a title or
    // a known artist. A tile whose cover is still being looked for is refused as well, since only
    // a finished lookup marks it as having no picture.
    list->takesPicture = [this, tiles](int row) {
        if (row < 0 || row >= grid_->rowCount() || grid_->isUnknownTile(row))
            return false;
        const AlbumSummary album = grid_->album(row);
        return uses_.art.canChangeArt() && !album.title.empty() && album.artist != "Unknown Artist" && tiles->hasNoPicture(album);
    };
    list->pictureTarget = [this](int row) {
        // Holds copies of the album and the uses, so it needs neither the row nor this widget when
        // the picture arrives.
        return [uses = uses_, album = grid_->album(row)](QByteArray image) {
            uses.art.useArt(std::move(image), album, "chosen");
        };
    };
    // Has to follow setDragDropMode(), as DragOnly turns the acceptance of drops off; static
    // movement does the same to the viewport.
    list_->setAcceptDrops(true);
    list_->viewport()->setAcceptDrops(true);
    column->addWidget(list_, 1);

    // Lies over the list as its child, outside any layout, and lets the mouse through so that the
    // list still gets clicks and wheel turns.
    empty_ = new UnavailableView(QStringLiteral("magnifyingglass"), {}, list_);
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    empty_->hide();

    grid_->setArtistFilter(artistFilter_);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        emit openAlbum(grid_->album(index.row()));
    });
    connect(grid_, &AlbumGridModel::loaded, this, &AlbumGridView::refreshHeader);
    connect(grid_, &QAbstractItemModel::modelReset, this, &AlbumGridView::refreshHeader);
    connect(&uses_.notices, &NoticeBoard::libraryVersionChanged, this, &AlbumGridView::reload);
    connect(&uses_.browse, &BrowseController::searchChanged, this, &AlbumGridView::reload);
    // New art needs no reload of the albums: dropping the covers makes the repaint ask for them
    // again.
    connect(&uses_.art, &ArtController::artVersionChanged, this, [tiles] { tiles->forgetCovers(); });
    refreshHeader();
    reload();
}

QMenu* AlbumGridView::menuFor(int row, QWidget* parent)
{
    if (row < 0 || row >= grid_->rowCount() || grid_->isUnknownTile(row))
        return nullptr;
    // A new menu at each call, owned by `parent` until the caller disposes of it.
    auto* menu = new QMenu(parent);
    BrowseActions::addAlbumItems(menu, uses_, grid_->album(row));
    return menu;
}

void AlbumGridView::setArtistFilter(const QString& text)
{
    // Kept here as well because emptyText() quotes it.
    artistFilter_ = text;
    grid_->setArtistFilter(text);
}

void AlbumGridView::reload()
{
    // The stored sort is handed over even by a grid without a sort menu. The header follows
    // through the model's signals, not from here.
    grid_->load(uses_.library.store(), uses_.browse.search(), chosenSort(), uses_.notices.libraryVersion());
}

QString AlbumGridView::emptyText() const
{
    if (grid_->shownCount() > 0)
        return {};
    QString searched;
    // With albums loaded but none shown, the filter is what hid them, so its text is named; with
    // none loaded, the search is. For 12 albums and the filter "zz" without a match, the result
    // names "zz". An empty library without a search gives no text, so no message appears.
    if (!grid_->albums().empty())
        searched = grid_->config().filtersByName ? uses_.memory->albumFilter() : artistFilter_;
    else
        searched = uses_.browse.search();
    if (searched.isEmpty())
        return {};
    return QStringLiteral("No Results for \u201C%1\u201D").arg(searched);
}

void AlbumGridView::refreshHeader()
{
    const int loaded = int(grid_->albums().size());
    // The filter field and the count label are created together, so this one test covers both.
    if (filter_) {
        filter_->setPlaceholderText(QStringLiteral("Filter ") + QLocale().toString(loaded) + QStringLiteral(" albums by name or artist"));
        const int shown = grid_->shownCount();
        // The count appears only while the filter hides something: 12 of 12 shows no label, 3 of
        // 12 does.
        count_->setVisible(shown != loaded);
        count_->setText(Format::count(shown, QStringLiteral("album")));
    }
    // The placeholder of a search without results names what was searched for.
    const QString text = emptyText();
    empty_->setTitle(text);
    empty_->setVisible(!text.isEmpty());
    empty_->setGeometry(list_->rect());
}

void AlbumGridView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the message, so it is fitted to the list by hand here and in
    // refreshHeader().
    empty_->setGeometry(list_->rect());
}

}
