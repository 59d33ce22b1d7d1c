/*
 * Builds the parts of an info pane: labelled, selectable values in titled sections, a scrolling
 * column that holds them, and a bar of two actions below. A page changes its column through
 * refill, which notes the scroll position, sets an open tag editor aside, empties the column, runs
 * the caller's fill and scrolls back. The editor reappears only if that fill hands it to
 * placeTagEditor. The footer acts on the songs it was constructed with, and permanent deletion
 * first goes through a confirmation box.
 */
#include "browse/ui/InfoPaneViews.h"

#include "app/library/LibraryController.h"
#include "app/art/ArtController.h"
#include "browse/ui/PurgeConfirmationDialog.h"
#include "widgets/Look.h"
#include "widgets/PageRegistry.h"
#include "widgets/Symbols.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace folvia {

namespace InspectorStyle {

// Scales against a 13-point body font: with an application font of 10 points, font(11) gives 10 *
// 11 / 13, about 8.5 points.
QFont font(double points, QFont::Weight weight)
{
    QFont result = QApplication::font();
    result.setPointSizeF(QApplication::font().pointSizeF() * points / 13.0);
    result.setWeight(weight);
    return result;
}

// The family comes from the system's fixed font but the size from the application font, so that
// these values scale along with the text around them.
QFont monospaced(double points)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPointSizeF(QApplication::font().pointSizeF() * points / 13.0);
    return result;
}

namespace {

// Only the opacity differs from the palette's text colour, so the shade suits light and dark
// palettes alike. It is read at the time of the call; a label keeps the colour it was given.
QColor faded(double alpha)
{
    QColor color = QApplication::palette().color(QPalette::WindowText);
    color.setAlphaF(alpha);
    return color;
}

}

QColor secondary() { return faded(0.6); }
QColor tertiary() { return faded(0.38); }

QLabel* label(const QString& text, const QFont& font, QColor color, QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    result->setFont(font);
    result->setWordWrap(true);
    // Text from song data may contain something like "<b>", which a label would otherwise be free
    // to take for markup.
    result->setTextFormat(Qt::PlainText);
    if (color.isValid()) {
        QPalette palette = result->palette();
        palette.setColor(QPalette::WindowText, color);
        result->setPalette(palette);
    }
    return result;
}

}

SelectableText::SelectableText(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    // fitHeight makes the widget as tall as its text, so there is nothing to scroll to.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A click gives the focus that copying by keyboard needs, while Tab passes over the values.
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Without this margin the document's height is that of its lines alone, which is what
    // fitHeight relies on.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
}

// The height is fitted last, because it depends on both the font and the text.
void SelectableText::setContent(const QString& text, const QFont& font, const QColor& color)
{
    setFont(font);
    document()->setDefaultFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
    setPlainText(text);
    fitHeight();
}

// Reports the height fitHeight has set, so that layouts keep to it; the small width leaves the
// real one to the expanding size policy.
QSize SelectableText::sizeHint() const { return {60, height()}; }

QSize SelectableText::minimumSizeHint() const { return {20, height()}; }

// A new width breaks the lines elsewhere, so the height has to be worked out again.
void SelectableText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    fitHeight();
}

// An ignored event goes on to the parent widgets, and so to the scroll area around the column.
void SelectableText::wheelEvent(QWheelEvent* event) { event->ignore(); }

void SelectableText::fitHeight()
{
    // The wrap width is kept at 1 or more even when the viewport has no width yet. The height is
    // rounded up so that the last line is not cut: 41.2 becomes 42. Setting it can cause another
    // resize event that leads back here, and the comparison ends that cycle once the height fits.
    document()->setTextWidth(std::max(1, viewport()->width()));
    const int needed = int(std::ceil(document()->size().height()));
    if (needed != height())
        setFixedHeight(needed);
}

InfoRow::InfoRow(const InfoRowText& row, QWidget* parent) : QWidget(parent), row_(row)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* name = InspectorStyle::label(row.label, InspectorStyle::font(10), InspectorStyle::tertiary(), this);
    name->setObjectName(QStringLiteral("label"));
    column->addWidget(name);
    auto* value = new SelectableText(this);
    value->setObjectName(QStringLiteral("value"));
    const QFont font = row.monospaced ? InspectorStyle::monospaced(11) : InspectorStyle::font(12);
    // A missing value gets the faint colour of the labels, so that the dash does not read as data.
    // shownValue makes the same choice and has to change along with this.
    if (row.value.isEmpty())
        value->setContent(QStringLiteral("\u2014"), font, InspectorStyle::tertiary());
    else
        value->setContent(row.value, font, palette().color(QPalette::WindowText));
    column->addWidget(value);
}

QString InfoRow::shownValue() const { return row_.value.isEmpty() ? QStringLiteral("\u2014") : row_.value; }

