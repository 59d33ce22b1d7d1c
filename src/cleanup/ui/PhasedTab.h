#pragma once

#include "cleanup/ui/CleanupViewUses.h"
#include "cleanup/ui/CleanupView.h"

#include <QString>

#include <vector>

class QStackedLayout;
class QTabBar;
class QVBoxLayout;

namespace folvia {

// What the Genres and Duplicates tabs share: a picker of phases above the phases' views, the
// phase chosen last remembered across launches, and the stale spell between a change of the
// library and the findings' reload, while which the phases' views (and so every fix) wait.
class PhasedTab : public CleanupTab {
    Q_OBJECT
public:
    // Between a change of the library and the findings' reload the findings are stale: fixes
    // wait until the reload has come.
    bool reloading() const { return reloading_; }
    QTabBar* phasePicker() const { return picker_; }
    // The picker with the divider under it.
    QWidget* header() const { return header_; }
    // The phase's view shown now.
    QWidget* shownPhase() const;

protected:
    // `words` are the phases' remembered names in the picker's order, kept under `key`;
    // `name` is the picker's accessible name.
    PhasedTab(const CleanupViewUses& uses, const QString& name, const char* key, std::vector<QString> words,
              QWidget* parent);

    int phaseIndex() const { return phase_; }
    // Remembers the phase and shows it.
    void setPhaseIndex(int phase);
    // Adds a phase's view to the stack under the picker (in any order).
    void addPhaseView(QWidget* view);
    void showPhaseView(QWidget* view);
    // The picker's titles, one a phase, with the current phase picked; no phase change follows.
    void showPhaseTitles(const std::vector<QString>& titles);
    // A new load of the findings has come: the views take fixes again.
    void setReloading(bool reloading);
    virtual void refresh() = 0;

private:
    const char* key_;
    std::vector<QString> words_;
    int phase_ = 0;
    bool reloading_ = false;
    QWidget* header_;
    QTabBar* picker_;
    QStackedLayout* stack_;
};

}
