#pragma once

#include "store/Records.h"

#include <QAbstractTableModel>
#include <QFuture>

#include <memory>
#include <set>
#include <vector>

namespace folvia {

class LibraryStore;

// The rows of the Deleted Songs page: the deleted songs matching the search, in the
// page's sort order. Loading runs off the GUI thread; only the newest load may replace the
// list, and it replaces it whole.
class DeletedSongsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { title,
                  artist,
                  album,
                  time,
                  format,
                  size,
                  deleted,
                  columns };

    explicit DeletedSongsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Sorts stably, so songs with equal keys keep the order the store delivered them in.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    const std::vector<DeletedTrack>& songs() const { return songs_; }
    // Replaces the list whole, sorted by the current order.
    void setSongs(std::vector<DeletedTrack> songs);
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    // Reads the deleted songs matching `search` on a worker thread and puts them in place,
    // unless a later load started meanwhile. A failing query gives an empty list; without
    // a store the list is empty at once.
    QFuture<void> load(std::shared_ptr<LibraryStore> store, const QString& search);

    // The songs whose ids are in `ids`, in list order.
    std::vector<DeletedTrack> songsWithIDs(const std::set<int64_t>& ids) const;
    // The row of the song with this id; -1 when it is not listed.
    int rowOf(int64_t id) const;

    // The visible texts of the columns that are formatted for the user's locale.
    static QString sizeText(int64_t bytes);
    static QString deletedText(Date deleted);

signals:
    // After each load has put its list in place.
    void loaded();

private:
    std::vector<DeletedTrack> songs_;
    int sortColumn_ = deleted;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
    uint64_t loadGeneration_ = 0;
};

}
