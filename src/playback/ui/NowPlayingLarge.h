#pragma once

#include "art/CoverSource.h"

#include <QWidget>

class QLabel;

namespace folvia {

class CoverSlot;
class PlaybackController;
class Player;
class ScopePanel;
class SpectrumMeter;

// The full-size Now Playing page: cover and spectrum meter side by side, the song's names in
// large type, and the oscilloscope across the rest. Every size follows the page's size;
// Escape goes back to the library.
class NowPlayingLarge : public QWidget {
    Q_OBJECT
public:
    struct Sizes {
        double cover = 0;
        double meter = 0;  // the meter's height; it is three times as wide
        bool operator==(const Sizes&) const = default;
    };
    static Sizes sizes(double width, double height);

    NowPlayingLarge(PlaybackController& playback, CoverSource covers, Player* player, QWidget* parent = nullptr);

    SpectrumMeter* meter() const { return meter_; }
    ScopePanel* scope() const { return scope_; }
    QStringList nameLines() const;
    QWidget* cover() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void applySizes();

    PlaybackController& playback_;
    Player* player_;
    CoverSlot* cover_;
    QLabel* title_;
    QLabel* album_;
    QLabel* artist_;
    SpectrumMeter* meter_;
    ScopePanel* scope_;
};

}
