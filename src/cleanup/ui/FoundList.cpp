/*
 * Builds the side list of findings and the widgets that detail panes are put together from.
 * FoundList keeps `rows_` in the same order as the items of a QListWidget, so a row number leads
 * to an id; the items carry the texts as data roles, which FoundRow measures and paints itself.
 * The user's picks go out as selectionChanged, while setRows() and setSelection() work silently
 * under `quiet_`. The radio-style choices, the button row and the heading hold no findings and
 * report back through signals or callbacks.
 */
#include "cleanup/ui/FoundList.h"

#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/UnavailableView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace folvia {

// Uses the locale's separators, so 1234 reads "1,234" in US English where plain() gives "1234".
QString grouped(int64_t number) { return QLocale().toString(qlonglong(number)); }

QString plain(int64_t number) { return QString::number(number); }

QString counted(int64_t number, const QString& noun) { return Format::count(number, noun); }

// --- FoundRow ------------------------------------------------------------------------------

namespace {

constexpr int rowMarginX = 4;
constexpr int rowMarginY = 2;
constexpr int countGap = 6;
constexpr int lineGap = 1;
// A floor for both the row's inner width and the title, so a long count can't squeeze the title to
// nothing.
constexpr int titleMinimum = 100;
// The list's width inside the panel before it is laid out (the panel is 300 wide, 6 each side).
constexpr int listWidth = 288;
constexpr int unbounded = 100000;

// The height of `text` wrapped at `width`. Empty text still takes one line, so a row without a
// detail is as tall as one with a single-line detail.
int wrappedHeight(const QFont& font, int width, const QString& text)
{
    if (text.isEmpty())
        return QFontMetrics(font).height();
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, unbounded), Qt::TextWordWrap, text).height();
}

}

// Both fonts are derived once from the list's font and used for measuring and painting alike, so
// the text fits the rectangles layout() gives it.
FoundRow::FoundRow(QListWidget* list)
    : QStyledItemDelegate(list), list_(list), titleFont_(Look::font(list->font(), 13, QFont::DemiBold)),
      smallFont_(Look::font(list->font(), 11))
{
}

// The viewport's width counts only once the list is visible; before that it may not reflect the
// real layout, and the fixed width stands in so that rows still get sensible heights.
int FoundRow::width() const
{
    const int shown = list_->viewport()->width();
    return list_->isVisible() && shown > 0 ? shown : listWidth;
}

// Places the three texts relative to the row's top left corner; sizeHint() and paint() share it so
// that they agree. At width 288 the inner width is 280. A count 40 wide leaves the title 280 - 40
// - 6 = 234, from x 4 to 238, and the count starts at 4 + 280 - 40 = 244, flush right. The detail
// goes below the taller of the two, at full inner width.
FoundRow::Layout FoundRow::layout(const QModelIndex& index, int width) const
{
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString count = index.data(countRole).toString();
    const QString detail = index.data(detailRole).toString();
    const int inner = std::max(width - 2 * rowMarginX, titleMinimum);
    const QFontMetrics small(smallFont_);
    const int countWidth = count.isEmpty() ? 0 : small.horizontalAdvance(count);
    const int titleWidth = std::max(inner - countWidth - (countWidth ? countGap : 0), titleMinimum);
    Layout at;
    at.title = QRect(rowMarginX, rowMarginY, titleWidth, wrappedHeight(titleFont_, titleWidth, title));
    at.count = QRect(rowMarginX + inner - countWidth, rowMarginY, countWidth, small.height());
    const int top = rowMarginY + std::max(at.title.height(), at.count.height()) + lineGap;
    at.detail = QRect(rowMarginX, top, inner, wrappedHeight(smallFont_, inner, detail));
    return at;
}

QSize FoundRow::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int w = width();
    const Layout at = layout(index, w);
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the 1: a detail at y
    // 20 with height 14 has bottom 33, and the row is 33 + 1 + 2 = 36 high.
    return QSize(w, at.detail.bottom() + 1 + rowMarginY);
}

void FoundRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The style draws just the panel behind the item, with its selection colour; the texts follow
    // below in the row's own fonts.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    // Wraps to the width actually given to the row. The height came from width(), so the two must
    // match for the last line to fit.
    const Layout at = layout(index, option.rect.width());
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // The muted colour is meant for the normal background, so on a selected row all three texts
    // take the highlighted one.
    const QColor secondary = selected ? text : Look::secondary(option.palette);
    painter->save();
    // The rectangles from layout() start at 0, 0, so the painter moves to the row; restore()
    // undoes this before the view paints the next one.
    painter->translate(option.rect.topLeft());
    painter->setFont(titleFont_);
    painter->setPen(text);
    painter->drawText(at.title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
    painter->setFont(smallFont_);
    painter->setPen(secondary);
    painter->drawText(at.count, Qt::AlignLeft | Qt::AlignTop, index.data(countRole).toString());
    painter->drawText(at.detail, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, index.data(detailRole).toString());
    painter->restore();
}