InfoSection::InfoSection(const QString& title, std::optional<Action> action, QWidget* parent)
    : QWidget(parent), title_(title)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(
        InspectorStyle::label(title.toUpper(), InspectorStyle::font(10, QFont::DemiBold), InspectorStyle::secondary(), this),
        1, Qt::AlignBottom);
    if (action) {
        actionButton_ = new QPushButton(action->title, this);
        actionButton_->setObjectName(QStringLiteral("sectionAction"));
        actionButton_->setFlat(true);
        actionButton_->setCursor(Qt::PointingHandCursor);
        actionButton_->setFont(InspectorStyle::font(11));
        actionButton_->setEnabled(action->enabled);
        actionButton_->setToolTip(action->help);
        // A link: the accent colour, no frame, no padding.
        actionButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"
                                                    "QPushButton:disabled { color: palette(mid); }"));
        // An action without a function still gets its button, but no connection: calling an empty
        // std::function would throw on the click.
        if (action->run)
            connect(actionButton_, &QPushButton::clicked, this, action->run);
        header->addWidget(actionButton_, 0, Qt::AlignBottom);
    }
    column->addLayout(header);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(7);
    column->addLayout(body_);
}

void InfoSection::addRows(const std::vector<InfoRowText>& rows)
{
    for (const auto& row : rows)
        body_->addWidget(new InfoRow(row, this));
}

namespace {

QPushButton* footerButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(30);
    return button;
}

// The look of an action that takes songs away.
void makeDestructive(QPushButton* button)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, QColor(0xD7, 0x32, 0x2D));
    button->setPalette(palette);
}

}

