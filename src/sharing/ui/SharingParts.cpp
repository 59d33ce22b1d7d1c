/*
 * Builds the small widgets a page is assembled from. Each builder returns a new widget that
 * belongs to the parent passed in, so the caller only has to place it in a layout. The marked rows
 * share one scheme, a mark at the top left and a wrapped text that takes the remaining width, and
 * clear() empties a layout again before it is refilled.
 */
#include "sharing/ui/SharingParts.h"

#include "widgets/Look.h"
#include "widgets/Symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace folvia::SharingParts {

QLabel* text(const QString& words, QWidget* parent, bool secondary, bool markdown)
{
    auto* label = new QLabel(parent);
    // Named outright, since QLabel's default format guesses: a plain title holding something like
    // <b> would otherwise be drawn as rich text.
    label->setTextFormat(markdown ? Qt::MarkdownText : Qt::PlainText);
    label->setText(words);
    label->setWordWrap(true);
    label->setMinimumWidth(200);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (secondary)
        Look::setSecondary(label);
    return label;
}

QLabel* headline(const QString& words, QWidget* parent)
{
    QLabel* label = text(words, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QWidget* sectionHeading(const QString& title, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(6);
    QLabel* label = headline(title, box);
    QFont font = label->font();
    // The label is already bold from headline(), so only its size changes: 10 points become 14.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    label->setFont(font);
    column->addWidget(label);
    column->addWidget(Look::divider(box, Qt::Horizontal));
    return box;
}

namespace {

QWidget* markedRow(const QString& mark, const QString& words, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* number = new QLabel(mark, row);
    // The fixed width lines up the text of consecutive rows, whether the mark is a bullet, “1.” or
    // “2.”.
    number->setFixedWidth(20);
    number->setAlignment(Qt::AlignRight | Qt::AlignTop);
    line->addWidget(number, 0, Qt::AlignTop);
    line->addWidget(text(words, row, false, true), 1);
    return row;
}

}

QWidget* step(int n, const QString& words, QWidget* parent)
{
    return markedRow(QString::number(n) + ".", words, parent);
}

QWidget* bullet(const QString& words, QWidget* parent)
{
    return markedRow(QString(QChar(0x2022)), words, parent);
}

QWidget* copyRow(const QString& value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* label = new QLabel(value, row);
    label->setTextFormat(Qt::PlainText);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(label);
    auto* copy = new QPushButton("Copy", row);
    // The lambda keeps its own copy of the value, because the reference may be gone by the time
    // someone clicks.
    QObject::connect(copy, &QPushButton::clicked, row, [value] { QApplication::clipboard()->setText(value); });
    line->addWidget(copy);
    line->addStretch(1);
    return row;
}

QWidget* check(bool good, const QString& goodText, const QString& badText, QWidget* parent, const QString& fixTitle,
               std::function<void()> fix)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* mark = new QLabel(row);
    mark->setPixmap(good ? Symbols::pixmap("checkmark.circle.fill", 16, QColor(Qt::darkGreen))
                         : Symbols::pixmap("exclamationmark.triangle.fill", 16, QColor(255, 140, 0)));
    line->addWidget(mark, 0, Qt::AlignTop);
    line->addWidget(text(good ? goodText : badText, row), 1);
    // A button needs a failed check and a title. Whoever passes fixTitle must pass fix too:
    // calling an empty std::function throws.
    if (!good && !fixTitle.isEmpty()) {
        auto* button = new QPushButton(fixTitle, row);
        QObject::connect(button, &QPushButton::clicked, row, std::move(fix));
        line->addWidget(button, 0, Qt::AlignTop);
    }
    return row;
}

QWidget* problemLabel(const QString& words, QWidget* parent)
{
    return check(false, {}, words, parent);
}

QGroupBox* group(QWidget* parent, QVBoxLayout*& column)
{
    auto* box = new QGroupBox(parent);
    column = new QVBoxLayout(box);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(10);
    return box;
}

void clear(QLayout* layout)
{
    // takeAt() hands over the item but not the widget it wraps, so both are disposed of here. For
    // a nested layout widget() is null and the widgets inside it would stay, so rows that clear()
    // is to remove should be widgets themselves.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

}
