/*
 * Stacks a page's title and subtitle at the left, keeps a row at the right for the page's
 * controls, and draws a hairline along the bottom edge.
 */
#include "browse/ui/PageHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace folvia {

PageHeader::PageHeader(const QString& title, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 16, 10);
    row->setSpacing(8);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("pageTitle"));
    QFont font = title_->font();
    // Enlarges the label's own font rather than fixing a size, so the title follows the user's
    // setting: 10 points become 14.5.
    font.setPointSizeF(font.pointSizeF() * 1.45);
    font.setWeight(QFont::Bold);
    title_->setFont(font);
    column->addWidget(title_);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("pageSubtitle"));
    QPalette secondary = subtitle_->palette();
    secondary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    subtitle_->setPalette(secondary);
    column->addWidget(subtitle_);
    // The stretch gives the texts all spare width, which pushes the controls to the far end.
    row->addLayout(column, 1);
    trailing_ = new QHBoxLayout;
    trailing_->setSpacing(8);
    row->addLayout(trailing_);
}

QString PageHeader::title() const { return title_->text(); }
QString PageHeader::subtitle() const { return subtitle_->text(); }

void PageHeader::setSubtitle(const QString& text)
{
    subtitle_->setText(text);
    // An empty subtitle keeps its line, so the title does not jump when the list loads.
    subtitle_->setMinimumHeight(subtitle_->fontMetrics().height());
}

void PageHeader::addTrailing(QWidget* widget) { trailing_->addWidget(widget, 0, Qt::AlignVCenter); }

void PageHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12);
    // The line takes the last pixel row inside the widget: in a header 50 pixels high it lies at y
    // = 49.
    painter.fillRect(QRect(0, height() - 1, width(), 1), line);
}

}
