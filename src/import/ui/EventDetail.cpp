/*
 * Shows the selected import events in a panel with two stacked pages: a centred message for none
 * or several, and a scrollable page for exactly one. setEvents() picks the page and builds the
 * single event's content anew on each call, from a heading, up to two PathLine rows and the detail
 * text. A PathLine looks at the disk once, when it is made, to decide between a reveal button and
 * a note that the file is gone.
 */
#include "import/ui/EventDetail.h"

#include "import/ui/ImportHistoryText.h"
#include "widgets/FileReveal.h"
#include "widgets/Look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    Look::setSecondary(label);
    return label;
}

// A radius of 4 on an 8 by 8 label makes a full circle.
QLabel* dot(ImportEvent::Outcome outcome, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(8, 8);
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(history::color(outcome).name()));
    return label;
}

}

PathLine::PathLine(const QString& label, const std::filesystem::path& file, const std::optional<QString>& note,
                   QWidget* parent)
    : QWidget(parent)
{
    // Set before the path is shortened below, since fontMetrics() measures with this widget's
    // current font.
    QFont font = this->font();
    font.setPointSize(11);
    setFont(font);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* name = secondary(label, this);
    // A fixed width with right alignment lets the paths of the "From" and "To" rows start at the
    // same place.
    name->setFixedWidth(34);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(name);
    const QString full = QString::fromStdString(file.string());
    auto* path = new QLabel(this);
    // Cutting in the middle keeps the start of the path and the file name in view; the tooltip
    // holds the full path.
    path->setText(fontMetrics().elidedText(history::abbreviatingHome(full), Qt::ElideMiddle, 520));
    path->setToolTip(full);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(path, 1);
    if (note)
        row->addWidget(secondary(*note, this));
    std::error_code error;
    // The error_code form doesn't throw; a path that can't be checked, for instance for lack of
    // permission, counts as not there.
    exists_ = std::filesystem::exists(file, error);
    if (exists_) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("reveal"));
        button->setAutoRaise(true);
        button->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
        button->setToolTip(QStringLiteral("Show in File Manager"));
        // The path is captured by value because the parameter is a reference that may be gone by
        // the time of a click.
        connect(button, &QToolButton::clicked, this, [file] { revealFiles({file}); });
        row->addWidget(button);
    } else {
        auto* gone = secondary(QStringLiteral("not there now"), this);
        gone->setObjectName(QStringLiteral("notThere"));
        row->addWidget(gone);
    }
}

EventDetail::EventDetail(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(132);
    setAutoFillBackground(true);
    stack_ = new QStackedLayout(this);
    message_ = secondary(QString(), this);
    message_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(message_);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Always shown, so the text width, and with it the wrapping of the detail, doesn't depend on
    // how long the content is.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    stack_->addWidget(scroll_);
    // Must come last: it uses the stack and the message label made above.
    setEvents({}, {});
}

QString EventDetail::message() const
{
    // The page has to be checked, because the label keeps its old text while a single event is
    // shown.
    return stack_->currentWidget() == message_ ? message_->text() : QString();
}

void EventDetail::setEvents(const std::vector<ImportEvent>& events, const std::filesystem::path& musicRoot)
{
    // The detail page keeps its last content, hidden, until a single event is set again.
    if (events.size() != 1) {
        message_->setText(events.empty() ? QStringLiteral("Select a line to see it in full.")
                                         : QLocale().toString(qlonglong(events.size())) + QStringLiteral(" lines selected"));
        stack_->setCurrentWidget(message_);
        return;
    }
    const ImportEvent& event = events.front();
    // Has no parent yet; the scroll area takes ownership in setWidget() and deletes the content it
    // held before.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(5);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(dot(event.outcome, content));
    // The label shows rich text, so names are escaped: "Tom & Jerry" goes in as "Tom &amp; Jerry",
    // and a "<" in a title isn't read as a tag.
    QString names = QStringLiteral("<b>%1</b>").arg(QString::fromStdString(event.title).toHtmlEscaped());
    QString rest;
    // Each part brings its own dash, so an empty one leaves no stray separator: no artist and the
    // album "Blue" gives " — Blue".
    for (const auto& part : {event.artist, event.album}) {
        if (!part.empty())
            rest += QStringLiteral(" — ") + QString::fromStdString(part).toHtmlEscaped();
    }
    if (!rest.isEmpty())
        names += QStringLiteral("<span style=\"color: gray\">%1</span>").arg(rest);
    auto* title = new QLabel(names, content);
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(title);
    top->addStretch(1);
    auto* outcome = new QLabel(history::longLabel(event.outcome) + QStringLiteral(" · ")
                                   + history::abbreviatedDateStandardTime(event.at),
                               content);
    outcome->setObjectName(QStringLiteral("outcome"));
    outcome->setFont(Look::caption(outcome->font()));
    outcome->setStyleSheet(QStringLiteral("color: %1").arg(history::color(event.outcome).name()));
    top->addWidget(outcome);
    column->addLayout(top);

    if (auto original = history::originalFile(event))
        column->addWidget(new PathLine(QStringLiteral("From"), *original, std::nullopt, content));
    if (auto copy = history::copyFile(event, musicRoot)) {
        std::optional<QString> note;
        if (event.storePathIsDeleted)
            note = QStringLiteral("in Deleted Songs");
        column->addWidget(new PathLine(QStringLiteral("To"), *copy, note, content));
    }
    if (!event.detail.empty()) {
        auto* detail = new QLabel(QString::fromStdString(event.detail), content);
        detail->setWordWrap(true);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Only a failure gets its outcome's colour here; other details stay gray.
        detail->setStyleSheet(QStringLiteral("color: %1").arg(event.outcome == ImportEvent::Outcome::failed ? history::color(event.outcome).name() : QStringLiteral("gray")));
        column->addWidget(detail);
    }
    // The content is stretched to fill the viewport, and this takes up the spare height so the
    // rows stay together at the top.
    column->addStretch(1);
    // Called once the layout is filled, as QScrollArea needs the widget's layout in place before
    // it is handed over.
    scroll_->setWidget(content);
    stack_->setCurrentWidget(scroll_);
}

}
