#pragma once

#include "cleanup/ui/CleanupView.h"
#include "cleanup/ui/FoundList.h"

#include <optional>
#include <vector>

class QHBoxLayout;

namespace folvia {

// The layout every cleanup tab of findings shares: the list on the left, a divider and the
// selected finding's detail (or the all-clear state) on the right. After each load the
// selection stays on its finding, or moves on by keepGoing().
class FindingsTab : public CleanupTab {
    Q_OBJECT
public:
    explicit FindingsTab(QWidget* parent = nullptr);

    FoundList* list() const { return list_; }
    // The detail pane shown: a finding's detail or the all-clear state.
    QWidget* detail() const { return detail_; }
    const std::optional<QString>& selection() const { return selection_; }
    void select(const std::optional<QString>& id);
    // Selects the finding after the selected one (the first after the last).
    void skip();

protected:
    // Shows a load's rows; the first call selects the first finding.
    void showRows(const QString& heading, std::vector<FoundRow::Content> rows);
    // The detail of the finding `id`; none when no finding has it.
    virtual QWidget* makeDetail(const QString& id) = 0;
    virtual QString allClearText() const = 0;

private:
    void showDetail();

    FoundList* list_;
    QHBoxLayout* row_;
    QWidget* detail_ = nullptr;
    std::optional<QString> selection_;
    std::optional<FoundRow::Content> detailOf_;
    bool shown_ = false;
};

}
