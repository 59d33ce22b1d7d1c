#pragma once

#include "playlists/ui/PlaylistViewUses.h"
#include "playlists/PlaylistEntry.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QToolButton;

namespace folvia {

class EntryRow;
class PlaylistEntriesModel;
class UnavailableView;

// The open playlist beside the Playlists page's list: a header (name, summary, the sidebar
// drop target's switch, Add Songs, Play, Shuffle) over the list of its entries. The list follows
// the app's search, takes dropped songs, reorders by dragging, removes entries and plays from
// any of them. Every change goes through the model's playlist actions; the list reloads when
// the playlist or the library changes.
class PlaylistDetail : public QWidget {
    Q_OBJECT
public:
    PlaylistDetail(const PlaylistViewUses& uses, PlaylistSummary playlist, QWidget* parent = nullptr);

    // A new summary of the same or another playlist; another one reloads the entries.
    void setPlaylist(PlaylistSummary playlist);
    const PlaylistSummary& playlist() const { return playlist_; }
    // Whether the page shows the Add Songs pane; the header hides its own button meanwhile.
    void setAddingSongs(bool adding);

    const std::vector<PlaylistEntry>& entries() const { return entries_; }
    std::vector<PlaylistEntry> shown() const;
    QString summary() const;
    // True once the first load for this playlist has answered.
    bool loaded() const { return loaded_; }

    // Moves the shown rows at `offsets` to the insertion index `destination` (only while the
    // search is empty), shows the new order at once and stores it.
    void move(const std::set<int>& offsets, int destination);
    // The context menu for the entries with these ids; none for an empty set.
    QMenu* entryMenu(const std::set<int64_t>& ids, QWidget* parent);
    // Plays from the entry (or queues it at a party); nothing for an entry without a song.
    void play(const PlaylistEntry& entry);
    // The header's Play and Shuffle.
    void playAll(bool shuffled);

    std::set<int64_t> selection() const;
    void setSelection(const std::set<int64_t>& ids);
    QListView* list() const { return list_; }
    PlaylistEntriesModel* entriesModel() const { return entries_model_; }
    QPushButton* playButton() const { return play_; }
    QPushButton* shuffleButton() const { return shuffle_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* addSongsButton() const { return addSongs_; }
    UnavailableView* placeholder() const { return placeholder_; }

signals:
    // The user asked for the Add Songs pane.
    void addSongsRequested();
    // An entries load has been applied.
    void reloaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void applyEntries(std::vector<PlaylistEntry> entries);
    void refreshShown();
    void refreshHeader();
    void selectionToModel();
    std::vector<Track> songs() const;

    PlaylistViewUses uses_;
    PlaylistSummary playlist_;
    bool addingSongs_ = false;
    std::vector<PlaylistEntry> entries_;
    bool loaded_ = false;
    uint64_t loadGeneration_ = 0;
    bool restoringSelection_ = false;

    QLabel* name_;
    QLabel* summary_;
    QPushButton* edit_;
    QPushButton* addSongs_;
    QPushButton* play_;
    QPushButton* shuffle_;
    QListView* list_;
    PlaylistEntriesModel* entries_model_;
    EntryRow* rows_;
    UnavailableView* placeholder_;
    QPushButton* placeholderAdd_;
    QWidget* placeholderBox_;
    UnavailableView* noResults_;
};

}
