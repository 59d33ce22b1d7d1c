#pragma once

#include "browse/ui/BrowseViewUses.h"

#include "store/Records.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QLabel;

namespace folvia {

class TrackList;

// One song row of a TrackList: the queue gutter, the track number, the title with the artist
// line under it where it says something, and the length, on a rounded background that shows
// the selection, the playing song and every other row.
class TrackRow : public QWidget {
    Q_OBJECT
public:
    TrackRow(TrackList* list, int offset);

    int offset() const { return offset_; }
    const Track& track() const;
    bool isSelected() const { return selected_; }
    bool isCurrent() const { return current_; }
    // The artist line, or empty when none shows.
    QString artistLine() const;
    void refresh(bool selected, bool current);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void recolor();

    TrackList* list_;
    int offset_;
    QLabel* number_;
    QLabel* title_;
    QLabel* artist_ = nullptr;
    QLabel* time_;
    QPoint pressedAt_;
    bool pressed_ = false;
    bool selected_ = false;
    bool current_ = false;
};

// The song rows of one album block: a "Disc N" header before each disc when the songs span
// several, then a row per song. Clicks select through the model, a double click plays the
// list from that song, rows drag as a song payload and offer the song menu.
class TrackList : public QWidget {
    Q_OBJECT
public:
    TrackList(const BrowseViewUses& uses, std::vector<Track> tracks, bool showsEveryArtist, QWidget* parent = nullptr);

    const BrowseViewUses& uses() const { return uses_; }
    const std::vector<Track>& tracks() const { return tracks_; }
    bool showsEveryArtist() const { return showsEveryArtist_; }
    const std::vector<TrackRow*>& rows() const { return rows_; }
    // The row of a song, or none.
    TrackRow* rowOf(int64_t id) const;
    // The disc headers' texts, top to bottom.
    QStringList discHeaders() const;

    // What the row's menu holds: the song menu for the whole selection when the row is part of
    // a selection of several songs, else the row's own play entries and its song menu.
    QMenu* menuFor(int offset, QWidget* parent);
    // A double click on a row.
    void activate(int offset);

private:
    void refreshRows();

    BrowseViewUses uses_;
    std::vector<Track> tracks_;
    bool showsEveryArtist_;
    std::vector<TrackRow*> rows_;
};

}
