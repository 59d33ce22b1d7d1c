#pragma once

#include "playback/WaveColors.h"

#include <QImage>
#include <QPainterPath>
#include <QSizeF>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

class QPainter;

namespace folvia {

class ScopeCursor;
class SparkField;

// One frame of the visualizer: both channels' waveforms as rows of glowing dots around the
// midline, glints around every dot, star flares on the loudest points and sparks that fly off
// the peaks and fall away. Shapes are gathered into groups per colour and heat. Dots are
// stamped from small pictures of a circle made once per colour and size: the raster painter
// fills thousands of circles in one path ten times slower. The glowing layers are drawn into
// a quarter-size buffer that is blurred and added back, since the painter has no blur.
class EmberCanvas {
public:
    struct Frame {
        double time = 0;  // seconds, on any steady clock
        bool playing = false;
        bool reduceMotion = false;
        double reach = 0.45;
        std::pair<WaveColors::Palette, WaveColors::Palette> palettes;
        double scale = 1;
        float level = 1.0f;
        double dotSize = 0.85;
        std::array<double, 3> alphas = {0.9, 1.0, 1.0};
        std::array<double, 3> heat = {0.35, 0.65, 0.95};
    };

    // Draws one frame over `size` (the background is the caller's), moving `cursor` and `field`.
    void draw(QPainter& painter, QSizeF size, const Frame& frame, ScopeCursor& cursor, SparkField& field);

    // The heat level of an absolute value: 2 above 0.72, 1 above 0.32, else 0.
    static int heatLevel(double a);
    // The number of columns for a canvas `width` points wide at `scale`: one per 2 × scale, at least 6.
    static int columns(double width, double scale);
    // The waveform decimated to `n` column values: each column is the plain mean of its samples.
    static std::vector<float> decimate(const std::vector<float>& samples, int n);

    // What the latest frame gathered, for tests.
    struct Counts {
        int columns = 0;
        int flares = 0;
        int sparks = 0;
        float gain = 0;
    };
    const Counts& counts() const { return counts_; }

private:
    struct Dot {
        float x;
        float y;
        float r;
    };
    using Dots = std::vector<Dot>;
    struct Paths {
        std::array<std::array<Dots, 3>, 2> cores;
        std::array<std::array<Dots, 3>, 2> hearts;
        std::array<std::array<Dots, 3>, 2> halos;
        std::array<QPainterPath, 2> flares;
        std::array<std::array<QPainterPath, 2>, 3> streaks;  // young, middle, old; per channel
    };

    void paintGlow(QPainter& painter, QSizeF size, const Paths& paths, const Frame& frame);
    // Stamps the dots in `color`, their positions and radii multiplied by `factor`.
    void stamp(QPainter& painter, const Dots& dots, const QColor& color, double factor = 1);
    const QImage& sprite(const QColor& color, double radius);

    std::unordered_map<uint64_t, QImage> sprites_;
    QImage glow_;
    std::vector<uint32_t> scratch_;
    Counts counts_;
};

}
