/*
 * Keeps a list of findings and the detail beside it in step. A pick in the list, skip() and a load
 * all end in select(), which stores the id, marks the row silently and lets showDetail() swap the
 * pane. The pane is rebuilt only when the selected row differs from the one it was built from.
 */
#include "cleanup/ui/FindingsTab.h"

#include "widgets/Look.h"

#include <QHBoxLayout>

namespace folvia {

FindingsTab::FindingsTab(QWidget* parent) : CleanupTab(parent)
{
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    list_ = new FoundList(this);
    row_->addWidget(list_);
    row_->addWidget(Look::divider(this));
    connect(list_, &FoundList::selectionChanged, this, [this](std::optional<QString> id) { select(id); });
}

void FindingsTab::select(const std::optional<QString>& id)
{
    selection_ = id;
    list_->setSelection(id);
    showDetail();
}

void FindingsTab::skip() { select(next(selection_, list_->ids())); }

void FindingsTab::showRows(const QString& heading, std::vector<FoundRow::Content> rows)
{
    list_->setHeading(heading);
    // Read before setRows() replaces the list's ids, since keepGoing() needs the old order to move
    // on from a finding that is gone.
    const std::vector<QString> was = shown_ ? list_->ids() : std::vector<QString>();
    std::vector<QString> now;
    for (const FoundRow::Content& row : rows)
        now.push_back(row.id);
    const bool changed = !shown_ || was != now;
    list_->setRows(rows);
    if (changed)
        selection_ = keepGoing(selection_, shown_ ? was : now, now);
    shown_ = true;
    // setRows() emits nothing, so the detail is brought up to date here.
    select(selection_);
}

void FindingsTab::showDetail()
{
    std::optional<FoundRow::Content> content;
    for (const FoundRow::Content& row : list_->rows()) {
        if (selection_ && row.id == *selection_) {
            content = row;
            break;
        }
    }
    // A detail keeps its own state while its finding stays the same.
    if (detail_ && content == detailOf_ && (content || detail_->property("allClear").toBool()))
        return;
    delete detail_;
    detail_ = content ? makeDetail(content->id) : nullptr;
    if (!detail_) {
        detail_ = new AllClear(allClearText(), this);
        detail_->setProperty("allClear", true);
    }
    detailOf_ = content;
    row_->addWidget(detail_, 1);
}

}