InspectorFooter::InspectorFooter(const BrowseViewUses& uses, std::vector<Track> tracks,
                                 std::optional<std::vector<DeletedTrack>> deleted, bool canClearArt, QWidget* parent)
    : QWidget(parent), uses_(uses), tracks_(std::move(tracks)), deleted_(std::move(deleted))
{
    setObjectName(QStringLiteral("inspectorFooter"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    // Counts the members, since the parameters were already moved from in the initialiser list.
    const size_t n = deleted_ ? deleted_->size() : tracks_.size();
    if (deleted_) {
        first_ = footerButton(InfoText::putBackTitle(n), this);
        first_->setObjectName(QStringLiteral("putBack"));
        first_->setIcon(Symbols::icon(QStringLiteral("arrow.uturn.backward"),
                                      QApplication::palette().color(QPalette::HighlightedText)));
        Look::makeProminent(first_);
        first_->setEnabled(uses_.library.canDelete());
        connect(first_, &QPushButton::clicked, this, [this] { uses_.library.putBack(*deleted_); });

        second_ = footerButton(InfoText::purgeTitle(n), this);
        second_->setObjectName(QStringLiteral("purge"));
        makeDestructive(second_);
        second_->setEnabled(uses_.library.canDelete());
        // The box deletes itself when closed, which resets this QPointer to null. Until then
        // another press opens no second question, and afterwards the button can ask again.
        connect(second_, &QPushButton::clicked, this, [this] {
            if (!confirmation_)
                confirmation_ = purgeConfirmation(uses_, *deleted_, window());
        });
    } else {
        first_ = footerButton(InfoText::clearArtTitle(n), this);
        first_->setObjectName(QStringLiteral("clearArt"));
        first_->setToolTip(InfoText::clearArtHelp(n));
        // Both must hold: the caller finds art to clear for these songs, and the art controller
        // can change it at present.
        first_->setEnabled(canClearArt && uses_.art.canChangeArt());
        connect(first_, &QPushButton::clicked, this, [this] { uses_.art.clearArt(tracks_); });

        second_ = footerButton(InfoText::deleteTitle(n), this);
        second_->setObjectName(QStringLiteral("delete"));
        second_->setToolTip(InfoText::deleteHelp());
        makeDestructive(second_);
        // Reads the colour makeDestructive has just set, so it must come after that call for the
        // icon to match the title.
        second_->setIcon(Symbols::icon(QStringLiteral("trash"), second_->palette().color(QPalette::ButtonText)));
        second_->setEnabled(uses_.library.canDelete());
        connect(second_, &QPushButton::clicked, this, [this] { uses_.library.deleteSongs(tracks_); });
    }
    column->addWidget(first_);
    column->addWidget(second_);
}

QMessageBox* InspectorFooter::confirmation() const { return confirmation_; }

void InspectorFooter::paintEvent(QPaintEvent*)
{
    // The window's bar material: a shade off the window's own colour, a hairline on top.
    QPainter painter(this);
    const QColor window = palette().color(QPalette::Window);
    // A light window is darkened by a factor of 1.04 and a dark one lightened by 1.15, so the bar
    // stands out slightly in both.
    painter.fillRect(rect(), window.lightness() > 128 ? window.darker(104) : window.lighter(115));
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.15);
    painter.fillRect(QRect(0, 0, width(), 1), line);
}

InspectorPage::InspectorPage(QWidget* parent) : QWidget(parent)
{
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    scroll_ = new QScrollArea(this);
    // The column takes the width of the viewport, which makes its labels and values wrap instead
    // of running out of sight.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_ = new QWidget(scroll_);
    column_->setObjectName(QStringLiteral("inspectorColumn"));
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(16, 16, 16, 16);
    columnLayout_->setSpacing(14);
    scroll_->setWidget(column_);
    // The stretch gives the scroll area all spare height; the footer, added later without any,
    // stays at the bottom.
    outer_->addWidget(scroll_, 1);
}

InfoSection* InspectorPage::section(const QString& title) const
{
    for (auto* section : column_->findChildren<InfoSection*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A section taken out by clearColumn remains a child until the event loop deletes it. It
        // is hidden by then, so this test passes over it even when a newer section has the same
        // title.
        if (section->title() == title && !section->isHidden())
            return section;
    }
    return nullptr;
}

InspectorPage::Heading InspectorPage::addHeading()
{
    Heading heading;
    heading.row = new QWidget(column_);
    heading.layout = new QHBoxLayout(heading.row);
    heading.layout->setContentsMargins(0, 0, 0, 0);
    heading.layout->setSpacing(8);
    heading.layout->setAlignment(Qt::AlignTop);
    heading.lines = new QVBoxLayout;
    heading.lines->setSpacing(2);
    heading.layout->addLayout(heading.lines, 1);
    columnLayout_->addWidget(heading.row);
    return heading;
}

void InspectorPage::clearColumn()
{
    // takeAt hands over the layout item but leaves its widget a child of the column. The widget is
    // therefore hidden at once, so that it does not show among the new parts, and deleted later.
    // The item itself is ours to delete right away.
    while (QLayoutItem* item = columnLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

std::optional<InfoSection::Action> InspectorPage::editAction(const BrowseViewUses& uses, std::vector<Track> tracks,
                                                             std::function<void()> rebuild)
{
    if (editor_)
        return std::nullopt;
    const PageRegistry& registry = PageRegistry::shared();
    // The action holds its own copies of the songs and of `rebuild`, as it runs long after this
    // call. It checks for an editor again, since one may have been opened after the action was
    // made.
    auto open = [this, uses, tracks = std::move(tracks), rebuild] {
        if (editor_)
            return;
        // When the editor reports that it is done, it is closed before the rebuild, so the rebuilt
        // column can offer "Edit" again. The rebuild after opening is what lets the page place the
        // new editor in its section.
        editor_ = uses.songView(
            QStringLiteral("tagEditor"), tracks, [this, rebuild] {
                closeTagEditor();
                rebuild();
            },
            this);
        rebuild();
    };
    return InfoSection::Action{QStringLiteral("Edit"), open, uses.library.canWriteTags() && registry.hasSongView(QStringLiteral("tagEditor")), {}};
}

void InspectorPage::closeTagEditor()
{
    if (!editor_)
        return;
    // The call may come from the editor's own callback, so its deletion waits for the event loop.
    // The pointer is cleared at once, because editAction and placeTagEditor go by it during the
    // rebuild that follows.
    editor_->hide();
    editor_->deleteLater();
    editor_ = nullptr;
}

void InspectorPage::keepTagEditor()
{
    // The editor is a child of a section that clearColumn is about to discard and would be
    // destroyed with it. Making the page its parent keeps it alive, along with what was typed.
    if (editor_) {
        editor_->hide();
        editor_->setParent(this);
    }
}

bool InspectorPage::placeTagEditor(InfoSection* section)
{
    if (!editor_)
        return false;
    editor_->setParent(section);
    section->body()->addWidget(editor_);
    // keepTagEditor hid the editor when it was set aside, so it has to be shown explicitly.
    editor_->show();
    return true;
}

int InspectorPage::scrollPosition() const { return scroll_->verticalScrollBar()->value(); }

void InspectorPage::restoreScrollPosition(int value)
{
    // A scroll bar limits its value to its current range, so the refilled column is laid out
    // before the old position is set.
    columnLayout_->activate();
    scroll_->verticalScrollBar()->setValue(value);
}

void InspectorPage::setFooter(InspectorFooter* footer)
{
    if (footer_) {
        // replaceWidget puts the new footer in the old one's place and returns the old layout
        // item, which the caller must delete. The old footer itself remains a child of the page.
        // It is hidden now and deleted later, as one of its own buttons may have led here.
        delete outer_->replaceWidget(footer_, footer);
        footer_->hide();
        footer_->deleteLater();
    } else {
        outer_->addWidget(footer);
    }
    footer_ = footer;
}

}
