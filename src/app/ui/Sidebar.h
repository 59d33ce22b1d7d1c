#pragma once

#include "app/SidebarItem.h"

#include <QTreeWidget>

namespace folvia {

class LibraryController;

// The main window's left column: the fourteen destinations in their four titled sections.
// The selection can never become empty: clicking a header or empty space keeps the last
// destination. Only Deleted Songs carries a count badge.
class Sidebar : public QTreeWidget {
    Q_OBJECT
public:
    explicit Sidebar(LibraryController& library, QWidget* parent = nullptr);

    SidebarItem current() const { return current_; }
    void select(SidebarItem item);

    QTreeWidgetItem* rowFor(SidebarItem item) const;
    // The badge count shown on a row (0: no badge).
    int badge(SidebarItem item) const;

signals:
    void selectedItemChanged(SidebarItem item);

private:
    void updateBadge();
    void onSelectionChanged();

    LibraryController& library_;
    SidebarItem current_ = SidebarItem::artists;
    bool updating_ = false;
};

}
