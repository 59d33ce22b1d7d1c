/*
 * Turns samples into thin rectangles around the middle line.
 */
#include "playback/ScopeTrace.h"

#include <algorithm>

namespace folvia::ScopeTrace {

std::vector<QRectF> bars(const std::vector<float>& samples, double width, double height)
{
    double step = width / kSamples;
    double mid = height * 0.5;
    double amplitude = std::max(1.0, mid - 4);
    double barWidth = std::max(0.5, step - 0.4);
    size_t count = std::min(samples.size(), size_t(kSamples));
    std::vector<QRectF> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        double v = std::clamp(double(samples[i]), -1.0, 1.0);
        // At height 100 the middle is 50 and the amplitude 46, so a sample of 1 is centred at 4
        // with its top at 3.2.
        out.emplace_back(double(i) * step, mid - v * amplitude - 0.8, barWidth, 1.6);
    }
    return out;
}

}
