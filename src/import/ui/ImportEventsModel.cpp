/*
 * Feeds the history table from one vector of events, where row n is events_[n], and keeps that
 * vector physically in display order. New events and header clicks both end in applySort, which
 * reorders the vector by the current key or leaves it alone when there is none. Cells, tooltips
 * and comparisons share sortText, so what is sorted is close to what is shown, except for times,
 * which compare as dates.
 */
#include "import/ui/ImportEventsModel.h"

#include "import/ui/ImportHistoryText.h"

#include <QBrush>
#include <QFontDatabase>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace folvia {

namespace {

// Draws an 8-pixel dot centred in a transparent 16 by 16 pixmap, leaving 4 pixels on each side.
// The page's statusColumnWidth measures cells with the same 16 by 16 decoration, so the two sizes
// must change together.
QIcon circle(ImportEvent::Outcome outcome)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(history::color(outcome));
    painter.drawEllipse(QRectF(4, 4, 8, 8));
    return QIcon(pixmap);
}

}

ImportEventsModel::ImportEventsModel(QObject* parent) : QAbstractTableModel(parent) {}

void ImportEventsModel::setEvents(std::vector<ImportEvent> events)
{
    beginResetModel();
    events_ = std::move(events);
    // Sorting inside the reset means views never see the new rows in unsorted order.
    applySort();
    endResetModel();
}

int ImportEventsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(events_.size());
}

int ImportEventsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QString ImportEventsModel::sortText(const ImportEvent& event, int column)
{
    switch (column) {
    case status: return history::shortLabel(event.outcome);
    case song: return QString::fromStdString(event.title);
    case artist: return QString::fromStdString(event.artist);
    case album: return QString::fromStdString(event.album);
    case note: return QString::fromStdString(event.detail);
    case from: return QString::fromStdString(event.sourcePath);
    case to: return history::storePathText(event);
    default: return {};
    }
}

QVariant ImportEventsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(events_.size()))
        return {};
    const ImportEvent& event = events_[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // The time has no case in sortText, which would return an empty string, so it must be
        // handled before the fall-through.
        if (column == when)
            return history::monthDayTime(event.at);
        if (column == from)
            return history::abbreviatingHome(sortText(event, from));
        return sortText(event, column);
    case Qt::ToolTipRole:
        if (column == status || column == when)
            return {};
        // The tooltip gives the source path unabbreviated, while the cell shows it with the home
        // folder as "~".
        return sortText(event, column);
    case Qt::DecorationRole:
        if (column == status)
            return circle(event.outcome);
        return {};
    case Qt::ForegroundRole:
        if (column == note) {
            if (event.outcome == ImportEvent::Outcome::failed)
                return QBrush(history::color(ImportEvent::Outcome::failed));
            return QBrush(QColor(128, 128, 128));
        }
        return {};
    case Qt::FontRole:
        if (column == when)
            return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return {};
    case Qt::TextAlignmentRole:
        if (column == from || column == to)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant ImportEventsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The titles are indexed by section, so they must stay in the order of the Column enum.
    static const char* const titles[] = {"Status", "Song", "Artist", "Album", "When", "Note", "From", "To"};
    if (section < 0 || section >= columnCount_)
        return {};
    return QString::fromLatin1(titles[section]);
}

void ImportEventsModel::sort(int column, Qt::SortOrder order)
{
    // A column of -1, the header's value for no sort indicator, ends here and leaves the present
    // order and key as they are.
    if (column < 0 || column >= columnCount_)
        return;
    emit layoutAboutToBeChanged();
    sortOrder_ = SortKey{column, order};
    applySort();
    emit layoutChanged();
}

void ImportEventsModel::applySort()
{
    if (!sortOrder_)
        return;
    const int column = sortOrder_->column;
    const Qt::SortOrder order = sortOrder_->order;
    // Stable, so lines that compare equal keep the store's order.
    std::stable_sort(events_.begin(), events_.end(), [column, order](const ImportEvent& a, const ImportEvent& b) {
        // Both directions use a strict comparison, so equal lines are never "less" either way, as
        // stable_sort requires. Negating the ascending test for descending would break that.
        if (column == when)
            return order == Qt::AscendingOrder ? a.at < b.at : b.at < a.at;
        const QString left = sortText(a, column);
        const QString right = sortText(b, column);
        // Text compares by character code, so "Zoo" comes before "apple" when ascending.
        const int compared = QString::compare(left, right, Qt::CaseSensitive);
        return order == Qt::AscendingOrder ? compared < 0 : compared > 0;
    });
}

}
