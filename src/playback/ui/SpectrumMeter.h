#pragma once

#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;

namespace folvia {

class Player;
class SpectrumAnalyzer;

// The LED octave analyser of the playback views: ten columns of twelve cells in a bolted
// panel, fed 30 times a second from the level tap while music plays, falling back smoothly
// when it stops. The host chooses the height; the meter is three times as wide.
class SpectrumMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCells = 12;

    SpectrumMeter(Player* player, double height, bool compact, QWidget* parent = nullptr);
    ~SpectrumMeter() override;

    void setMeterHeight(double height);
    double meterHeight() const { return height_; }
    const std::vector<float>& levels() const { return levels_; }
    bool ticking() const { return timer_.isActive(); }

    // One step of the meter: the newest samples to band levels while playing, zeros otherwise,
    // then the fall. The timer calls it; tests call it directly.
    void tick();

    // How many cells a level lights, from the bottom: level × 12, rounded half up.
    static int litCells(float level);

    QSize sizeHint() const override;

signals:
    // The shown levels changed (the meter redraws only then).
    void levelsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Player* player_;
    double height_;
    bool compact_;
    std::unique_ptr<SpectrumAnalyzer> analyzer_;
    std::vector<float> levels_ = std::vector<float>(10, 0.0f);
    QTimer timer_;
};

// Draws the panel: the bolted bezel, the columns for `levels` and, with `showsLabels`, the
// band captions, all scaled by `scale` (1 for a 456 × 152 point panel) into `rect`.
void paintSpectrumPanel(QPainter& painter, const QRectF& rect, const std::vector<float>& levels, double scale,
                        bool showsLabels);

}