// --- FoundList -----------------------------------------------------------------------------

FoundList::FoundList(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(300);
    Look::tintSidePanel(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 0, 6, 0);
    column->setSpacing(4);
    headingLine_ = new QHBoxLayout;
    headingLine_->setContentsMargins(10, 12, 10, 0);
    heading_ = Look::label(QString(), 11, QFont::DemiBold, true, this);
    heading_->setObjectName(QStringLiteral("heading"));
    heading_->setMinimumWidth(120);
    headingLine_->addWidget(heading_, 1, Qt::AlignTop);
    headingLine_->addSpacing(4);
    column->addLayout(headingLine_);
    list_ = new QListWidget(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Neither the viewport nor the list paints a background, so the panel's tint shows through.
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows wrap to the list's width, so their heights are asked again when it changes.
    list_->setResizeMode(QListView::Adjust);
    list_->setItemDelegate(new FoundRow(list_));
    column->addWidget(list_, 1);
    // Fires for clicks and keys, and also for the changes this class makes itself, which `quiet_`
    // holds back. Row -1, when nothing is current, goes out as no id.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (quiet_)
            return;
        emit selectionChanged(row >= 0 && size_t(row) < rows_.size() ? std::optional<QString>(rows_[size_t(row)].id)
                                                                     : std::nullopt);
    });
}

void FoundList::setHeading(const QString& text) { heading_->setText(text); }

QString FoundList::heading() const { return heading_->text(); }

// Takes ownership of `accessory` and deletes the one before it; null just removes it. It sits at
// the right of the heading, which keeps the stretch.
void FoundList::setAccessory(QWidget* accessory)
{
    delete accessory_;
    accessory_ = accessory;
    if (accessory_) {
        accessory_->setParent(this);
        headingLine_->addWidget(accessory_, 0, Qt::AlignTop);
    }
}

// Replaces all rows and keeps the selection by id, not by position. The id is read first, because
// clear() loses the current row. If no new row has that id, nothing is selected. No signal goes
// out either way, so the caller must update whatever depends on the selection.
void FoundList::setRows(const std::vector<FoundRow::Content>& rows)
{
    const std::optional<QString> kept = selection();
    quiet_ = true;
    rows_ = rows;
    list_->clear();
    for (const FoundRow::Content& content : rows_) {
        auto* item = new QListWidgetItem(content.title, list_);
        item->setData(Qt::UserRole, content.id);
        item->setData(FoundRow::countRole, content.count);
        item->setData(FoundRow::detailRole, content.detail);
        QStringList spoken{content.title, content.count, content.detail};
        // Leaves out empty parts, so a row without a count is read as "Title, Detail" with no
        // stray comma.
        spoken.removeAll(QString());
        item->setData(Qt::AccessibleTextRole, spoken.join(QStringLiteral(", ")));
    }
    quiet_ = false;
    setSelection(kept);
}

std::vector<QString> FoundList::ids() const
{
    std::vector<QString> ids;
    for (const FoundRow::Content& row : rows_)
        ids.push_back(row.id);
    return ids;
}

// Selects the first row with this id without emitting selectionChanged. No id, or one not in the
// list, clears the selection. It ends with `quiet_` off, so a caller that needs silence afterwards
// must set it again.
void FoundList::setSelection(const std::optional<QString>& id)
{
    quiet_ = true;
    int row = -1;
    for (size_t i = 0; id && i < rows_.size(); ++i) {
        if (rows_[i].id == *id) {
            row = int(i);
            break;
        }
    }
    list_->setCurrentRow(row);
    // Qt tracks the current item and the selected items separately, so the highlight is cleared
    // explicitly too.
    if (row < 0)
        list_->clearSelection();
    quiet_ = false;
}

std::optional<QString> FoundList::selection() const
{
    const int row = list_->currentRow();
    if (row < 0 || size_t(row) >= rows_.size())
        return std::nullopt;
    return rows_[size_t(row)].id;
}

// --- AllClear ------------------------------------------------------------------------------

AllClear::AllClear(const QString& what, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    view_ = new UnavailableView(QStringLiteral("checkmark.seal"), QStringLiteral("Nothing to Fix"), this);
    view_->setDescription(what);
    column->addWidget(view_);
}

// Read back from the view, where the constructor put it.
QString AllClear::what() const { return view_->description(); }

// --- Choice --------------------------------------------------------------------------------

Choice::Choice(QWidget* label, QWidget* parent) : QAbstractButton(parent), label_(label)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Room for the circle, which paintEvent() draws by hand and the layout knows nothing of.
    row->addSpacing(18);
    if (label_) {
        label_->setParent(this);
        // Clicks on the label reach the button, so the whole row answers.
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label_, 1);
    } else {
        row->addStretch(1);
    }
}

void Choice::setSelected(bool selected) { setChecked(selected); }

