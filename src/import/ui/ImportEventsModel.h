#pragma once

#include "store/Records.h"

#include <QAbstractTableModel>

#include <optional>
#include <vector>

namespace folvia {

// The events of the Import History page as table rows. It holds the page's `events` in
// table order and its sort order; sorting reorders the loaded events, it never reloads.
class ImportEventsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { status,
                  song,
                  artist,
                  album,
                  when,
                  note,
                  from,
                  to,
                  columnCount_ };

    explicit ImportEventsModel(QObject* parent = nullptr);

    const std::vector<ImportEvent>& events() const { return events_; }
    // Replaces the events whole, sorting them by the current sort order.
    void setEvents(std::vector<ImportEvent> events);

    struct SortKey {
        int column = 0;
        Qt::SortOrder order = Qt::AscendingOrder;
    };
    // Empty means the store's order.
    const std::optional<SortKey>& sortOrder() const { return sortOrder_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    // The text a column sorts by: plain, case-sensitive comparison.
    static QString sortText(const ImportEvent& event, int column);

private:
    void applySort();

    std::vector<ImportEvent> events_;
    std::optional<SortKey> sortOrder_;
};

}
