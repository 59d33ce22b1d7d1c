#pragma once

#include <cstdint>
#include <optional>

namespace folvia {

// Which stretch of the level tap the visualizer shows on each frame. The tap's count
// jumps forward once per block; the cursor instead glides through the stream with the
// clock, a little more than one block behind the newest sample. It also keeps the peak
// envelope and smoothed loudness the canvas uses for its automatic gain.
class ScopeCursor {
public:
    // Moves the cursor for a frame at `now` (seconds) and returns the sample position at
    // which the shown stretch ends; never past `written`. `rate` must be above 0.
    int64_t advance(double now, int64_t written, double rate);
    // Folds one frame's peak and root mean square into the envelope and the average.
    void listen(float peak, float loudness, double dt);

    double position() const { return position_; }
    double lump() const { return lump_; }
    float envelope() const { return envelope_; }
    float average() const { return average_; }

private:
    double position_ = 0;
    int64_t lastWritten_ = 0;
    double lump_ = 4800;
    std::optional<double> lastClock_;
    float envelope_ = 0.3f;
    float average_ = 0.05f;
};

}
