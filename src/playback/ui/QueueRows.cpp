/*
 * Supplies the songs after the current one as list rows and paints them. The model holds a copy of
 * the player's up-next list and replaces it whole on each queue or position change, so edits go to
 * the player and come back as a reset. The delegate measures and paints through the same layout(),
 * which keeps a row's height in step with its wrapped title.
 */
#include "playback/ui/QueueRows.h"

#include "playback/Player.h"
#include "playback/ui/PlaybackStyle.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>

namespace folvia {

namespace {

constexpr double kGap = 8;
constexpr double kNumberWidth = 20;
constexpr double kHandleWidth = 12;
constexpr double kPadding = 6;

}

QString shownArtist(const Track& track)
{
    // Yields an empty string when both artists are empty.
    return QString::fromStdString(track.artist.empty() ? track.groupArtist : track.artist);
}

QueueRowsModel::QueueRowsModel(Player* player, QObject* parent) : QAbstractListModel(parent), player_(player)
{
    connect(player_, &Player::queueChanged, this, &QueueRowsModel::reload);
    connect(player_, &Player::currentIndexChanged, this, &QueueRowsModel::reload);
    // No view can be attached yet, so the first fill needs no model reset.
    rows_ = player_->upNext();
}

void QueueRowsModel::reload()
{
    // The rows may change only between these two calls. A reset also clears the selection and
    // persistent indexes of attached views, so row numbers must not be kept across a player
    // change.
    beginResetModel();
    rows_ = player_->upNext();
    endResetModel();
}

// A flat list: a valid parent is a row, and rows have no children.
int QueueRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant QueueRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const Track& t = rows_[size_t(index.row())].second;
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(t.title);
    case Qt::ToolTipRole: return QString::fromStdString(t.title) + QStringLiteral(" — ") + shownArtist(t);
    default: return {};
    }
}

Qt::ItemFlags QueueRowsModel::flags(const QModelIndex& index) const
{
    // Only the space outside the rows accepts drops, so a dragged song lands between two rows and
    // never on one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

double QueueRowsModel::totalDuration() const
{
    double total = 0;
    for (const auto& [position, track] : rows_)
        total += track.duration;
    return total;
}

QueueRowDelegate::QueueRowDelegate(Options options, QObject* parent) : QStyledItemDelegate(parent), options_(options) {}

// Takes the fixed parts from both edges inwards and gives the title what is left. In a row 300
// wide with number, handle and a length of 30, the left edge moves from 6 to 34 and the right edge
// from 294 to 274 and then 236, which leaves 202 for the title.
QueueRowDelegate::Layout QueueRowDelegate::layout(const QRectF& row, const QModelIndex& index) const
{
    // The cast is unchecked, so the delegate works only on a view that uses QueueRowsModel
    // directly, without a proxy model between them.
    const auto* model = static_cast<const QueueRowsModel*>(index.model());
    const Track& t = model->track(index.row());
    Layout l;
    const QFontMetricsF small(PlaybackStyle::font(11));
    const QFontMetricsF big(PlaybackStyle::font(13, options_.titleWeight));
    double left = row.left() + kPadding;
    double right = row.right() - kPadding;
    if (options_.numbered) {
        l.number = QRectF(left, row.top(), kNumberWidth, 0);
        left += kNumberWidth + kGap;
    }
    if (options_.handle) {
        l.handle = QRectF(right - kHandleWidth, row.top(), kHandleWidth, 0);
        right -= kHandleWidth + kGap;
    }
    const double lengthWidth = small.horizontalAdvance(PlaybackStyle::time(t.duration)) + 1;
    l.length = QRectF(right - lengthWidth, row.top(), lengthWidth, 0);
    right -= lengthWidth + kGap;
    // A very narrow row still gets a width to wrap in, even if the title then runs into the
    // length.
    const double width = std::max(20.0, right - left);
    // The great height sets no limit on the number of wrapped lines.
    const QRectF titleBox = big.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, QString::fromStdString(t.title));
    const double top = row.top() + 4;
    // An empty title measures no height, so it still gets one line.
    l.title = QRectF(left, top, width, std::max(big.height(), titleBox.height()));
    l.artist = QRectF(left, l.title.bottom() + 1, width, small.height());
    // Four above, the title, a gap of 1, the artist and four below: a title of 16 and an artist of
    // 13 make 38.
    l.height = l.artist.bottom() - row.top() + 4;
    // The small texts share the title's first baseline.
    const double baseline = top + big.ascent();
    // These boxes had no height until now. With ascents of 12 and 10 the small texts start 2 below
    // the title's top. A number or handle that is switched off is moved too, but paint() skips it.
    for (QRectF* r : {&l.number, &l.length, &l.handle}) {
        r->setTop(baseline - small.ascent());
        r->setHeight(small.height());
    }
    return l;
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // An option without a width is measured as if the row were 300 wide.
    const double width = option.rect.width() > 0 ? option.rect.width() : 300;
    // Rounded up, so that the last fraction of a pixel is not cut off the row.
    return QSize(int(width), int(std::ceil(layout(QRectF(0, 0, width, 0), index).height)));
}

void QueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The style draws just the row's background, such as the selection; the texts follow by hand
    // below.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &base, painter, widget);

    const auto* model = static_cast<const QueueRowsModel*>(index.model());
    const Track& t = model->track(index.row());
    const Layout l = layout(option.rect, index);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QColor text = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    QColor dim = text;
    dim.setAlphaF(0.6f);

    // The view uses one painter for its rows, so font and pen must be put back afterwards.
    painter->save();
    painter->setFont(PlaybackStyle::font(11));
    painter->setPen(dim);
    if (options_.numbered)
        painter->drawText(l.number, Qt::AlignRight | Qt::AlignTop, QLocale().toString(index.row() + 1));
    painter->drawText(l.length, Qt::AlignRight | Qt::AlignTop, PlaybackStyle::time(t.duration));
    painter->drawText(l.artist, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetricsF(painter->font()).elidedText(shownArtist(t), Qt::ElideRight, l.artist.width()));
    if (options_.handle) {
        QColor handle = text;
        handle.setAlphaF(0.3f);
        painter->setPen(QPen(handle, 1.2, Qt::SolidLine, Qt::RoundCap));
        const double cx = l.handle.center().x();
        const double cy = l.handle.center().y();
        // Three strokes at 3 above, on and 3 below the centre, each 9 long, which fits the
        // handle's width of 12 with its round ends.
        for (int i = -1; i <= 1; ++i)
            painter->drawLine(QPointF(cx - 4.5, cy + i * 3), QPointF(cx + 4.5, cy + i * 3));
    }
    painter->setFont(PlaybackStyle::font(13, options_.titleWeight));
    painter->setPen(text);
    // Font, width and word wrap must match those measured in layout(), or the title could break
    // into more lines than the row has room for.
    painter->drawText(l.title, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(t.title));
    painter->restore();
}

}
