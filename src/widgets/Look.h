#pragma once

#include <QFont>
#include <QPalette>
#include <QString>
#include <QStyleOptionViewItem>
#include <QWidget>

class QAbstractButton;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPainter;
class QVBoxLayout;

namespace folvia {

// The few looks the views share: sizes are given in the pixels a desktop draws them
// in, so that text lines up with the 160-pixel covers whatever the user's font size.
namespace Look {

QFont font(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal);
// The palette's text colour at the strength of secondary text.
QColor secondary(const QPalette& palette);
// Gives `widget`'s text the strength of secondary text.
void setSecondary(QWidget* widget);
// A caption's font: `font` at 85 % of its size, for pages that follow the user's font size.
QFont caption(QFont font);
// A word-wrapped label that keeps its full height.
QLabel* label(const QString& text, int pixels, QFont::Weight weight, bool secondary, QWidget* parent);
// A word-wrapped plain-text label at a point size, for pages that follow the user's font size;
// a secondary one takes the placeholder text colour.
QLabel* textLabel(const QString& text, int pointSize, QFont::Weight weight, QWidget* parent, bool secondary = false);

// The side list's backdrop: the text colour at 2 % over the window.
void tintSidePanel(QWidget* panel);
// Paints a side-list row's rounded backdrop (the highlight when selected, a faint fill under
// the mouse) and gives the row's text colour and its subtitle shade.
struct RowInk {
    QColor text;
    QColor sub;
};
RowInk paintRowBackdrop(QPainter& painter, const QStyleOptionViewItem& option);

// A detail pane's scrolling column: `pane` gets a frameless scroll area filling it, and the
// column of the scrolled content, with the detail panes' margins (28 by 20) and spacing (16), is
// returned; its parent widget is the content.
QVBoxLayout* detailColumn(QWidget* pane);
// The footer of a pane made by detailColumn, given that column: a row under the scrolling part,
// behind a divider, so the pane's action stays in view however long the detail grows. Widgets
// added to it are made children of the footer.
QHBoxLayout* detailFooter(QVBoxLayout* column);

// The prominent button: filled with the accent colour, its text and icon in the colour drawn on
// it. An icon meant for it is drawn in QPalette::HighlightedText.
void makeProminent(QAbstractButton* button);

// A thin faint line: vertical between a side list and its page, horizontal under a header.
QFrame* divider(QWidget* parent, Qt::Orientation orientation = Qt::Vertical);

}

}