QSize Choice::sizeHint() const
{
    const QSize inner = layout() ? layout()->sizeHint() : QSize();
    // Never smaller than the circle's 18 by 18 space. Without a layout the inner size is -1 by -1,
    // and the minimum applies.
    return QSize(std::max(inner.width(), 18), std::max(inner.height(), 18));
}

void Choice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred vertically: at height 40 it starts at y 12.5. The 1.5 on the left leaves room for
    // the half of the pen that falls outside the circle.
    const QRectF circle(1.5, (height() - 15) / 2.0, 15, 15);
    if (isChecked()) {
        const QColor accent = palette().color(QPalette::Highlight);
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        // Inset by 3.5 on each side, the dot is 15 - 7 = 8 across.
        painter.drawEllipse(circle.adjusted(3.5, 3.5, -3.5, -3.5));
    } else {
        painter.setPen(QPen(Look::secondary(palette()), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
    }
}

// --- TypedChoice ---------------------------------------------------------------------------

TypedChoice::TypedChoice(const QString& placeholder, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    choice_ = new Choice(nullptr, this);
    // Connected to clicked, not toggled, so setSelected() can change the mark without reporting a
    // pick.
    connect(choice_, &QAbstractButton::clicked, this, &TypedChoice::picked);
    row->addWidget(choice_);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(placeholder);
    field_->setMaximumWidth(300);
    // Typing picks this choice, so the user needn't click the circle first; `picked` goes out
    // before `edited`. Emptying the field emits just `edited` and leaves the choice as it is.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        if (!typed.isEmpty())
            emit picked();
        emit edited();
    });
    row->addWidget(field_, 1);
    row->addStretch(1);
}

QString TypedChoice::text() const { return trimmedBlanks(field_->text()); }

// Trims tabs and Unicode space separators, the no-break space included, from both ends, but leaves
// line breaks, unlike QString::trimmed(). For space, tab, "Ab c", space, `start` stops at 2 and
// `end` at 6, giving "Ab c". In all-blank text `start` reaches `end`, and the result is empty.
QString trimmedBlanks(const QString& text)
{
    auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Puts decline and Skip on the left and the fix on the right, and returns the fix button so that
// the caller can adjust it. An empty callback is allowed: its button then does nothing.
QPushButton* addButtonRow(QVBoxLayout* column, const QString& decline, std::function<void()> declined,
                          std::function<void()> skip, const QString& fix, std::function<void()> fixed)
{
    // The footer keeps the fix in view however long the detail above it grows.
    QHBoxLayout* buttons = Look::detailFooter(column);
    QWidget* footer = buttons->parentWidget();
    auto add = [&](const QString& text, std::function<void()> action) {
        auto* button = new QPushButton(text, footer);
        // The footer is the context object, so the connection ends with it, and the action is
        // moved into the lambda because it must outlive this call.
        QObject::connect(button, &QPushButton::clicked, footer, [action = std::move(action)] {
            if (action)
                action();
        });
        buttons->addWidget(button);
        return button;
    };
    add(decline, std::move(declined));
    add(QStringLiteral("Skip"), std::move(skip));
    buttons->addStretch(1);
    QPushButton* prominent = add(fix, std::move(fixed));
    prominent->setObjectName(QStringLiteral("fix"));
    prominent->setDefault(true);
    column->addStretch(1);
    return prominent;
}

// --- DetailHeading -------------------------------------------------------------------------

DetailHeading::DetailHeading(const QString& caption, const QString& title, const std::optional<QString>& subtitle,
                             QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    caption_ = Look::label(QString(), 12, QFont::Normal, true, this);
    caption_->setObjectName(QStringLiteral("caption"));
    column->addWidget(caption_);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setWordWrap(true);
    // Set explicitly, because set() builds HTML to give the title and subtitle different colours
    // in one label that wraps as a whole.
    title_->setTextFormat(Qt::RichText);
    column->addWidget(title_);
    set(caption, title, subtitle);
}

// Fills the heading and can be called again to replace it. `plainTitle_` is built alongside the
// HTML so that titleText() returns the words without markup. Title and subtitle are escaped, so a
// name such as "A <B> & C" shows as written.
void DetailHeading::set(const QString& caption, const QString& title, const std::optional<QString>& subtitle)
{
    caption_->setText(caption);
    plainTitle_ = title;
    QString html = QStringLiteral("<span style=\"font-size:26px; font-weight:bold\">") + title.toHtmlEscaped() + QStringLiteral("</span>");
    if (subtitle) {
        plainTitle_ += QStringLiteral("  \u2014 ") + *subtitle;
        html += QStringLiteral("<span style=\"font-size:26px; color:%1\">&nbsp; \u2014 %2</span>")
                    .arg(Look::secondary(palette()).name(), subtitle->toHtmlEscaped());
    }
    title_->setText(html);
}

QString DetailHeading::caption() const { return caption_->text(); }

QString DetailHeading::titleText() const { return plainTitle_; }

}
