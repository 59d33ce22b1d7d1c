#include "browse/ui/AlbumGridView.h"

#include "app/LibraryModel.h"
#include "browse/AlbumArtFile.h"
#include "browse/ArtworkCache.h"
#include "browse/Format.h"
#include "browse/ui/ArtworkView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <memory>

namespace folvia {

namespace {

constexpr int tileWidth = 160;
constexpr int tileHeight = 160 + 6 + 40;

// Paints one tile; covers come from the cache, and a tile whose cover is not decoded yet is
// painted with the placeholder and repainted when the cover arrives.
class TileDelegate : public QStyledItemDelegate {
public:
    TileDelegate(LibraryModel* model, QListView* view) : QStyledItemDelegate(view), model_(model), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {tileWidth + 22, tileHeight + 26}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRectF cover(option.rect.left(), option.rect.top(), tileWidth, tileWidth);
        if (index.data(AlbumGridModel::PlaceholderCoverRole).toBool()) {
            paintUnknownArt(*painter, cover);
        } else {
            auto* grid = static_cast<const AlbumGridModel*>(index.model());
            const AlbumSummary album = grid->album(index.row());
            // A hit answers while this paint runs; a cover decoded later repaints its tile.
            auto answer = std::make_shared<std::pair<bool, QImage>>(true, QImage());
            const QPersistentModelIndex persistent(index);
            QPointer<QListView> view(view_);
            ArtworkCache::shared().image(model_->folders().music / album.artPath,
                                         albumArtFile(model_->albumArtFolder(), album.artist, album.title), 480,
                                         view_, [answer, persistent, view](const QImage& found) {
                                             if (answer->first)
                                                 answer->second = found;
                                             else if (view && persistent.isValid() && !found.isNull())
                                                 view->update(persistent);
                                         });
            answer->first = false;
            const QImage image = answer->second;
            paintCover(*painter, cover, image, 6);
        }
        QFont title = option.font;
        title.setWeight(QFont::DemiBold);
        painter->setFont(title);
        painter->setPen(option.palette.color(QPalette::WindowText));
        const QRect text(option.rect.left(), option.rect.top() + tileWidth + 6, tileWidth, 20);
        painter->drawText(text, Qt::AlignLeft | Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
        QColor secondary = option.palette.color(QPalette::WindowText);
        secondary.setAlphaF(0.6);
        painter->setPen(secondary);
        painter->setFont(option.font);
        painter->drawText(text.translated(0, 18), Qt::AlignLeft, index.data(AlbumGridModel::SubtitleRole).toString());
    }

private:
    LibraryModel* model_;
    QListView* view_;
};

const QString sortKey = QStringLiteral("albumGridSort");

}

AlbumGridSort AlbumGridView::chosenSort() { return albumGridSortFromRaw(QSettings().value(sortKey).toString()); }

void AlbumGridView::setChosenSort(AlbumGridSort sort) { QSettings().setValue(sortKey, rawValue(sort)); }

AlbumGridView::AlbumGridView(LibraryModel* model, AlbumGridModel::Config config, QString artistFilter, QWidget* parent)
    : QWidget(parent), model_(model), grid_(new AlbumGridModel(config, this)), artistFilter_(std::move(artistFilter))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (config.filtersByName || (!config.fixedSort && !config.artistOrder)) {
        auto* header = new QHBoxLayout;
        header->setContentsMargins(24, 12, 24, 0);
        if (config.filtersByName) {
            filter_ = new QLineEdit(this);
            filter_->setMaximumWidth(340);
            filter_->setText(model_->memory()->albumFilter());
            header->addWidget(filter_);
            count_ = new QLabel(this);
            header->addWidget(count_);
            connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
                model_->memory()->setAlbumFilter(text);
            });
            connect(model_->memory(), &SectionMemory::albumFilterChanged, this, [this] {
                grid_->setNameFilter(model_->memory()->albumFilter());
                refreshHeader();
            });
            grid_->setNameFilter(model_->memory()->albumFilter());
        }
        header->addStretch(1);
        if (!config.fixedSort && !config.artistOrder) {
            sort_ = new QComboBox(this);
            sort_->setToolTip(QStringLiteral("Sort albums"));
            for (AlbumGridSort sort : allAlbumGridSorts())
                sort_->addItem(rawValue(sort));
            sort_->setCurrentText(rawValue(chosenSort()));
            connect(sort_, &QComboBox::currentTextChanged, this, [this](const QString& raw) {
                setChosenSort(albumGridSortFromRaw(raw));
                reload();
            });
            header->addWidget(sort_);
        }
        column->addLayout(header);
    }
    list_ = new QListView(this);
    list_->setViewMode(QListView::IconMode);
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setUniformItemSizes(true);
    list_->setSpacing(0);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContentsMargins(24, 24, 24, 24);
    list_->setModel(grid_);
    list_->setItemDelegate(new TileDelegate(model_, list_));
    column->addWidget(list_, 1);
    empty_ = new QLabel(this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->hide();
    column->addWidget(empty_);

    grid_->setArtistFilter(artistFilter_);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (openAlbum)
            openAlbum(grid_->album(index.row()));
    });
    connect(grid_, &AlbumGridModel::loaded, this, &AlbumGridView::refreshHeader);
    connect(grid_, &QAbstractItemModel::modelReset, this, &AlbumGridView::refreshHeader);
    connect(model_, &LibraryModel::libraryVersionChanged, this, &AlbumGridView::reload);
    connect(model_, &LibraryModel::searchChanged, this, &AlbumGridView::reload);
    connect(model_, &LibraryModel::artVersionChanged, list_->viewport(), qOverload<>(&QWidget::update));
    reload();
}

void AlbumGridView::setArtistFilter(const QString& text)
{
    artistFilter_ = text;
    grid_->setArtistFilter(text);
}

void AlbumGridView::reload()
{
    grid_->load(model_->store(), model_->search(), chosenSort(), model_->libraryVersion());
}

void AlbumGridView::refreshHeader()
{
    const int loaded = int(grid_->albums().size());
    if (filter_) {
        filter_->setPlaceholderText(QStringLiteral("Filter ") + QLocale().toString(loaded) +
                                    QStringLiteral(" albums by name or artist"));
        const int shown = grid_->shownCount();
        count_->setVisible(shown != loaded);
        count_->setText(Format::count(shown, QStringLiteral("album")));
    }
    // The placeholder of a search without results names what was searched for.
    QString searched;
    if (grid_->shownCount() == 0) {
        if (loaded > 0)
            searched = grid_->config().filtersByName ? model_->memory()->albumFilter() : artistFilter_;
        else
            searched = model_->search();
    }
    empty_->setVisible(!searched.isEmpty());
    empty_->setText(QStringLiteral("No Results for \u201C%1\u201D").arg(searched));
}

}
