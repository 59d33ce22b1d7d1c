/*
 * Draws table cells in two passes: the style paints the cell without its text, then paint() adds
 * the queue mark and the shortened text by hand. sizeHint() allows for the same padding and
 * gutter, so a change to one needs the other.
 */
#include "browse/ui/SongRowDelegate.h"

#include "app/playback/PlaybackController.h"
#include "widgets/QueueGutter.h"

#include <QApplication>
#include <QPainter>

namespace folvia {

namespace {

constexpr int padding = 6;

}

SongRowDelegate::SongRowDelegate(const BrowseViewUses& uses, int gutterColumn, int trackIDRole, QObject* parent)
    : QStyledItemDelegate(parent), uses_(uses), gutterColumn_(gutterColumn), trackIDRole_(trackIDRole)
{
}

void SongRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The option is const and shared, so the work is done on a copy, which initStyleOption() fills
    // from the index.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The row's focus frame would box a single cell of a row-selecting table.
    opt.state &= ~QStyle::State_HasFocus;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    // Background and selection across the whole cell first, then the text inside its padding.
    const QString text = opt.text;
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    QRect textRect = opt.rect.adjusted(padding, 0, -padding, 0);
    if (index.column() == gutterColumn_) {
        // The gutter takes the place of the left padding: in a cell starting at x = 100 the text
        // begins at 124, not 106. This happens with or without a mark, so titles stay aligned.
        textRect.setLeft(opt.rect.left() + gutterWidth);
        const QVariant id = trackIDRole_ >= 0 ? index.data(trackIDRole_) : QVariant();
        if (Player* player = uses_.playback.player(); player && id.isValid()) {
            const QRect cell(opt.rect.left(), opt.rect.top(), gutterWidth, opt.rect.height());
            QueueGutter::paint(*painter, cell, QueueGutter::marker(*player, id.toLongLong()), opt.palette);
        }
    }
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    // The view uses one painter for many cells, so the font and pen must not leak into the next.
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const QString shown = opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, opt.displayAlignment.toInt() | Qt::TextSingleLine, shown);
    painter->restore();
}

QSize SongRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The gutter column grows by 2 × 6 + 24 = 36 pixels, other columns by 12.
    size.rwidth() += 2 * padding + (index.column() == gutterColumn_ ? gutterWidth : 0);
    return size;
}

}
