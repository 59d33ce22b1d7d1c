#pragma once

#include "app/Commands.h"
#include "app/SidebarItem.h"

#include <QMainWindow>
#include <QPointer>

class QLabel;
class QLineEdit;
class QMessageBox;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace folvia {

class AppMenus;
class EmptyLibraryView;
class LibraryModel;
class NoticeBanner;
class PartyToastView;
class Sidebar;
class StatusBar;
class TrackInspector;
class UnavailableView;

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
    TrackInspector* inspector() const { return inspector_; }
    // The page the detail area shows now.
    QWidget* currentPage() const;
    // The alert or question on screen, if any.
    QMessageBox* openAlert() const;

    // The search text reaches the model after typing pauses this long.
    static constexpr int searchPauseMs = 200;

signals:
    void openVisualizer();
    void openHelp();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void showContent();
    // A new page for a destination: the browsing pages, Import History, else a titled placeholder.
    QWidget* makePage(SidebarItem item);
    // The player's notice in the floating banner; closing the banner clears the notice.
    void showPlayerNotice();
    void placeOverlays();
    // The playback views: the now-playing strip, the party banner, the large Now Playing page,
    // the party toast and the Party Queue panel.
    void buildPlaybackViews();
    void onCommand(Command command);
    void onSelectionChanged(SidebarItem item);
    void showAlert();
    void showPendingPlan();
    void showPartyEnd();
    void setDropTargeted(bool targeted);
    void refreshToolbar();
    // The info pane: the column after the detail area, shown while songs are selected.
    void placeInspector(QSplitter* split);

    LibraryModel* model_;
    AppMenus* menus_;
    Sidebar* sidebar_;
    QWidget* detail_;
    QStackedWidget* stack_;
    UnavailableView* unavailable_;
    EmptyLibraryView* welcome_;
    QWidget* nowPlaying_;
    QWidget* page_ = nullptr;
    StatusBar* statusBar_;
    NoticeBanner* banner_;
    PartyToastView* partyToast_ = nullptr;
    QWidget* dropHighlight_;
    QToolButton* importButton_ = nullptr;
    QToolButton* partyButton_ = nullptr;
    QToolButton* visualizerButton_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTimer* searchPause_;
    QPointer<QMessageBox> alertBox_;
    QPointer<QMessageBox> planBox_;
    QPointer<QMessageBox> partyBox_;
    bool dropTargeted_ = false;
    TrackInspector* inspector_ = nullptr;
};

}
