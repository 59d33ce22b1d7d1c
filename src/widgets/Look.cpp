/*
 * Builds and styles the widgets that the views share. The styling functions copy a widget's
 * palette, change some roles and set it back, so the colours they derive are those in force at the
 * call. The footer function depends on the exact widget nesting that the column function creates,
 * and finds the pane by walking up from the column. The row painter works on a delegate's painter
 * instead of a widget and hands back the inks for the text that follows.
 */
#include "widgets/Look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace folvia {

namespace Look {

// A pixel size replaces whatever size `base` had, while its family and other attributes stay.
QFont font(const QFont& base, int pixels, QFont::Weight weight)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QVBoxLayout* detailColumn(QWidget* pane)
{
    auto* outer = new QVBoxLayout(pane);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(pane);
    // Makes the content follow the viewport's width; otherwise it would stay at its own size and
    // wrapped labels would not reflow with the pane.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 20, 28, 20);
    column->setSpacing(16);
    return column;
}

QHBoxLayout* detailFooter(QVBoxLayout* column)
{
    // The column's content sits in the scroll area's viewport; the scroll area fills the pane.
    QWidget* content = column->parentWidget();
    // QScrollArea::setWidget moved the content into the viewport, so the scroll area is two
    // parents up from it.
    auto* scroll = content && content->parentWidget() ? qobject_cast<QScrollArea*>(content->parentWidget()->parentWidget()) : nullptr;
    QWidget* pane = scroll ? scroll->parentWidget() : nullptr;
    auto* outer = pane ? qobject_cast<QVBoxLayout*>(pane->layout()) : nullptr;
    Q_ASSERT_X(outer, "Look::detailFooter", "the column was not made by detailColumn");
    outer->addWidget(divider(pane, Qt::Horizontal));
    auto* bar = new QWidget(pane);
    bar->setObjectName(QStringLiteral("detailFooter"));
    auto* row = new QHBoxLayout(bar);
    // Reuses the column's side margins so that the footer's widgets line up with the detail above.
    const QMargins margins = column->contentsMargins();
    row->setContentsMargins(margins.left(), 10, margins.right(), 10);
    row->setSpacing(10);
    outer->addWidget(bar);
    return row;
}

// setColor without a colour group writes the shade to all groups, so the button keeps the accent
// when its window is inactive.
void makeProminent(QAbstractButton* button)
{
    QPalette p = button->palette();
    p.setColor(QPalette::Button, p.color(QPalette::Highlight));
    p.setColor(QPalette::ButtonText, p.color(QPalette::HighlightedText));
    button->setPalette(p);
}

QColor secondary(const QPalette& palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.58);
    return c;
}

// Needs a font sized in points, since pointSizeF() is -1 for one sized in pixels. A 10-point font
// gives 8.5.
QFont caption(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// The alpha is set, not multiplied, so calling this twice leaves the same shade.
void setSecondary(QWidget* widget)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, secondary(p));
    widget->setPalette(p);
}

QLabel* label(const QString& text, int pixels, QFont::Weight weight, bool isSecondary, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font(l->font(), pixels, weight));
    l->setWordWrap(true);
    // Plain text shows markup characters in a title as typed instead of interpreting them.
    l->setTextFormat(Qt::PlainText);
    // A vertical Minimum policy makes the size hint the lower bound, so a crowded layout cannot
    // squeeze the label.
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    if (isSecondary)
        setSecondary(l);
    return l;
}

QLabel* textLabel(const QString& text, int pointSize, QFont::Weight weight, QWidget* parent, bool secondary)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont font = l->font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    l->setFont(font);
    if (secondary)
        l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// Mixes an opaque colour: a white window with black text gives 0.98 per channel. The result
// replaces the Window colour it was read from, so each further call tints the panel again.
void tintSidePanel(QWidget* panel)
{
    QPalette p = panel->palette();
    const QColor base = p.color(QPalette::Window);
    const QColor ink = p.color(QPalette::WindowText);
    p.setColor(QPalette::Window, QColor::fromRgbF(base.redF() * 0.98f + ink.redF() * 0.02f,
                                                  base.greenF() * 0.98f + ink.greenF() * 0.02f,
                                                  base.blueF() * 0.98f + ink.blueF() * 0.02f));
    panel->setPalette(p);
    // A child widget does not fill its background by default, so the new Window colour would not
    // show without this.
    panel->setAutoFillBackground(true);
}

// Selection takes precedence over hover. The painter is not saved here: it keeps antialiasing, and
// after a backdrop is drawn also the empty pen and the fill brush, so the caller sets its own pen
// before drawing text.
RowInk paintRowBackdrop(QPainter& painter, const QStyleOptionViewItem& option)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (selected || option.state.testFlag(QStyle::State_MouseOver)) {
        QColor hover = option.palette.color(QPalette::WindowText);
        hover.setAlphaF(0.05);
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected ? option.palette.color(QPalette::Highlight) : hover);
        // Taking one pixel off the top and bottom leaves a two-pixel gap between the backdrops of
        // adjacent rows.
        painter.drawRoundedRect(QRectF(option.rect).adjusted(0, 1, 0, -1), 6, 6);
    }
    RowInk ink;
    ink.text = option.palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText);
    ink.sub = ink.text;
    ink.sub.setAlphaF(selected ? 0.8 : 0.58);
    return ink;
}

QFrame* divider(QWidget* parent, Qt::Orientation orientation)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Vertical ? QFrame::VLine : QFrame::HLine);
    // A plain frame is drawn in the WindowText colour, which is why fading that role below fades
    // the line.
    line->setFrameShadow(QFrame::Plain);
    QPalette p = line->palette();
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(0.15f);
    p.setColor(QPalette::WindowText, c);
    line->setPalette(p);
    return line;
}

}

}
