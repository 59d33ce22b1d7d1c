/*
 * Holds fixed light and dark colour pairs and picks one by comparing a palette's window and text
 * lightness. The choice is made at each resolve call, so painting code that resolves while drawing
 * follows a change of appearance.
 */
#include "widgets/PartyColors.h"

namespace folvia::PartyColors {

namespace {

QColor srgb(const RGB& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), 1.0f); }

}

// Equal lightness counts as light, because the comparison is strict.
bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor Dynamic::resolve(const QPalette& palette) const { return srgb(isDark(palette) ? dark : light); }

Dynamic dynamic(RGB light, RGB dark) { return {light, dark}; }

QColor lamp() { return srgb({1.0, 0.624, 0.039}); }

// The static local lets callers keep the returned reference until the program exits.
const Dynamic& lampOff()
{
    static const Dynamic color = dynamic({0.85, 0.85, 0.86}, {0.29, 0.29, 0.31});
    return color;
}

const Dynamic& background()
{
    static const Dynamic color = dynamic({1.0, 0.949, 0.871}, {0.227, 0.165, 0.071});
    return color;
}

const Dynamic& foreground()
{
    static const Dynamic color = dynamic({0.478, 0.263, 0.0}, {1.0, 0.816, 0.541});
    return color;
}

const Dynamic& line()
{
    static const Dynamic color = dynamic({0.961, 0.831, 0.627}, {0.353, 0.247, 0.09});
    return color;
}

}
