/*
 * Holds a playlist's items as a flat list model and paints each as a row of columns. `setEntries`
 * is the one way the items change: a drop merely emits `moveRequested` or `songsDropped`, and the
 * new order appears when the list is set again. A drag carries both song ids, for other targets,
 * and row numbers, by which this list recognises a reordering. The delegate takes whole entries
 * from the model instead of asking for roles, and marks the row whose song the player holds as
 * current.
 */
#include "playlists/ui/EntryRow.h"

#include "store/SongDrag.h"
#include "playback/Player.h"
#include "playlists/ui/PlaylistTexts.h"
#include "store/Collation.h"
#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/QueueGutter.h"
#include "widgets/Symbols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDataStream>
#include <QHelpEvent>
#include <QIODevice>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QToolTip>

namespace folvia {

namespace {

// Reads back the 32-bit numbers `mimeData` wrote, so the two must keep the same layout. Data
// without this format yields an empty list. The range is not checked here; `dropMimeData` does
// that against its current entries.
std::vector<int> rowsOf(const QMimeData* data)
{
    std::vector<int> rows;
    QDataStream in(data->data(PlaylistEntriesModel::rowsMimeType()));
    while (!in.atEnd()) {
        qint32 row = -1;
        in >> row;
        rows.push_back(row);
    }
    return rows;
}

}

const QString& PlaylistEntriesModel::rowsMimeType()
{
    static const QString type = QStringLiteral("application/x-folvia-playlist-rows");
    return type;
}

PlaylistEntriesModel::PlaylistEntriesModel(QObject* parent) : QAbstractListModel(parent) {}

// The reset tells attached views to drop their selection and indexes, which would otherwise point
// at rows of the old list.
void PlaylistEntriesModel::setEntries(std::vector<PlaylistEntry> entries)
{
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

// A valid parent is an item, and items have no children in a flat list.
int PlaylistEntriesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant PlaylistEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(entries_.size()))
        return {};
    const PlaylistEntry& e = entries_[size_t(index.row())];
    switch (role) {
    // The delegate draws its own title; this role serves the view's other needs, such as jumping
    // to a row by typing.
    case Qt::DisplayRole: return qstringFromUtf8(e.displayTitle());
    case Qt::ToolTipRole: return e.track ? QVariant() : QVariant(QStringLiteral("Not in the library"));
    default: return {};
    }
}

Qt::ItemFlags PlaylistEntriesModel::flags(const QModelIndex& index) const
{
    // Only the list itself takes drops, so a drop lands between rows, never on one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList PlaylistEntriesModel::mimeTypes() const { return {rowsMimeType(), SongDrag::mimeType()}; }

// The caller owns the returned object. An item without a song contributes its row but no id:
// dragging rows 2 and 3 where 3 has no song gives one id and two rows, so it can still be
// reordered.
QMimeData* PlaylistEntriesModel::mimeData(const QModelIndexList& indexes) const
{
    std::vector<int> rows;
    for (const QModelIndex& index : indexes)
        rows.push_back(index.row());
    // The indexes arrive in the order of selection. Sorting makes rows picked as 5, 2, 3 travel as
    // 2, 3, 5, and the songs in playlist order too.
    std::sort(rows.begin(), rows.end());
    std::vector<int64_t> songs;
    for (int row : rows)
        if (const auto& track = entries_[size_t(row)].track)
            songs.push_back(track->id);
    QMimeData* data = SongDrag::tracks(std::move(songs)).toMimeData();
    QByteArray encoded;
    QDataStream out(&encoded, QIODevice::WriteOnly);
    for (int row : rows)
        out << qint32(row);
    data->setData(rowsMimeType(), encoded);
    return data;
}

// Copying must be among these, since drags from the Add Songs pane offer nothing else.
Qt::DropActions PlaylistEntriesModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

Qt::DropActions PlaylistEntriesModel::supportedDragActions() const { return Qt::CopyAction | Qt::MoveAction; }

bool PlaylistEntriesModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const
{
    // Tested before the song format because a row drag carries both. A list that can't be
    // reordered thus refuses its rows instead of taking them as songs to add.
    if (data->hasFormat(rowsMimeType()))
        return reorderable_;
    return data->hasFormat(SongDrag::mimeType());
}

bool PlaylistEntriesModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                        const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const int count = int(entries_.size());
    // A drop on the empty area arrives with row -1 and goes to the end. With 5 entries, row 2
    // stays 2, while -1 and 6 both become 5.
    const int at = row < 0 || row > count ? count : row;
    if (data->hasFormat(rowsMimeType())) {
        // The set sorts the rows, merges repeats and leaves out those beyond the list. `at` counts
        // positions before anything is taken out: dragging row 1 to the gap above row 4 emits {1}
        // and 4.
        std::set<int> offsets;
        for (int r : rowsOf(data))
            if (r >= 0 && r < count)
                offsets.insert(r);
        if (!offsets.empty())
            emit moveRequested(offsets, at);
        // The rows stay where they are until the playlist reloads: nothing is removed here.
        return false;
    }
    if (auto drag = SongDrag::fromMimeData(data)) {
        emit songsDropped({*drag}, at);
        return true;
    }
    return false;
}

// The player may be null; painting then leaves the gutter empty and marks no row as current.
EntryRow::EntryRow(Player* player, QObject* parent) : QStyledItemDelegate(parent), player_(player) {}

// Compares song ids, so an item without a song is never current, and every row holding the current
// song is.
bool EntryRow::isCurrent(const PlaylistEntry& entry, const std::optional<Track>& current)
{
    return entry.track && current && entry.track->id == current->id;
}

