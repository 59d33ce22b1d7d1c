#pragma once

#include "app/Commands.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <vector>

class QWidget;

namespace folvia {

class ImportController;
class LibraryController;

// The open panels of the import commands. Each returns what the user chose, or an empty list
// when the panel was cancelled.
namespace ImportCommands {

// Several folders (no files), confirmed with "Import".
QList<QUrl> chooseFolders(QWidget* parent);

// Several playlist files (.m3u, .m3u8, .txt; no folders), confirmed with "Import".
QList<QUrl> choosePlaylists(QWidget* parent);

// The Music app's exported library file, asked for when it isn't where the Music app puts it;
// none when the panel was cancelled.
std::optional<std::filesystem::path> chooseMusicLibrary(QWidget* parent);

// Where the open panels start: the folder the last one was confirmed in while it exists, else
// the user's Music folder (else the home folder); never the program's working folder.
QString startFolder();

// The local files of `urls`, in order.
std::vector<std::filesystem::path> paths(const QList<QUrl>& urls);

// Runs one of the import commands: asks with its panel where it needs one, then starts the
// controller's import.
void run(Command command, ImportController& imports, const LibraryController& library, QWidget* parent);

}

// The save panel of "Export Library as CSV…".
namespace LibraryExportPanel {

// "Folvia Library " and today's date (UTC, yyyy-MM-dd) and ".csv".
QString proposedName();

// "Every song with all its details, and where its file is in " + the music folder with the
// home folder written "~" + ". LibreOffice Calc, Excel, Numbers and other music apps can read it."
QString message(const std::filesystem::path& musicFolder, const QString& home);

// Shows the panel, in the user's Documents folder (else the home folder); when the user
// confirms a file, the library is exported there.
void run(LibraryController& library, QWidget* parent);

}

}
