#pragma once

#include <QList>
#include <QUrl>

class QWidget;

// The open panels of the import commands. Each returns what the user chose, or an empty
// list when the panel was cancelled.
namespace folvia::ImportCommands {

// Several folders (no files), confirmed with "Import".
QList<QUrl> chooseFolders(QWidget* parent);

// Several playlist files (.m3u, .m3u8, .txt; no folders), confirmed with "Import".
QList<QUrl> choosePlaylists(QWidget* parent);

}
