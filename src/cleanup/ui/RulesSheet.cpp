/*
 * Shows the saved fixes as rows in a list and passes each delete click on to the cleanup
 * controller. The constructor builds the fixed frame once, and setRules() then refills the list
 * from whatever it is handed. A click on a trash button removes nothing here: the row stays until
 * setRules() is called again with rules that lack it.
 */
#include "cleanup/ui/RulesSheet.h"

#include "app/cleanup/CleanupController.h"
#include "widgets/Look.h"
#include "widgets/Symbols.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvia {

RulesSheet::RulesSheet(const CleanupViewUses& uses, QWidget* parent) : QDialog(parent), uses_(uses)
{
    setWindowTitle(QStringLiteral("Saved Fixes"));
    setFixedSize(520, 420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    column->addWidget(Look::label(QStringLiteral("Saved Fixes"), 15, QFont::DemiBold, false, this));
    column->addWidget(Look::label(QStringLiteral("Songs imported later are fixed the same way. Deleting a fix doesn't "
                                                 "undo it; it only stops applying to new songs."),
                                  12, QFont::Normal, true, this));
    // The list and the note share one grid cell, so the note lies over the empty list and needs no
    // space of its own.
    auto* listArea = new QWidget(this);
    auto* grid = new QGridLayout(listArea);
    grid->setContentsMargins(0, 0, 0, 0);
    list_ = new QListWidget(listArea);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    grid->addWidget(list_, 0, 0);
    empty_ = Look::label(QStringLiteral("No fixes saved yet."), 13, QFont::Normal, true, listArea);
    empty_->setAlignment(Qt::AlignCenter);
    grid->addWidget(empty_, 0, 0, Qt::AlignCenter);
    column->addWidget(listArea, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setDefault(true);
    done_->setAutoDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done_);
    column->addLayout(buttons);
    // Starts in the empty state, with the note showing, until rules are handed in. It must come
    // after list_ and empty_ are made.
    setRules({});
}

// Rebuilds every row in the order of the rules, so row n belongs to rules_[n]; deleteButton()
// counts on that.
void RulesSheet::setRules(const std::vector<CleanupRule>& rules)
{
    rules_ = rules;
    list_->clear();
    for (const CleanupRule& rule : rules_) {
        auto* item = new QListWidgetItem(list_);
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 4, 4, 4);
        line->addWidget(Look::label(QString::fromStdString(rule.summary()), 13, QFont::Normal, false, row), 1,
                        Qt::AlignVCenter);
        auto* trash = new QPushButton(row);
        trash->setObjectName(QStringLiteral("deleteFix"));
        trash->setFlat(true);
        trash->setIcon(Symbols::icon(QStringLiteral("trash")));
        trash->setToolTip(QStringLiteral("Delete this fix"));
        trash->setAccessibleName(QStringLiteral("Delete this fix"));
        // The id is copied into the handler, because the loop's reference ends with the next
        // setRules().
        const int64_t id = rule.id;
        connect(trash, &QPushButton::clicked, this, [this, id] { uses_.cleanup.deleteRule(id); });
        line->addWidget(trash, 0, Qt::AlignVCenter);
        // The sheet's 520 less two margins of 18 leaves 484 for the list, so 440 fits with 44 to
        // spare for its frame and a scroll bar.
        row->setMinimumWidth(440);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    empty_->setVisible(rules_.empty());
}

// Finds the button by the object name given in setRules(), so the two strings must match. An index
// without a row gives null.
QPushButton* RulesSheet::deleteButton(int index) const
{
    QListWidgetItem* item = list_->item(index);
    QWidget* row = item ? list_->itemWidget(item) : nullptr;
    return row ? row->findChild<QPushButton*>(QStringLiteral("deleteFix")) : nullptr;
}

}
