#pragma once

#include "browse/ui/BrowseViewUses.h"

#include <QObject>

class QScrollArea;
class QWidget;

namespace folvia {

// Scrolls `area` just far enough to show the row of the song the selection last moved to,
// whenever it moves (a click, an arrow key). Rows are found by their "trackID" property;
// a cleared selection scrolls nothing.
void followsSelection(QScrollArea* area, const BrowseViewUses& uses);

// Turns a press on the empty space of a page (its margins, the space below the last row)
// into clearing the model's selection. Rows and covers take their own presses; a press that
// none of the page's children takes reaches the page, and ends here.
class ClearsSelection : public QObject {
    Q_OBJECT
public:
    ClearsSelection(const BrowseViewUses& uses, QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BrowseViewUses uses_;
    QWidget* page_;
};

// Makes `page` clear the selection when its empty space is pressed.
void clearsSelection(QWidget* page, const BrowseViewUses& uses);

}
