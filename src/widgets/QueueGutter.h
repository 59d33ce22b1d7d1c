#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QPainter;

namespace folvia {

class Player;

// The marker at the leading edge of a song row: a speaker on the song now playing and, at a
// party, the song's place in the Party Queue. Rows of a list view paint it with paint() in
// their delegate (and call watch() once for the view); a row made of widgets can hold a
// QueueGutter widget instead. Either way it is 24 points wide and keeps no state of its own.
class QueueGutter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 24;

    struct Marker {
        enum class Kind { none,
                          playing,
                          place };
        Kind kind = Kind::none;
        int place = 0;  // 1 for the song right after the current one
        bool operator==(const Marker&) const = default;
    };

    // What the row of `trackID` shows now; nothing for a row without a library song. The
    // current song wins over its place further up the queue.
    static Marker marker(const Player& player, std::optional<int64_t> trackID);
    // Paints the marker centred in `cell` (the gutter's 24-point column of the row).
    static void paint(QPainter& painter, const QRect& cell, const Marker& marker, const QPalette& palette);
    // "2nd in the Party Queue" for a place; empty otherwise.
    static QString toolTip(const Marker& marker);
    // Makes `view` repaint whenever a field the markers read changes.
    static void watch(Player* player, QWidget* view);

    QueueGutter(Player* player, std::optional<int64_t> trackID, QWidget* parent = nullptr);

    void setTrackID(std::optional<int64_t> trackID);
    Marker currentMarker() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Player* player_;
    std::optional<int64_t> trackID_;
};

// An ordinal in English words of numbers ("1st", "2nd", "11th", "23rd").
QString ordinal(int n);

}
