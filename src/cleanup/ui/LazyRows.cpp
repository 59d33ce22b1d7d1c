/*
 * Fills a QListWidget with row widgets on demand. Resetting gives the list one item per id and
 * builds row 0 at once, so that its height can stand in for the rest. Scrolling, resizing or
 * showing the viewport then builds the rows that have come into view, and a row once built stays
 * until the next reset.
 */
#include "cleanup/ui/LazyRows.h"

#include <QEvent>
#include <QListWidget>
#include <QScrollBar>

namespace folvia {

LazyRows::LazyRows(QListWidget* list, MakeRow makeRow)
    : QObject(list), list_(list), viewport_(list->viewport()), makeRow_(std::move(makeRow))
{
    viewport_->installEventFilter(this);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyRows::makeVisibleRows);
}

void LazyRows::reset(const std::vector<QString>& ids)
{
    list_->clear();
    QSize rowSize;
    for (size_t i = 0; i < ids.size(); ++i) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, ids[i]);
        if (i == 0) {
            QWidget* row = makeRow_(i, list_);
            rowSize = row->sizeHint();
            list_->setItemWidget(item, row);
        }
        item->setSizeHint(rowSize);
    }
    makeVisibleRows();
}

void LazyRows::makeVisibleRows()
{
    const QRect view = list_->viewport()->rect();
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        if (list_->itemWidget(item))
            continue;
        const QRect at = list_->visualItemRect(item);
        if (at.bottom() < view.top())
            continue;
        // Items run from top to bottom, so nothing after the first one below the view can be
        // visible.
        if (at.top() > view.bottom())
            break;
        QWidget* row = makeRow_(size_t(i), list_);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
}

// The call is queued so that the list handles the event first and rows are measured against its
// new geometry.
bool LazyRows::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport as it was made: while the list is being destroyed, asking it is not safe.
    if (watched == viewport_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        QMetaObject::invokeMethod(this, &LazyRows::makeVisibleRows, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

}
