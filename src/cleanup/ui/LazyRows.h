#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QListWidget;
class QWidget;

namespace folvia {

// The rows of a list whose rows are widgets of a dozen children each, in lists that can hold
// hundreds: a row is made only when it comes into the list's view (shown, resized or scrolled),
// and until then its item takes the height of the first row.
class LazyRows : public QObject {
    Q_OBJECT
public:
    // `makeRow(i, parent)` makes row i's widget.
    using MakeRow = std::function<QWidget*(size_t index, QWidget* parent)>;
    LazyRows(QListWidget* list, MakeRow makeRow);

    // Replaces the list's items with one per id (kept as the item's Qt::UserRole), making the
    // first row and those in view.
    void reset(const std::vector<QString>& ids);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void makeVisibleRows();

    QListWidget* list_;
    QWidget* viewport_;
    MakeRow makeRow_;
};

}
