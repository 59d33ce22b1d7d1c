#pragma once

#include "app/Commands.h"
#include "app/SidebarItem.h"
#include "app/WindowUses.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMessageBox;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace folvia {

class AppMenus;
class EmptyLibraryView;
class LibraryModel;
class NoticeBanner;
class Sidebar;
class StatusBar;
class UnavailableView;

// The controllers the main window's own views and rules use, picked from the context.
WindowUses windowUses(LibraryModel& model);

// The main window: the sidebar of destinations, the detail area with the chosen page, the
// status bar and the floating notices; the toolbar with the Import menu, the party toggle, the
// visualizer button and the search field; the drop target for imports and the window's
// confirmations and alerts. It only reads the model and calls its actions.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(LibraryModel* model, QWidget* parent = nullptr);

    SidebarItem selection() const;
    void select(SidebarItem item);

    AppMenus* menus() const { return menus_; }
    Sidebar* sidebar() const { return sidebar_; }
    StatusBar* statusBarWidget() const { return statusBar_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* importButton() const { return importButton_; }
    // The page the detail area shows now.
    QWidget* currentPage() const;
    // The alert or question on screen, if any.
    QMessageBox* openAlert() const;

    // The search text reaches the model after typing pauses this long.
    static constexpr int searchPauseMs = 200;

signals:
    void openVisualizer();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void showContent();
    // A new page for a destination: the one a subsystem registered, else a titled placeholder.
    QWidget* makePage(SidebarItem item);
    // The player's notice in the floating banner; closing the banner clears the notice.
    void showPlayerNotice();
    void placeOverlays();
    // What the subsystems' views add to the window besides pages (PageRegistry::addWindowParts).
    void placeWindowParts(QSplitter* columns);
    void onCommand(Command command);
    void onSelectionChanged(SidebarItem item);
    void showAlert();
    void showPendingPlan();
    void showPartyEnd();
    void setDropTargeted(bool targeted);
    void refreshToolbar();

    LibraryModel* model_;
    AppMenus* menus_;
    Sidebar* sidebar_;
    QVBoxLayout* sidebarColumn_;
    QWidget* detail_;
    QStackedWidget* stack_;
    UnavailableView* unavailable_;
    EmptyLibraryView* welcome_;
    QWidget* nowPlaying_;
    QWidget* page_ = nullptr;
    StatusBar* statusBar_;
    NoticeBanner* banner_;
    QWidget* dropHighlight_;
    QToolButton* importButton_ = nullptr;
    QToolButton* visualizerButton_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTimer* searchPause_;
    QPointer<QMessageBox> alertBox_;
    QPointer<QMessageBox> planBox_;
    QPointer<QMessageBox> partyBox_;
    bool dropTargeted_ = false;
    QToolBar* toolbar_ = nullptr;
    QAction* toolbarSlot_ = nullptr;
    // The floating cards of the subsystems, placed bottom up above the status bar.
    struct Overlay {
        QPointer<QWidget> card;
        std::function<int(int bottom)> place;
    };
    std::vector<Overlay> overlays_;
};

}
