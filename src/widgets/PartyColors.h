#pragma once

#include <QColor>
#include <QPalette>

// The party views' own colours: an amber lamp that is the same everywhere, and warm panel
// colours with one shade for light windows and one for dark ones.
namespace folvia::PartyColors {

struct RGB {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// A colour with a light and a dark shade, resolved for the appearance it is drawn in.
struct Dynamic {
    RGB light;
    RGB dark;
    QColor resolve(const QPalette& palette) const;
};

// True when `palette` is a dark appearance: its window is darker than its text.
bool isDark(const QPalette& palette);

Dynamic dynamic(RGB light, RGB dark);

// The lit lamp and its glow; the queue-place badge's border. One fixed colour.
QColor lamp();
// The toggle's unlit lamp.
const Dynamic& lampOff();
// The banner's background; the queue-place badge's fill.
const Dynamic& background();
// The banner's text, the toggle's label while partying, "NOW PLAYING", the queue-place number.
const Dynamic& foreground();
// The banner's bottom rule.
const Dynamic& line();

}
