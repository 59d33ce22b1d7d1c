/*
 * Builds the confirmation dialog for a plan of tag writes and keeps it in step with the plan
 * waiting in the controller. The constructor lays out notes, a folding list of changes and the
 * buttons from the sheet's own copy of the plan. Write confirms that copy, while any other finish
 * clears the controller's plan if it is still the same one. showTagWriteSheets reacts to plan
 * changes by opening, replacing or hiding a sheet. Plan ids tie the two halves together, so a
 * sheet that outlives its plan cannot clear a newer one.
 */
#include "tagedit/ui/TagWriteSheet.h"

#include "app/library/LibraryController.h"
#include "app/tagedit/TagEditController.h"
#include "tagedit/TagWriteTexts.h"
#include "widgets/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace folvia {

namespace {

QFont sized(double points, bool bold = false)
{
    QFont font;
    // Sizes are relative to a base of 13: where the default font has 10 points, sized(15) gives 10
    // * 15 / 13, about 11.5 points.
    font.setPointSizeF(font.pointSizeF() * points / 13.0);
    font.setBold(bold);
    return font;
}

QLabel* wrapped(const QString& text, QWidget* parent, const QFont& font = sized(12))
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(font);
    // Left to itself, QLabel guesses the format and would render text containing something like
    // "<b>" as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QColor faded(const QWidget* widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6);
    return color;
}

// A note: its symbol, 16 points wide, then its text.
QWidget* point(const QString& symbol, const QString& text, bool warning, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("note"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel(row);
    const QColor color = warning ? QColor(0xD7, 0x32, 0x2D) : faded(row);
    icon->setPixmap(Symbols::icon(symbol, color).pixmap(16, 16));
    icon->setFixedWidth(16);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(wrapped(text, row), 1);
    return row;
}

}

