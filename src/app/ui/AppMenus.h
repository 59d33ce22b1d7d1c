#pragma once

#include "app/Commands.h"
#include "app/WindowUses.h"

#include <QObject>

#include <map>

class QAction;
class QMainWindow;
class QMenu;

namespace folvia {

// The menu bar's File, Controls and Help menus and the toolbar's Import menu. One action per
// command, shared by every menu that shows it, so a shortcut works whether or not a menu is
// open; titles, visibility and enabling follow the controllers through the rules of Commands.
class AppMenus : public QObject {
    Q_OBJECT
public:
    AppMenus(const WindowUses& uses, QMainWindow* window);

    QAction* action(Command command) const { return actions_.at(command); }
    // The items of the toolbar's Import menu (the same actions as the File menu's).
    QMenu* importMenu() const { return importMenu_; }
    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* controlsMenu() const { return controlsMenu_; }
    QMenu* helpMenu() const { return helpMenu_; }

    // Recomputes every title and enabling rule from the controllers' present state.
    void refresh();

signals:
    void triggered(Command command);

private:
    QAction* make(Command command);

    WindowUses uses_;
    std::map<Command, QAction*> actions_;
    QMenu* fileMenu_;
    QMenu* importMenu_;
    QMenu* controlsMenu_;
    QMenu* helpMenu_;
};

}
