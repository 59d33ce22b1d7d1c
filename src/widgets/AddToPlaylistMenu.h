#pragma once

#include "browse/SongDrag.h"

#include <QMenu>

#include <vector>

namespace folvia {

class LibraryModel;

// The "Add to Playlist" submenu: "New Playlist" made of the songs, then every playlist by
// name, each adding the songs at its end.
class AddToPlaylistMenu : public QMenu {
    Q_OBJECT
public:
    AddToPlaylistMenu(LibraryModel* model, std::vector<SongDrag> songs, const QString& newPlaylistName,
                      QWidget* parent = nullptr);
};

}
