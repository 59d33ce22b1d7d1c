#pragma once

#include "playlists/ui/PlaylistViewUses.h"
#include "store/Records.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace folvia {

class UnavailableView;

// One album of the Add Songs pane's results: its cover, name and artist with a button adding
// the songs the playlist lacks, then its songs, each with a plus button or a check mark. The
// header drags the whole group, each row its song.
class AlbumResult : public QWidget {
    Q_OBJECT
public:
    AlbumResult(const CoverSource& covers, std::vector<Track> tracks, std::set<int64_t> inPlaylist,
                std::function<void(std::vector<int64_t>)> add, QWidget* parent = nullptr);

    QPushButton* addButton() const { return addAll_; }
    // The plus buttons of the songs not in the playlist, in row order.
    std::vector<QPushButton*> songButtons() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startDrag(QWidget* source, std::vector<int64_t> ids);

    std::vector<Track> tracks_;
    QPushButton* addAll_;
    std::vector<QPushButton*> songButtons_;
    QWidget* header_;
    std::vector<QWidget*> rows_;
    QPoint pressedAt_;
};

// The side pane for filling the open playlist: the library searched as the user types, the
// songs grouped by album, one click to add a song or an album's missing songs at the end.
// Each search runs off the GUI thread; only the answer to the newest text is ever shown, so
// a slow search that answers after the text changed (or was cleared) is dropped.
class AddSongsPane : public QWidget {
    Q_OBJECT
public:
    // Songs shown at most.
    static constexpr int maxResults = 400;
    // Typing pauses this long before the library is searched.
    static constexpr int searchPauseMs = 150;

    AddSongsPane(const PlaylistViewUses& uses, int64_t playlistID, QWidget* parent = nullptr);

    void setPlaylistID(int64_t playlistID);
    int64_t playlistID() const { return playlistID_; }
    QLineEdit* searchField() const { return field_; }
    QPushButton* doneButton() const { return done_; }
    const std::vector<Track>& results() const { return results_; }
    const std::set<int64_t>& inPlaylist() const { return inPlaylist_; }
    std::vector<AlbumResult*> albums() const;
    bool showsHint() const;
    bool showsNoResults() const;
    // The number of searches started, and of answers taken or dropped; equal when none is out.
    int searchesStarted() const { return started_; }
    int searchesAnswered() const { return answered_; }

signals:
    // "Done": the page hides the pane.
    void closeRequested();
    // `results()` changed.
    void resultsChanged();
    // `inPlaylist()` was read again.
    void inPlaylistChanged();

private:
    void textChanged();
    void search();
    void readInPlaylist();
    void showResults();
    void add(std::vector<int64_t> ids);

    PlaylistViewUses uses_;
    int64_t playlistID_;
    QLineEdit* field_;
    QPushButton* done_;
    QLabel* hint_;
    QScrollArea* scroll_;
    QWidget* groups_;
    QVBoxLayout* groupsColumn_;
    UnavailableView* noResults_;
    QTimer* pause_;
    std::vector<Track> results_;
    std::set<int64_t> inPlaylist_;
    // Raised by every change of the text: an answer to an older generation is dropped.
    uint64_t generation_ = 0;
    uint64_t inPlaylistGeneration_ = 0;
    int started_ = 0;
    int answered_ = 0;
};

}
