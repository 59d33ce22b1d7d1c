#pragma once

#include "store/Records.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <utility>
#include <vector>

namespace folvia {

class Player;

// The songs after the current one as list rows, read afresh from the player whenever its
// queue or position changes. Row r stands for queue position position(r).
class QueueRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit QueueRowsModel(Player* player, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

    const Track& track(int row) const { return rows_[size_t(row)].second; }
    int position(int row) const { return rows_[size_t(row)].first; }
    // The sum of the rows' song lengths.
    double totalDuration() const;

private:
    void reload();

    Player* player_;
    std::vector<std::pair<int, Track>> rows_;
};

// Paints a queue row: optionally its place number, the title (wrapping) over the artist (or
// the Filed Under artist), the length at the trailing edge and optionally a drag handle.
class QueueRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Options {
        bool numbered = false;
        bool handle = false;
        QFont::Weight titleWeight = QFont::Normal;
    };
    explicit QueueRowDelegate(Options options, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Layout {
        QRectF number;
        QRectF title;
        QRectF artist;
        QRectF length;
        QRectF handle;
        double height = 0;
    };
    Layout layout(const QRectF& row, const QModelIndex& index) const;

    Options options_;
};

// The artist a row shows: the song's artist, else its Filed Under artist.
QString shownArtist(const Track& track);

}