// The number is formatted for the user's locale, so 1234 reads 1,234 in English.
EntryRow::Texts EntryRow::texts(const PlaylistEntry& entry, int number)
{
    return Texts{QLocale().toString(number), qstringFromUtf8(entry.displayTitle()),
                 qstringFromUtf8(PlaylistTexts::artist(entry)), Format::time(PlaylistTexts::length(entry)),
                 !entry.track};
}

QSize EntryRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Leaves 8 pixels around the text but at least 24 in all: a font 14 high gives 24, one 20 high
    // gives 28.
    return QSize(200, std::max(QFontMetrics(option.font).height() + 8, 24));
}

// Shared by painting and the tooltip so that both mean the same spot. It uses the same insets as
// the row's contents: a row at 0, 0 of 300 by 24 has its grip at 4, 1, sized 12 by 22.
QRect EntryRow::gripCell(const QRect& row)
{
    const QRect r = row.adjusted(4, 1, -6, -1);
    return QRect(r.left(), r.top(), 12, r.height());
}

bool EntryRow::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                         const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && gripCell(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Drag to reorder"), view, gripCell(option.rect));
        return true;
    }
    // Elsewhere in the row the base class shows the model's tooltip, if the item has one.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void EntryRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast is unchecked, so the view must use this model directly, without a proxy in between.
    const auto* model = static_cast<const PlaylistEntriesModel*>(index.model());
    const PlaylistEntry& entry = model->entry(index.row());
    const Texts t = texts(entry, index.row() + 1);
    const bool current = player_ && isCurrent(entry, player_->currentTrack());

    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // The style draws just the background, selection and focus. The text has to be cleared after
    // `initStyleOption`, which fills it from the model, or the title would be drawn twice.
    base.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);

    painter->save();
    // Set after the background was drawn, so the selection keeps its full strength while all the
    // contents fade.
    if (t.notInLibrary)
        painter->setOpacity(0.55);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette& palette = option.palette;
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor sub = selected ? text : Look::secondary(palette);
    QRect r = option.rect.adjusted(4, 1, -6, -1);
    const QFont font = option.font;
    QFont small = font;
    small.setPointSizeF(font.pointSizeF() * 0.92);

    QColor tertiary = sub;
    tertiary.setAlphaF(tertiary.alphaF() * 0.6);
    const QRect grip = gripCell(option.rect);
    Symbols::paint(*painter, QRectF(grip.left() + 1.5, grip.center().y() - 4.5, 9, 9), QStringLiteral("line.3.horizontal"),
                   tertiary);
    // `right()` is the last pixel inside the rectangle, hence the extra 1 before the gap of 8.
    int x = grip.right() + 1 + 8;
    const QRect gutter(x, r.top(), QueueGutter::kWidth, r.height());
    if (player_)
        QueueGutter::paint(*painter, gutter, QueueGutter::marker(*player_, entry.track ? std::optional(entry.track->id) : std::nullopt),
                           palette);
    // Advances even when no gutter was painted, so the columns stay put without a player.
    x += QueueGutter::kWidth + 8;
    painter->setFont(small);
    painter->setPen(sub);
    painter->drawText(QRect(x, r.top(), 26, r.height()), Qt::AlignRight | Qt::AlignVCenter, t.number);
    x += 26 + 8;

    const int lengthWidth = 44;
    const int right = r.right() - lengthWidth;
    painter->drawText(QRect(right, r.top(), lengthWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter, t.length);
    // Title and artist split what is left, with a gap of 8 after each. With `x` at 100 and `right`
    // at 400 each gets 142: title 100 to 242, artist 250 to 392. A very narrow row gives 0, not a
    // negative width.
    const int share = std::max(0, (right - 8 - x - 8) / 2);

    QFont titleFont = font;
    if (current)
        titleFont.setWeight(QFont::DemiBold);
    painter->setFont(titleFont);
    // On a selected row the highlight colour would vanish into the background, so the current song
    // is then told by its weight and the gutter.
    painter->setPen(current && !selected ? palette.color(QPalette::Highlight) : text);
    QRect titleRect(x, r.top(), share, r.height());
    if (t.notInLibrary) {
        QFont badgeFont = font;
        badgeFont.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.7));
        badgeFont.setWeight(QFont::DemiBold);
        const QString badge = QStringLiteral("NOT IN LIBRARY");
        const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badge) + 8;
        // The title gives way so the badge fits in the same column: of 142 pixels, a badge of 80
        // and its gap leave 54.
        const QString title = QFontMetrics(titleFont).elidedText(t.title, Qt::ElideRight, std::max(0, share - badgeWidth - 8));
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, title);
        // Measured from the shortened title, so the badge follows the visible text directly.
        const int badgeX = x + QFontMetrics(titleFont).horizontalAdvance(title) + 8;
        const int badgeHeight = QFontMetrics(badgeFont).height() + 2;
        const QRect badgeRect(badgeX, r.center().y() - badgeHeight / 2, badgeWidth, badgeHeight);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(palette.color(QPalette::Mid), 1));
        painter->setBrush(Qt::NoBrush);
        // The half-pixel inset centres the 1-wide outline on whole pixels, which keeps its
        // straight edges sharp under antialiasing.
        painter->drawRoundedRect(QRectF(badgeRect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter->setFont(badgeFont);
        painter->setPen(sub);
        painter->drawText(badgeRect, Qt::AlignCenter, badge);
    } else {
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(titleFont).elidedText(t.title, Qt::ElideRight, share));
    }
    // Advances by the column's width, not the title's, so artists line up from row to row.
    x += share + 8;
    painter->setFont(font);
    painter->setPen(sub);
    painter->drawText(QRect(x, r.top(), share, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(t.artist, Qt::ElideRight, share));
    // The view paints its rows with one painter, so the opacity, pen and antialiasing set here
    // must not reach the next row.
    painter->restore();
}

}
