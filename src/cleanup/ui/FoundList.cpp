#include "cleanup/ui/FoundList.h"

#include "widgets/Format.h"
#include "widgets/Look.h"
#include "widgets/UnavailableView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvia {

QString grouped(int64_t number) { return QLocale().toString(qlonglong(number)); }

QString plain(int64_t number) { return QString::number(number); }

QString counted(int64_t number, const QString& noun) { return Format::count(number, noun); }

// --- FoundRow ------------------------------------------------------------------------------

FoundRow::FoundRow(const Content& content, QWidget* parent) : QWidget(parent), content_(content)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(1);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* title = Look::label(content.title, 13, QFont::DemiBold, false, this);
    title->setObjectName(QStringLiteral("title"));
    title->setMinimumWidth(100);
    line->addWidget(title, 1, Qt::AlignTop);
    auto* count = Look::label(content.count, 11, QFont::Normal, true, this);
    count->setObjectName(QStringLiteral("count"));
    count->setWordWrap(false);
    line->addWidget(count, 0, Qt::AlignTop);
    column->addLayout(line);
    auto* detail = Look::label(content.detail, 11, QFont::Normal, true, this);
    detail->setObjectName(QStringLiteral("detail"));
    column->addWidget(detail);
    setAttribute(Qt::WA_TransparentForMouseEvents);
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
    list_->viewport()->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    column->addWidget(list_, 1);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (quiet_)
            return;
        emit selectionChanged(row >= 0 && size_t(row) < rows_.size() ? std::optional<QString>(rows_[size_t(row)].id)
                                                                     : std::nullopt);
    });
}

void FoundList::setHeading(const QString& text) { heading_->setText(text); }

QString FoundList::heading() const { return heading_->text(); }

void FoundList::setAccessory(QWidget* accessory)
{
    delete accessory_;
    accessory_ = accessory;
    if (accessory_) {
        accessory_->setParent(this);
        headingLine_->addWidget(accessory_, 0, Qt::AlignTop);
    }
}

void FoundList::setRows(const std::vector<FoundRow::Content>& rows)
{
    const std::optional<QString> kept = selection();
    quiet_ = true;
    rows_ = rows;
    list_->clear();
    for (const FoundRow::Content& content : rows_) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, content.id);
        auto* row = new FoundRow(content);
        row->adjustSize();
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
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
    return QSize(std::max(inner.width(), 18), std::max(inner.height(), 18));
}

void Choice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(1.5, (height() - 15) / 2.0, 15, 15);
    if (isChecked()) {
        const QColor accent = palette().color(QPalette::Highlight);
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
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
    connect(choice_, &QAbstractButton::clicked, this, &TypedChoice::picked);
    row->addWidget(choice_);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(placeholder);
    field_->setMaximumWidth(300);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        if (!typed.isEmpty())
            emit picked();
        emit edited();
    });
    row->addWidget(field_, 1);
    row->addStretch(1);
}

QString TypedChoice::text() const { return trimmedBlanks(field_->text()); }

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

QPushButton* addButtonRow(QVBoxLayout* column, const QString& decline, std::function<void()> declined,
                          std::function<void()> skip, const QString& fix, std::function<void()> fixed)
{
    QWidget* content = column->parentWidget();
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto add = [&](const QString& text, std::function<void()> action) {
        auto* button = new QPushButton(text, content);
        QObject::connect(button, &QPushButton::clicked, content, [action = std::move(action)] {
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
    column->addLayout(buttons);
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
    title_->setTextFormat(Qt::RichText);
    column->addWidget(title_);
    set(caption, title, subtitle);
}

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
