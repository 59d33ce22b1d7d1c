#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace folvia {

// The visualizer's two hues, as fractions of the colour circle (0 red, 1/3 green,
// 2/3 blue): one for the left channel's glow and sparks, one for the right channel's.
struct WaveColors {
    double left = 0.6;
    double right = 0.38;

    // The fixed pairs for covers with too little colour; the visualizer starts with the first.
    static constexpr std::array<std::pair<double, double>, 4> pairs = {
        {{0.6, 0.38}, {0.78, 0.6}, {0.07, 0.15}, {0.0, 0.36}}};

    using Palette = std::array<QColor, 4>;

    // The cover's two strongest hues by a vote of its pixels; none when the cover has too
    // little colour (greyscale, nearly black) or cannot be read.
    static std::optional<WaveColors> fromImage(const QImage& cover);
    // One of `pairs`, picked by a hash of the album, so each album keeps its colours.
    static WaveColors rotating(const QString& artist, const QString& album);

    // The pair `t` of the way to `target`, each hue moving the short way round.
    WaveColors mixed(const WaveColors& target, double t) const;

    // Four colours per channel, left first, from the core colour outwards. With
    // `extendedRange` (a display that can show brighter than white) colour i is brightened
    // by 2^stop in linear light for each stop in use above 0; otherwise the base colours.
    std::pair<Palette, Palette> palettes(const std::vector<double>& stops, bool extendedRange = false) const;

    bool operator==(const WaveColors&) const = default;
};

}
