#pragma once

#include "app/SidebarItem.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>

namespace folvia {

class ImportController;
class LibraryController;
struct WindowUses;

// What the main window's detail area shows for the selected destination.
enum class RootContent {
    openError,  // "The library couldn't be opened" with the error text, on every destination
    welcome,    // the welcome page of an empty library
    page,       // the destination's own page
};

RootContent rootContent(const LibraryController& library, const ImportController& imports, SidebarItem selection);

// The status bar's one line. Only one area owns it at a time, in this order: tag writing, an
// import preparing or running, the last notice, the library summary.
struct StatusLine {
    enum class Kind { tagWriting,
                      preparing,
                      running,
                      notice,
                      stats };
    Kind kind = Kind::stats;
    QString text;       // the line's main text
    QString detail;     // a running import's current file
    int64_t done = 0;   // progress value (tag writing, running import)
    int64_t total = 0;  // progress total; at least 1 for a running import's bar
    bool stop = false;
    bool importHistory = false;
    bool undo = false;
    bool dismiss = false;  // "Done"
};

StatusLine statusLine(const WindowUses& uses);

// The file URLs of a drop the window takes, in the order given; empty when the drop is
// refused (no file URLs, or an import is preparing, running or waiting for confirmation).
QList<QUrl> acceptedDrop(const ImportController& imports, const QList<QUrl>& urls);

// The confirmation of an import plan that needs real copies; empty when no plan waits.
QString pendingTitle(const ImportController& imports);
QString pendingMessage(const ImportController& imports);

}
