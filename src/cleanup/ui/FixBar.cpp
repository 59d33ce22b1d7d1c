/*
 * Stacks two pages in one bar: an idle one with a summary and a button, and a busy one with a
 * progress bar and its words. showProgress() picks the page on each call and addOption() extends
 * the idle page. Both cast to the layout types the constructor installed.
 */
#include "cleanup/ui/FixBar.h"

#include "widgets/Look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>

#include <algorithm>

namespace folvia {

FixBar::FixBar(QWidget* parent) : QWidget(parent)
{
    auto* bars = new QStackedLayout(this);
    idle_ = new QWidget(this);
    auto* idle = new QHBoxLayout(idle_);
    idle->setContentsMargins(18, 10, 18, 10);
    idle->setSpacing(12);
    summary_ = Look::label(QString(), 12, QFont::Normal, true, idle_);
    summary_->setMinimumWidth(200);
    idle->addWidget(summary_, 1);
    button_ = new QPushButton(idle_);
    button_->setDefault(true);
    idle->addWidget(button_);
    bars->addWidget(idle_);
    busy_ = new QWidget(this);
    auto* busy = new QHBoxLayout(busy_);
    busy->setContentsMargins(18, 10, 18, 10);
    busy->setSpacing(12);
    progress_ = new QProgressBar(busy_);
    progress_->setMaximumWidth(240);
    progress_->setTextVisible(false);
    busy->addWidget(progress_);
    progressText_ = Look::label(QString(), 12, QFont::Normal, true, busy_);
    busy->addWidget(progressText_);
    busy->addStretch(1);
    bars->addWidget(busy_);
}

void FixBar::addOption(QWidget* option)
{
    auto* idle = static_cast<QHBoxLayout*>(idle_->layout());
    option->setParent(idle_);
    // The button's index is looked up on each call, so a second option lands after the first and
    // still before the button.
    idle->insertWidget(idle->indexOf(button_), option);
}

void FixBar::showProgress(const std::optional<CleanupController::CleanupProgress>& progress, const QString& verb)
{
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(progress ? busy_ : idle_);
    if (!progress)
        return;
    // At least 1, because a maximum of 0 would turn the bar into Qt's moving busy indicator. Set
    // before the value, which QProgressBar ignores when it is out of range.
    progress_->setMaximum(int(std::max<int64_t>(progress->of, 1)));
    progress_->setValue(int(progress->done));
    const QLocale locale;
    progressText_->setText(verb + QStringLiteral(" ") + locale.toString(qlonglong(progress->done)) + QStringLiteral(" of ")
                           + locale.toString(qlonglong(progress->of)) + QStringLiteral("\u2026"));
}

}
