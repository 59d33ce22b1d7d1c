#pragma once

#include <QWidget>

#include <set>

class QLabel;
class QListView;
class QStackedWidget;

namespace folvia {

class Player;
class QueueRowsModel;

// The Up Next popover's list: the songs after the current one, in queue order, read from the
// player on every change. A double-click plays a row at once; the context menu and the Delete
// key take rows out of the queue.
class UpNextView : public QWidget {
    Q_OBJECT
public:
    explicit UpNextView(Player* player, QWidget* parent = nullptr);

    QListView* list() const { return list_; }
    QueueRowsModel* rows() const { return rows_; }
    // True while the list shows "Nothing after this song.".
    bool showsEmptyText() const;

    // The list's actions, by queue position.
    void playRow(int row);
    // Removes the positions, highest first, so earlier removals don't shift the others.
    void remove(const std::set<int>& positions);
    // The Delete key: removes the selected row, if any, and clears the selection.
    void deleteSelected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showMenu(const QPoint& at);

    Player* player_;
    QueueRowsModel* rows_;
    QStackedWidget* stack_;
    QLabel* empty_;
    QListView* list_;
};

}
