/*
 * Ties scrolling pages to the browse controller's selection: one helper scrolls the row under the
 * selection cursor into view, the other clears the selection on a press on the page.
 */
#include "browse/ui/FollowsSelection.h"

#include "app/browse/BrowseController.h"

#include <QEvent>
#include <QScrollArea>
#include <QWidget>

namespace folvia {

void followsSelection(QScrollArea* area, const BrowseViewUses& uses)
{
    QObject::connect(&uses.browse, &BrowseController::selectionCursorChanged, area, [area, uses] {
        const auto cursor = uses.browse.selectionCursor();
        QWidget* content = area->widget();
        if (!cursor || !content)
            return;
        for (QWidget* row : content->findChildren<QWidget*>()) {
            // A missing property converts to 0, so the validity check keeps a cursor of 0 from
            // matching widgets that aren't rows.
            if (row->property("trackID").toLongLong() == *cursor && row->property("trackID").isValid()) {
                area->ensureWidgetVisible(row, 0, 0);
                return;
            }
        }
    });
}

// The page owns this filter, so both go together.
ClearsSelection::ClearsSelection(const BrowseViewUses& uses, QWidget* page) : QObject(page), uses_(uses), page_(page)
{
    page->installEventFilter(this);
}

bool ClearsSelection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == page_ && event->type() == QEvent::MouseButtonPress) {
        uses_.browse.clearSelection();
        return true;
    }
    return false;
}

void clearsSelection(QWidget* page, const BrowseViewUses& uses) { new ClearsSelection(uses, page); }

}
