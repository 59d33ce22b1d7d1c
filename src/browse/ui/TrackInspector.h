#pragma once

#include "browse/ui/BrowseViewUses.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QToolButton;
class QVBoxLayout;

namespace folvia {

class SeveralSongs;
class SongInfo;

// The info pane: the column beside the pages that shows what is selected in the song lists,
// one song in full or a summary of several, library songs or deleted ones (deleted ones win).
// It also keeps the selected songs' records fresh: whenever the selected ids or the library
// change it re-reads them, so the pane and every action on the selection see current records
// and songs that left the library drop out.
class TrackInspector : public QWidget {
    Q_OBJECT
public:
    explicit TrackInspector(const BrowseViewUses& uses, QWidget* parent = nullptr);

    // Width of the column: at least what the 240-point cover needs, at most 440.
    static constexpr int minimumWidth = 300;
    static constexpr int idealWidth = 300;
    static constexpr int maximumWidth = 440;

    // Whether the main window shows the pane: while songs or deleted songs are selected.
    static bool shown(const BrowseViewUses& uses);
    // The frame the main window takes when the pane opens: wide enough for what it shows without
    // the pane (`withoutPane`, the smallest width its content takes) and the pane, within the screen's free area,
    // sliding left rather than off the screen; unchanged when it is wide enough already, never
    // narrower. `visible` is absent when the window is on no screen.
    static QRect roomFor(const QRect& frame, int withoutPane, const std::optional<QRect>& visible);

    QToolButton* closeButton() const { return close_; }
    // What the pane shows now; null when nothing is selected.
    SongInfo* songInfo() const;
    SeveralSongs* severalSongs() const;
    QWidget* content() const { return content_; }

    QSize sizeHint() const override;

signals:
    // After each refresh of the selection has finished, whether or not it changed anything.
    void refreshed();

private:
    void showSelection();
    void refreshIfNeeded();
    void refresh();

    BrowseViewUses uses_;
    QToolButton* close_;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_;
    QString refreshKey_;
    uint64_t generation_ = 0;
};

}
