#pragma once

#include "playlists/PlaylistEntry.h"

#include <QWidget>

class QLabel;
class QMimeData;
class QToolButton;

namespace folvia {

class PlaylistsController;

// The sidebar's square tile for the playlist being edited: songs, albums and artists dropped on
// it from any view go to the end of the playlist, and a check mark flashes for each drop.
class PlaylistDropTarget : public QWidget {
    Q_OBJECT
public:
    // How long the check mark shows after a drop.
    static constexpr int flashMs = 800;

    PlaylistDropTarget(PlaylistsController& playlists, PlaylistSummary playlist, QWidget* parent = nullptr);

    void setPlaylist(PlaylistSummary playlist);
    const PlaylistSummary& playlist() const { return playlist_; }
    bool targeted() const { return targeted_; }
    bool flashing() const { return flash_; }
    QString countText() const;
    QToolButton* closeButton() const { return close_; }
    // Takes dropped data as a drop on the tile does; false for data that is no song payload.
    bool takeDrop(const QMimeData* data);

    int heightForWidth(int width) const override { return width; }
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override { return {180, 180}; }

signals:
    void flashChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);
    void setFlash(bool flash);
    void refresh();

    PlaylistsController& playlists_;
    PlaylistSummary playlist_;
    bool targeted_ = false;
    bool flash_ = false;
    QLabel* name_;
    QToolButton* close_;
    QLabel* symbol_;
    QLabel* count_;
};

}
