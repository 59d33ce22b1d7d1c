/*
 * Shows one line about what the app is doing: progress of an import or a tag write, the outcome
 * with its buttons, or the library's statistics. The constructor creates every widget once and
 * connects the controllers' change signals to refresh. refresh asks statusLine for the current
 * line and sets visibility, texts and progress from it, so no state of its own has to be kept in
 * step. The buttons don't touch the widgets either; they call the controllers.
 */
#include "app/ui/StatusBar.h"

#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/import/ImportController.h"
#include "app/browse/BrowseController.h"
#include "app/tagedit/TagEditController.h"
#include "app/WindowRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

namespace folvia {

namespace {

QPushButton* smallButton(const QString& title, QWidget* parent, bool borderless = false)
{
    auto* button = new QPushButton(title, parent);
    QFont font = button->font();
    font.setPointSize(9);
    button->setFont(font);
    button->setFlat(borderless);
    // Without a focus policy of its own the button leaves the keyboard focus where it was when
    // clicked.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

}

StatusBar::StatusBar(const WindowUses& uses, QWidget* parent) : QWidget(parent), uses_(uses)
{
    setFixedHeight(28);
    setAutoFillBackground(true);
    QFont font = this->font();
    font.setPointSize(9);
    setFont(font);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);

    spinner_ = new QProgressBar(this);
    // A range of 0 to 0 makes QProgressBar show its moving busy indicator instead of a share done.
    spinner_->setRange(0, 0);
    spinner_->setFixedSize(40, 10);
    spinner_->setTextVisible(false);
    bar_ = new QProgressBar(this);
    bar_->setFixedSize(140, 10);
    bar_->setTextVisible(false);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    detail_ = new QLabel(this);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setForegroundRole(QPalette::PlaceholderText);
    stats_ = new QLabel(this);
    stats_->setTextFormat(Qt::PlainText);
    stats_->setForegroundRole(QPalette::PlaceholderText);
    stats_->setAlignment(Qt::AlignCenter);
    stop_ = smallButton(QStringLiteral("Stop"), this);
    history_ = smallButton(QStringLiteral("Import History"), this);
    undo_ = smallButton(QStringLiteral("Undo"), this);
    done_ = smallButton(QStringLiteral("Done"), this, true);

    row->addWidget(spinner_);
    row->addWidget(bar_);
    // The three labels have equal stretch, but hidden widgets take no room in the layout: when
    // only the statistics show, they get the whole width left over.
    row->addWidget(text_, 1);
    row->addWidget(detail_, 1);
    row->addWidget(stats_, 1);
    row->addWidget(history_);
    row->addWidget(undo_);
    row->addWidget(stop_);
    row->addWidget(done_);

    // What to stop is decided at the moment of the click, not when the button was shown.
    connect(stop_, &QPushButton::clicked, this, [this] {
        // The line shown says what runs: a check or write of tags comes before an import.
        if (uses_.tagEdit.tagWriting())
            uses_.tagEdit.stopTagWrite();
        else
            uses_.imports.cancelImport();
    });
    connect(history_, &QPushButton::clicked, this, [this] { uses_.browse.setRevealedSection(SidebarItem::history); });
    connect(undo_, &QPushButton::clicked, this, [this] { uses_.library.undoDelete(); });
    connect(done_, &QPushButton::clicked, this, [this] { uses_.notices.setLastImportSummary(std::nullopt); });

    connect(&uses_.imports, &ImportController::importStateChanged, this, &StatusBar::refresh);
    connect(&uses_.notices, &NoticeBoard::lastImportSummaryChanged, this, &StatusBar::refresh);
    // Both signals have the same signature, so their pointers fit in one list; a signal with other
    // parameters needs a connect of its own.
    for (auto signal : {&LibraryController::undoableDeleteChanged, &LibraryController::statsChanged})
        connect(&uses_.library, signal, this, &StatusBar::refresh);
    connect(&uses_.tagEdit, &TagEditController::tagWritingChanged, this, &StatusBar::refresh);
    // Sets the first line by hand, since until a signal arrives the widgets would otherwise show
    // unfiltered and without text.
    refresh();
}

QString StatusBar::text() const
{
    // isVisibleTo asks whether the label would show if the bar did. isVisible would be false as
    // long as the window isn't on screen, and the wrong label would be read.
    return text_->isVisibleTo(this) ? text_->text() : stats_->text();
}

void StatusBar::refresh()
{
    const StatusLine line = statusLine(uses_);
    using Kind = StatusLine::Kind;
    spinner_->setVisible(line.kind == Kind::preparing);
    bar_->setVisible(line.kind == Kind::running || line.kind == Kind::tagWriting);
    // The maximum is at least 1, because 0 to 0 would turn the bar into a busy indicator. The
    // value is capped to the same limit, as QProgressBar ignores values out of range: 12 of 10
    // shows as 10, and 5 of 0 as 1. The range is set first so that the new value is measured
    // against it.
    bar_->setRange(0, int(std::max<int64_t>(line.total, 1)));
    bar_->setValue(int(std::min(line.done, std::max<int64_t>(line.total, 1))));
    text_->setVisible(line.kind != Kind::stats);
    text_->setText(line.text);
    // The detail belongs to a running import alone; an empty one is hidden to leave its width to
    // the text.
    detail_->setVisible(line.kind == Kind::running && !line.detail.isEmpty());
    detail_->setText(line.detail);
    stats_->setVisible(line.kind == Kind::stats);
    stats_->setText(line.kind == Kind::stats ? line.text : QString());
    stop_->setVisible(line.stop);
    history_->setVisible(line.importHistory);
    undo_->setVisible(line.undo);
    done_->setVisible(line.dismiss);
    // Proportional figures jitter as a running count changes; fixed-width ones do not.
    QFont font = text_->font();
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(line.kind == Kind::running);
    // Outside a running import the label goes back to the bar's own font; otherwise the
    // fixed-width setting would stay on for later lines.
    text_->setFont(line.kind == Kind::running ? font : this->font());
}

void StatusBar::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    // Drawn along the top row of pixels to set the bar off from what lies above it.
    painter.drawLine(0, 0, width(), 0);
}

}
