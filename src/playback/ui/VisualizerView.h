#pragma once

#include "playback/ScopeCursor.h"
#include "playback/SparkField.h"
#include "playback/WaveColors.h"
#include "playback/ui/EmberCanvas.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace folvia {

class LibraryController;
class Player;

// The visualizer window's content: black, edge to edge, the playing music drawn up to 60
// times a second in colours taken from the song's cover, with the song's names in the lower
// left corner. The animation runs while music plays and for 1.6 seconds after it stops, so
// the sparks can fall away; then it holds still until playback starts again.
class VisualizerView : public QWidget {
    Q_OBJECT
public:
    VisualizerView(LibraryController& library, Player* player, QWidget* parent = nullptr);

    // The size unit of everything drawn: the height over 340, at least 1.
    static double scale(double height);

    bool animating() const { return frames_.isActive(); }
    bool settled() const { return settled_; }
    const WaveColors& colors() const { return colors_; }
    // The colours shown at `time` (seconds on the view's clock): a new song's colours fade in
    // over one second while playing, at once otherwise.
    WaveColors shownColors(double time) const;
    // The caption's three lines; empty with no song.
    QStringList captionLines() const;
    // Seconds on the view's clock.
    double now() const;

    // Takes `colors` for the current song (the cover's or the album's pair).
    void takeColors(const WaveColors& colors);

    bool reduceMotion = false;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void playingChanged();
    void songChanged();
    void updateAnimation();

    LibraryController& library_;
    Player* player_;
    ScopeCursor cursor_;
    SparkField field_;
    EmberCanvas canvas_;
    bool settled_ = true;
    WaveColors colors_;
    WaveColors fadingFrom_;
    std::optional<double> changed_;
    int colorRequest_ = 0;
    QElapsedTimer clock_;
    QTimer frames_;
    QTimer settle_;
};

}
