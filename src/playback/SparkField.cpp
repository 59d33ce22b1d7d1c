/*
 * Advances the sparks by one frame, velocity before position, then removes those too old or too
 * far out.
 */
#include "playback/SparkField.h"

#include <algorithm>
#include <cmath>

namespace folvia {

void SparkField::move(double dt, QSizeF size, double scale, bool reduceMotion)
{
    if (reduceMotion) {
        sparks.clear();
        return;
    }
    // Exponential drag depends on elapsed time, not on frame count: 0.1 seconds keep about 85 %.
    double drag = std::exp(-1.6 * dt);
    for (Spark& s : sparks) {
        s.vy += 480 * scale * dt;
        s.vx *= drag;
        s.vy *= drag;
        s.x += s.vx * dt;
        s.y += s.vy * dt;
        s.age += dt;
    }
    // A spark that leaves sideways lives on until its life ends.
    std::erase_if(sparks, [&](const Spark& s) {
        return s.age >= s.life || s.y > size.height() + 20 * scale || s.y < -40 * scale;
    });
}

}
