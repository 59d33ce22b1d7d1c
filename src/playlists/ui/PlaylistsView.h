#pragma once

#include "playlists/ui/PlaylistViewUses.h"
#include "playlists/PlaylistEntry.h"
#include "playlists/ui/PlaylistTexts.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QMenu;
class QMimeData;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace folvia {

class AddSongsPane;
class PlaylistDetail;
class PlaylistRow;

// The Playlists page's list of playlists; it takes songs, albums and artists dropped on a row.
class PlaylistList : public QListWidget {
    Q_OBJECT
public:
    PlaylistList(const PlaylistViewUses& uses, QWidget* parent = nullptr);
    PlaylistRow* row(int index) const;
    // The playlist whose row lies under `at`, if any.
    std::optional<int64_t> playlistAt(const QPoint& at) const;
    std::optional<int64_t> dropTarget() const { return dropTarget_; }
    // Takes dropped data on the row of `playlist` as a drop there does.
    bool takeDrop(const QMimeData* data, int64_t playlist);

signals:
    void deleteRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setDropTarget(std::optional<int64_t> playlist);

    PlaylistViewUses uses_;
    std::optional<int64_t> dropTarget_;
};

// The page of the sidebar's Playlists: the list of playlists (New Playlist, a filter, an
// order) beside the open playlist, with the Add Songs pane between them when it is shown.
class PlaylistsView : public QWidget {
    Q_OBJECT
public:
    explicit PlaylistsView(const PlaylistViewUses& uses, QWidget* parent = nullptr);

    int64_t openPlaylist() const { return openPlaylist_; }
    void setOpenPlaylist(int64_t id);
    std::optional<PlaylistSummary> open() const;
    std::vector<PlaylistSummary> shown() const;
    PlaylistTexts::PlaylistSort sort() const { return sort_; }
    void setSort(PlaylistTexts::PlaylistSort sort);
    bool addingSongs() const { return addingSongs_; }
    void setAddingSongs(bool adding);

    // Plays the playlist's songs in the library (or queues them at a party).
    void play(int64_t playlist, bool shuffled);
    // Asks whether to delete the playlist.
    void confirmDelete(const PlaylistSummary& playlist);

    PlaylistList* list() const { return list_; }
    QLineEdit* filterField() const { return filter_; }
    QComboBox* sortMenu() const { return sortMenu_; }
    QPushButton* newButton() const { return new_; }
    PlaylistDetail* detail() const { return detail_; }
    AddSongsPane* addSongsPane() const { return addSongs_; }
    QWidget* placeholder() const { return placeholder_; }
    QMessageBox* deleteConfirmation() const { return confirmation_; }
    // The context menu of a playlist's row.
    QMenu* menuFor(const PlaylistSummary& playlist);

private:
    void rebuildList();
    void playlistsChanged();
    void reveal();
    void showOpen();
    void reloadFromStore();

    PlaylistViewUses uses_;
    int64_t openPlaylist_ = 0;
    PlaylistTexts::PlaylistSort sort_ = PlaylistTexts::PlaylistSort::changed;
    bool addingSongs_ = false;
    bool rebuilding_ = false;

    QPushButton* new_;
    QLineEdit* filter_;
    QComboBox* sortMenu_;
    PlaylistList* list_;
    QStackedWidget* right_;
    QWidget* placeholder_;
    class UnavailableView* unavailable_;
    QPushButton* placeholderNew_;
    QWidget* content_;
    PlaylistDetail* detail_ = nullptr;
    AddSongsPane* addSongs_ = nullptr;
    QWidget* addSongsDivider_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

}
