/*
 * Base for a tab split into phases, with a tab bar as picker above a stack of views. The current
 * phase is restored from the remembered word at construction and remembered again on each change.
 * A change made by click or by code goes through setPhaseIndex(), which calls the subclass's
 * refresh().
 */
#include "cleanup/ui/PhasedTab.h"

#include "app/NoticeBoard.h"
#include "app/cleanup/CleanupController.h"
#include "widgets/Look.h"

#include <QSignalBlocker>
#include <QStackedLayout>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace folvia {

// There must be at least one word, because the first is the fallback for the remembered one.
PhasedTab::PhasedTab(const CleanupViewUses& uses, const QString& name, const char* key, std::vector<QString> words,
                     QWidget* parent)
    : CleanupTab(parent), key_(key), words_(std::move(words))
{
    // An unknown word (or none) picks the first phase.
    const auto stored = std::find(words_.begin(), words_.end(), CleanupView::remembered(key, words_.front()));
    phase_ = stored == words_.end() ? 0 : int(stored - words_.begin());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(0, 8, 0, 0);
    headerColumn->setSpacing(8);
    picker_ = new QTabBar(header_);
    picker_->setAccessibleName(name);
    picker_->setDocumentMode(true);
    picker_->setExpanding(false);
    for (size_t i = 0; i < words_.size(); ++i)
        picker_->addTab(QString());
    headerColumn->addWidget(picker_, 0, Qt::AlignHCenter);
    headerColumn->addWidget(Look::divider(header_, Qt::Horizontal));
    column->addWidget(header_);
    stack_ = new QStackedLayout();
    column->addLayout(stack_, 1);
    // Connected only after the tabs are added: a QTabBar makes its first tab current by itself,
    // and that signal would replace the restored phase with phase 0 and call refresh() during
    // construction.
    connect(picker_, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0)
            setPhaseIndex(index);
    });
    connect(&uses.notices, &NoticeBoard::libraryVersionChanged, this, [this] { setReloading(true); });
    connect(&uses.cleanup, &CleanupController::cleanupVersionChanged, this, [this] { setReloading(true); });
}

QWidget* PhasedTab::shownPhase() const { return stack_->currentWidget(); }

void PhasedTab::setPhaseIndex(int phase)
{
    if (phase == phase_)
        return;
    // Set before refresh(), so that the subclass already sees the new phase when it redraws.
    phase_ = phase;
    CleanupView::remember(key_, words_.at(size_t(phase)));
    refresh();
}

void PhasedTab::addPhaseView(QWidget* view) { stack_->addWidget(view); }

void PhasedTab::showPhaseView(QWidget* view) { stack_->setCurrentWidget(view); }

void PhasedTab::showPhaseTitles(const std::vector<QString>& titles)
{
    // Keeps the picker's own signal from leading back into setPhaseIndex() while it is brought in
    // line with phase_.
    const QSignalBlocker quiet(picker_);
    for (size_t i = 0; i < titles.size(); ++i)
        picker_->setTabText(int(i), titles[i]);
    picker_->setCurrentIndex(phase_);
}

// Disables the phase views but not the picker, so phases can still be switched meanwhile. It
// reaches only the views already in the stack.
void PhasedTab::setReloading(bool reloading)
{
    reloading_ = reloading;
    for (int i = 0; i < stack_->count(); ++i)
        stack_->widget(i)->setEnabled(!reloading);
}

}
