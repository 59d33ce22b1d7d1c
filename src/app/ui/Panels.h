#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <filesystem>

class QWidget;

namespace folvia {

class LibraryModel;

// The open panels of the import commands. Each returns what the user chose, or an empty list
// when the panel was cancelled.
namespace ImportCommands {

// Several folders (no files), confirmed with "Import".
QList<QUrl> chooseFolders(QWidget* parent);

// Several playlist files (.m3u, .m3u8, .txt; no folders), confirmed with "Import".
QList<QUrl> choosePlaylists(QWidget* parent);

}

// The save panel of "Export Library as CSV…".
namespace LibraryExportPanel {

// "Folvia Library " and today's date (UTC, yyyy-MM-dd) and ".csv".
QString proposedName();

// "Every song with all its details, and where its file is in " + the music folder with the
// home folder written "~" + ". Numbers, Excel and other music apps can read it."
QString message(const std::filesystem::path& musicFolder, const QString& home);

// Shows the panel; when the user confirms a file, the model exports the library there.
void run(LibraryModel* model, QWidget* parent);

}

}
