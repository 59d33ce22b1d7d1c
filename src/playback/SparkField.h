#pragma once

#include <QSizeF>

#include <optional>
#include <vector>

namespace folvia {

// The sparks that fly off the visualizer's waveform, moved under gravity and drag.
class SparkField {
public:
    struct Spark {
        double x = 0;  // points, y grows downwards
        double y = 0;
        double vx = 0;  // points per second
        double vy = 0;
        double age = 0;  // seconds
        double life = 0;
        int channel = 0;  // 0 left, 1 right: the palette it is drawn with
    };

    SparkField() { sparks.reserve(700); }

    // Ages, moves and culls the sparks for a frame `dt` seconds after the last one.
    void move(double dt, QSizeF size, double scale, bool reduceMotion);

    std::vector<Spark> sparks;
    std::optional<double> lastClock;  // the canvas's previous frame time
};

}
