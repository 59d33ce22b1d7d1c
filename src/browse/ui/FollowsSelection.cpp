#include "browse/ui/FollowsSelection.h"

#include "app/LibraryModel.h"
#include "app/browse/BrowseController.h"

#include <QEvent>
#include <QScrollArea>
#include <QWidget>

namespace folvia {

void followsSelection(QScrollArea* area, LibraryModel* model)
{
    QObject::connect(&model->browseController(), &BrowseController::selectionCursorChanged, area, [area, model] {
        const auto cursor = model->browseController().selectionCursor();
        QWidget* content = area->widget();
        if (!cursor || !content)
            return;
        for (QWidget* row : content->findChildren<QWidget*>()) {
            if (row->property("trackID").toLongLong() == *cursor && row->property("trackID").isValid()) {
                area->ensureWidgetVisible(row, 0, 0);
                return;
            }
        }
    });
}

ClearsSelection::ClearsSelection(LibraryModel* model, QWidget* page) : QObject(page), model_(model), page_(page)
{
    page->installEventFilter(this);
}

bool ClearsSelection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == page_ && event->type() == QEvent::MouseButtonPress) {
        model_->browseController().clearSelection();
        return true;
    }
    return false;
}

void clearsSelection(QWidget* page, LibraryModel* model) { new ClearsSelection(model, page); }

}
