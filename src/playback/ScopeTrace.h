#pragma once

#include <QRectF>

#include <vector>

namespace folvia {

// The oscilloscope's trace for one channel: one short bar per sample, positive samples
// upwards, on a trace area of the given size. Samples beyond ±1 are drawn at ±1.
namespace ScopeTrace {

constexpr int kSamples = 500;

std::vector<QRectF> bars(const std::vector<float>& samples, double width, double height);

}

}
