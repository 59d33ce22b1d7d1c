#pragma once

#include "art/CoverSource.h"

#include <QWidget>

class QLabel;

namespace folvia {

class CoverSlot;
class LibraryController;
class PlaybackController;
class Player;
class Scrubber;
class SpectrumMeter;
class Transport;

// The bar across the top of the main window's content: the current song's cover and names,
// the transport with its scrubber, and the spectrum meter. After a fixed allowance for the
// middle column, the names and the meter share what the strip's width leaves by fixed rules.
class NowPlayingStrip : public QWidget {
    Q_OBJECT
public:
    struct Widths {
        double meter = 0;
        double title = 0;
        bool operator==(const Widths&) const = default;
    };
    // The meter's and the names' widths for a strip `width` points wide.
    static Widths widths(double width);

    // What the strip shows and changes besides the player: the favourites, the switch to the
    // large page, and the covers.
    struct Uses {
        LibraryController& library;
        PlaybackController& playback;
        CoverSource covers;
    };

    NowPlayingStrip(const Uses& uses, Player* player, QWidget* parent = nullptr);

    Transport* transport() const { return transport_; }
    Scrubber* scrubber() const { return scrubber_; }
    SpectrumMeter* meter() const { return meter_; }
    // The three lines of names ("Not Playing" alone without a song).
    QStringList nameLines() const;
    // The cover view, when a song is current.
    QWidget* cover() const;

    // Only the names, at their narrowest, and the middle column: the meter and the cover give way
    // when the strip is narrower than they need.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void applyWidths(double width);
    // The padding, the names `names` wide and the middle column at its smallest.
    int essentialWidth(int names) const;

    Player* player_;
    CoverSlot* cover_;
    QWidget* names_;
    QLabel* title_;
    QLabel* album_;
    QLabel* artist_;
    QWidget* middle_;
    Transport* transport_;
    Scrubber* scrubber_;
    SpectrumMeter* meter_;
};

}
