#pragma once

#include "browse/ui/BrowseViewUses.h"

#include <QStyledItemDelegate>

namespace folvia {

// Paints the cells of song tables: a little air on either side of each text and, in the
// given column, the queue gutter before the text. The gutter shows the player's mark for the
// row's song, read through `trackIDRole` (a negative role: rows without a queue mark).
class SongRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The width of the gutter before the title.
    static constexpr int gutterWidth = 24;

    SongRowDelegate(const BrowseViewUses& uses, int gutterColumn, int trackIDRole, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    BrowseViewUses uses_;
    int gutterColumn_;
    int trackIDRole_;
};

}