TagWriteSheet::TagWriteSheet(TagEditController& tagEdit, const LibraryController& library, TagWritePlan plan, QWidget* parent)
    : QDialog(parent), tagEdit_(tagEdit), library_(library), plan_(std::move(plan))
{
    setObjectName(QStringLiteral("tagWriteSheet"));
    // From here on only plan_ is read, because the `plan` parameter was moved from in the
    // initializer list.
    setWindowTitle(TagWriteTexts::headline(plan_));
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    column->addWidget(wrapped(TagWriteTexts::headline(plan_), this, sized(15, true)));
    column->addWidget(wrapped(TagWriteTexts::explanation(plan_), this, sized(13)));

    auto* notes = new QVBoxLayout;
    notes->setSpacing(8);
    notes->addWidget(point(QStringLiteral("lock"), TagWriteTexts::copiesNote(library_.music().root), false, this));
    notes->addWidget(point(QStringLiteral("iphone"), TagWriteTexts::phonesNote(plan_), false, this));
    if (plan_.rewrittenBytes > 0) {
        // The symbol turns red only when there is no room; a rewrite that fits keeps the faded
        // colour.
        notes->addWidget(point(QStringLiteral("internaldrive"), TagWriteTexts::rewriteNote(plan_), !plan_.hasRoom(), this));
        const QString warning = TagWriteTexts::spaceWarning(plan_);
        if (!warning.isEmpty()) {
            auto* label = wrapped(warning, this);
            label->setObjectName(QStringLiteral("spaceWarning"));
            // A warning can also appear while there is room, and then keeps the normal text
            // colour.
            if (!plan_.hasRoom()) {
                QPalette palette = label->palette();
                palette.setColor(QPalette::WindowText, QColor(0xD7, 0x32, 0x2D));
                label->setPalette(palette);
            }
            notes->addWidget(label);
        }
    }
    if (plan_.unwritable > 0)
        notes->addWidget(point(QStringLiteral("info.circle"), TagWriteTexts::unwritableNote(plan_), false, this));
    if (plan_.missing > 0)
        notes->addWidget(point(QStringLiteral("exclamationmark.triangle"), TagWriteTexts::missingNote(plan_), false, this));
    column->addLayout(notes);

    toggle_ = new QToolButton(this);
    toggle_->setObjectName(QStringLiteral("whatChanges"));
    toggle_->setText(QStringLiteral("What changes"));
    toggle_->setFont(sized(12));
    toggle_->setCheckable(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setAutoRaise(true);
    column->addWidget(toggle_, 0, Qt::AlignLeft);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(180);
    scroll->setFrameShape(QFrame::NoFrame);
    changes_ = new QWidget(scroll);
    changes_->setObjectName(QStringLiteral("changes"));
    auto* rows = new QVBoxLayout(changes_);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(3);
    // Stops at the number of writes or at the cap, whichever is smaller, so a very long plan does
    // not create a row for each song.
    for (size_t i = 0; i < plan_.writes.size() && i < TagWriteTexts::listedChanges; ++i) {
        const auto& write = plan_.writes[i];
        auto* row = new QHBoxLayout;
        auto* title = new QLabel(QString::fromStdString(write.track.title), changes_);
        title->setObjectName(QStringLiteral("changeTitle"));
        title->setFont(sized(12));
        auto* fields = new QLabel(TagWriteTexts::fieldList(write.changes), changes_);
        fields->setFont(sized(12));
        QPalette palette = fields->palette();
        palette.setColor(QPalette::WindowText, faded(fields));
        fields->setPalette(palette);
        row->addWidget(title);
        row->addStretch(1);
        row->addWidget(fields);
        rows->addLayout(row);
    }
    const QString more = TagWriteTexts::moreChanges(plan_);
    if (!more.isEmpty()) {
        auto* label = new QLabel(more, changes_);
        label->setObjectName(QStringLiteral("moreChanges"));
        rows->addWidget(label);
    }
    // Handed over only now that its layout is in place: a layout added after setWidget would leave
    // the content invisible.
    scroll->setWidget(changes_);
    // Starts hidden to match the unchecked toggle and its right-pointing arrow; the toggled
    // handler keeps arrow and list together from then on.
    scroll->setVisible(false);
    column->addWidget(scroll);
    connect(toggle_, &QToolButton::toggled, this, [this, scroll](bool open) {
        toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        scroll->setVisible(open);
        // The width is fixed at 480, so this changes only the height, growing or shrinking the
        // dialog with the list.
        adjustSize();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    write_ = new QPushButton(TagWriteTexts::writeButton(plan_), this);
    write_->setObjectName(QStringLiteral("write"));
    write_->setDefault(true);
    // Without room the button is disabled, and the sheet can only be dismissed.
    write_->setEnabled(plan_.hasRoom());
    buttons->addWidget(cancel_);
    buttons->addWidget(write_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(write_, &QPushButton::clicked, this, [this] {
        // Must be set before accept(), which emits finished at once; with the flag still false,
        // the handler below could clear the plan that was just confirmed.
        confirmed_ = true;
        tagEdit_.confirmTagWrite(plan_);
        accept();
    });
    // Closing the sheet in any other way drops the plan.
    connect(this, &QDialog::finished, this, [this] {
        // The id check protects a successor: if the controller already holds another plan,
        // finishing this sheet leaves it alone.
        if (!confirmed_ && tagEdit_.tagWritePlan() && tagEdit_.tagWritePlan()->id == plan_.id)
            tagEdit_.setTagWritePlan(std::nullopt);
    });
}

QStringList TagWriteSheet::texts() const
{
    QStringList all;
    // The search covers nested widgets and follows the order of their creation, so labels must be
    // created from top to bottom. Symbol labels drop out because their text is empty, and the
    // folding list of changes is left out.
    for (const QLabel* label : findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && !changes_->isAncestorOf(label))
            all << label->text();
    }
    return all;
}

void showTagWriteSheets(TagEditController& tagEdit, const LibraryController& library, QWidget* window)
{
    // Shared by successive runs of the handler. The QPointer becomes null once a closed sheet has
    // deleted itself. `library` is captured by reference and must outlive the connection, which
    // ends with `window`.
    auto shown = std::make_shared<QPointer<TagWriteSheet>>();
    QObject::connect(&tagEdit, &TagEditController::tagWritePlanChanged, window, [&tagEdit, &library, window, shown] {
        const auto& plan = tagEdit.tagWritePlan();
        // A sheet goes when its plan is gone or has another id; the same id leaves it open. hide()
        // does not emit finished, so the sheet's own clean-up does not run. Deletion is deferred
        // because the change may be signalled from inside one of the sheet's own handlers.
        if (*shown && (!plan || (*shown)->plan().id != plan->id)) {
            (*shown)->hide();
            (*shown)->deleteLater();
            // Cleared by hand, since the object still exists until the deferred deletion and would
            // keep the next block from opening the new plan's sheet.
            shown->clear();
        }
        if (plan && !*shown) {
            *shown = new TagWriteSheet(tagEdit, library, *plan, window);
            (*shown)->setAttribute(Qt::WA_DeleteOnClose);
            (*shown)->setWindowModality(Qt::WindowModal);
            (*shown)->show();
        }
    });
}

}
