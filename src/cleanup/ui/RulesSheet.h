#pragma once

#include "cleanup/ui/CleanupViewUses.h"
#include "cleanup/CleanupRule.h"

#include <QDialog>

#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace folvia {

// The "Saved Fixes" sheet: one line per fix saved for later imports, each with a button that
// deletes it. It keeps no list of its own: the section hands it the rules of every load.
class RulesSheet : public QDialog {
    Q_OBJECT
public:
    explicit RulesSheet(const CleanupViewUses& uses, QWidget* parent = nullptr);
    void setRules(const std::vector<CleanupRule>& rules);
    const std::vector<CleanupRule>& rules() const { return rules_; }
    QListWidget* list() const { return list_; }
    // The trash button of the row of rule `index`.
    QPushButton* deleteButton(int index) const;
    QLabel* emptyNote() const { return empty_; }
    QPushButton* doneButton() const { return done_; }

private:
    CleanupViewUses uses_;
    std::vector<CleanupRule> rules_;
    QListWidget* list_;
    QLabel* empty_;
    QPushButton* done_;
};

}
