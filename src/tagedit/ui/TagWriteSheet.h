#pragma once

#include "tagedit/TagWritePlan.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace folvia {

class LibraryController;
class TagEditController;

// The confirmation of a tag-write plan: what will be written, what it costs, what is left out.
// Write hands the plan to the controller; Cancel, Escape or closing drops it.
class TagWriteSheet : public QDialog {
    Q_OBJECT
public:
    TagWriteSheet(TagEditController& tagEdit, const LibraryController& library, TagWritePlan plan, QWidget* parent = nullptr);

    const TagWritePlan& plan() const { return plan_; }
    QPushButton* writeButton() const { return write_; }
    QPushButton* cancelButton() const { return cancel_; }
    QToolButton* changesToggle() const { return toggle_; }
    QWidget* changesList() const { return changes_; }
    // Every text the sheet shows, top to bottom.
    QStringList texts() const;

private:
    TagEditController& tagEdit_;
    const LibraryController& library_;
    TagWritePlan plan_;
    bool confirmed_ = false;
    QPushButton* write_;
    QPushButton* cancel_;
    QToolButton* toggle_;
    QWidget* changes_;
};

// Shows the sheet over `window` whenever the controller has a plan waiting.
void showTagWriteSheets(TagEditController& tagEdit, const LibraryController& library, QWidget* window);

}
