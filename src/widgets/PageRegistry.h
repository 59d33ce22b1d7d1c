#pragma once

#include "store/Records.h"

#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;
class QMainWindow;
class QSplitter;
class QToolBar;
class QVBoxLayout;
class QWidget;

namespace folvia {

class LibraryModel;

// The places of the main window that subsystems' views may fill besides the pages, given to
// each registered part once, when the window is built.
struct WindowPlaces {
    LibraryModel* model = nullptr;
    QMainWindow* window = nullptr;
    // The detail area: the page with the status bar under it. Floating cards are its children.
    QWidget* detail = nullptr;
    // The detail area's column: bars inserted at its top show above the page.
    QVBoxLayout* detailColumn = nullptr;
    // The window's columns, the sidebar and the detail area; a part may add a column after them.
    QSplitter* columns = nullptr;
    // The sidebar's column: widgets added at its end show below the destinations.
    QVBoxLayout* sidebarColumn = nullptr;
    // The toolbar, and the action a subsystem's buttons go before.
    QToolBar* toolbar = nullptr;
    QAction* toolbarSlot = nullptr;
    // Makes `page` the one shown while the model shows Now Playing.
    std::function<void(QWidget* page)> setNowPlaying;
    // Adds a card floating over the page, above the status bar and below the notices. While the
    // card is visible, `place` gets the height (in detail-area coordinates) its bottom edge may
    // reach, sets its geometry, and returns where the next card's bottom may go.
    std::function<void(QWidget* card, std::function<int(int bottom)> place)> addOverlay;
    // Places the floating cards again, after one changed its size or was shown or hidden.
    std::function<void()> placeOverlays;
};

// How the main window gets the views of subsystems it does not know. Each subsystem's view
// library registers what it offers in one function (BrowsePages::registerViews …); the program
// calls them all once at start-up (app/views/AllViews.h). The window asks for a destination's
// page each time the destination is chosen, and lets each part fill its places once. So the
// window includes no subsystem's views and a new subsystem adds its pages without touching it.
class PageRegistry {
public:
    using MakePage = std::function<QWidget*(LibraryModel* model)>;
    using PlaceParts = std::function<void(const WindowPlaces& places)>;

    // The registry the program's windows read.
    static PageRegistry& shared();

    // The page of a sidebar destination, named by its raw value ("artists", `SidebarItem::id()`);
    // a later registration for the same destination wins.
    void addPage(const QString& destination, MakePage make);
    // A new page for `destination`, or null when no subsystem offers one.
    QWidget* makePage(const QString& destination, LibraryModel* model) const;

    // Views that go elsewhere in the main window (bars, columns, floating cards, toolbar buttons).
    void addWindowParts(PlaceParts place);
    void placeWindowParts(const WindowPlaces& places) const;

    // The content of a window of its own, by name ("visualizer").
    void addWindowView(const QString& name, MakePage make);
    // A new view for the named window, or null when none is registered.
    QWidget* makeWindowView(const QString& name, LibraryModel* model) const;

    // A view of songs that one subsystem offers for another's views to show inside themselves,
    // by name: "tagEditor" (edits the songs; `done` closes it) and "fileTagsNote" (one song's
    // file compared with the library).
    using MakeSongView = std::function<QWidget*(LibraryModel* model, const std::vector<Track>& tracks,
                                                std::function<void()> done, QWidget* parent)>;
    void addSongView(const QString& name, MakeSongView make);
    // A new view, or null when no subsystem offers one by that name.
    QWidget* makeSongView(const QString& name, LibraryModel* model, const std::vector<Track>& tracks,
                          std::function<void()> done, QWidget* parent) const;
    bool hasSongView(const QString& name) const { return songViews_.count(name) > 0; }

    // A view about one paired phone that one subsystem offers for the phone card of another, by
    // name: "syncStatus" (the phone's running or finished sync) and "manifestRow" (the manifest
    // to sync with and the Sync button, which opens the sync sheet).
    using MakePhoneView = std::function<QWidget*(LibraryModel* model, const std::string& phoneID, QWidget* parent)>;
    void addPhoneView(const QString& name, MakePhoneView make);
    // A new view, or null when no subsystem offers one by that name.
    QWidget* makePhoneView(const QString& name, LibraryModel* model, const std::string& phoneID, QWidget* parent) const;

private:
    std::map<QString, MakePhoneView> phoneViews_;
    std::map<QString, MakePage> pages_;
    std::vector<PlaceParts> parts_;
    std::map<QString, MakePage> windowViews_;
    std::map<QString, MakeSongView> songViews_;
};

}
