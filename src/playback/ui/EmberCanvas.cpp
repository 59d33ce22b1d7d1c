/*
 * Turns the latest audio samples into one painted frame. The draw method first gathers geometry:
 * dots by channel and heat level, flares, and streaks for the sparks, which live on between frames
 * in the caller's field. It then paints the blurred glow from that geometry and puts the sharp
 * shapes on top. Dots are drawn through stamp, which takes its pictures from a cache of sprites.
 * One random sequence serves the whole frame, so an added or removed draw changes the look of what
 * is gathered after it.
 */
#include "playback/ui/EmberCanvas.h"

#include "playback/AudioLevelMeter.h"
#include "playback/ScopeCursor.h"
#include "playback/SparkField.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace folvia {

namespace {

constexpr int kSamples = 1024;
constexpr int kMaxFlares = 6;
constexpr size_t kMaxSparks = 700;
constexpr int kGlowDivisor = 4;  // the glow buffer's size against the canvas

// The published SplitMix64 generator. Every draw of a frame uses its own state, the frame's
// base state advanced by whole golden-gamma steps, so one frame number gives one pattern.
class FrameRandom {
public:
    explicit FrameRandom(uint64_t frame) : base_((frame * kGamma) | 1) {}

    double next()
    {
        uint64_t z = base_ + (++step_) * kGamma;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // The top 53 bits fit a double exactly, so the result runs from 0 up to but not including
        // 1.
        return double(z >> 11) * 0x1.0p-53;
    }
    // A value in −spread…spread.
    double spread(double spread) { return (next() * 2 - 1) * spread; }

private:
    static constexpr uint64_t kGamma = 0x9e3779b97f4a7c15ULL;
    uint64_t base_;
    uint64_t step_ = 0;
};

// Scales the alpha the colour already has instead of replacing it, so a translucent palette colour
// stays translucent.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0) * color.alphaF()));
    return color;
}

template <typename Dots>
void addCircle(Dots& dots, QPointF center, double radius)
{
    dots.push_back({float(center.x()), float(center.y()), float(radius)});
}

// Sprite sizes are kept in quarter points; a frame uses a few dozen of them.
constexpr double kSpriteSteps = 4;
constexpr size_t kMaxSprites = 4096;

// A box blur of `radius` pixels across and down, three passes, on premultiplied pixels.
void boxBlur(QImage& image, int radius, std::vector<uint32_t>& scratch)
{
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    // One buffer serves rows and columns, so it needs the longer of the two; the caller keeps it
    // between frames.
    scratch.resize(size_t(std::max(w, h)));
    auto* pixels = reinterpret_cast<uint32_t*>(image.bits());
    const int stride = int(image.bytesPerLine() / 4);
    // Blurs one line with a running sum, so the cost per pixel does not grow with the radius. The
    // line is copied first because the results overwrite it while later pixels still need the old
    // values. A step of 1 walks a row, a step of the stride walks a column.
    const auto pass = [&](uint32_t* line, int count, int step) {
        for (int i = 0; i < count; ++i)
            scratch[size_t(i)] = line[i * step];
        uint32_t sum[4] = {0, 0, 0, 0};
        const int window = 2 * radius + 1;
        // Positions beyond either end repeat the edge pixel: with radius 1 the first window counts
        // pixel 0 twice and pixel 1 once. This keeps the edges from fading.
        for (int i = -radius; i <= radius; ++i) {
            const uint32_t p = scratch[size_t(std::clamp(i, 0, count - 1))];
            for (int c = 0; c < 4; ++c)
                sum[c] += (p >> (8 * c)) & 0xff;
        }
        for (int i = 0; i < count; ++i) {
            uint32_t out = 0;
            // Rounding down treats all four bytes alike, so a colour byte that was no larger than
            // its alpha stays so, as premultiplied pixels require.
            for (int c = 0; c < 4; ++c)
                out |= (sum[c] / uint32_t(window)) << (8 * c);
            line[i * step] = out;
            const uint32_t leaving = scratch[size_t(std::clamp(i - radius, 0, count - 1))];
            const uint32_t entering = scratch[size_t(std::clamp(i + radius + 1, 0, count - 1))];
            // The difference may wrap below zero, but unsigned addition wraps it back, and the sum
            // stays exact.
            for (int c = 0; c < 4; ++c)
                sum[c] += ((entering >> (8 * c)) & 0xff) - ((leaving >> (8 * c)) & 0xff);
        }
    };
    for (int round = 0; round < 2; ++round) {
        for (int y = 0; y < h; ++y)
            pass(pixels + y * stride, w, 1);
        for (int x = 0; x < w; ++x)
            pass(pixels + x, h, stride);
    }
}

}

// Both limits belong to the cooler side: exactly 0.72 is level 1. The level indexes the palette,
// alphas and heat arrays alike.
int EmberCanvas::heatLevel(double a) { return a > 0.72 ? 2 : a > 0.32 ? 1
                                                                      : 0; }

// The scale must be above zero. The minimum of 6 also leaves the peak search in draw, which looks
// two columns to either side, columns 2 and 3 to examine.
int EmberCanvas::columns(double width, double scale) { return std::max(6, int(width / (2 * scale))); }

std::vector<float> EmberCanvas::decimate(const std::vector<float>& samples, int n)
{
    std::vector<float> out(size_t(n), 0.0f);
    const int count = int(samples.size());
    if (count == 0)
        return out;
    // The integer bounds join without gaps: 1024 samples in 400 columns give column 0 samples 0
    // and 1, and column 1 samples 2 to 4. With fewer samples than columns, the lower bound on the
    // end gives each column one sample, shared with its neighbours.
    for (int j = 0; j < n; ++j) {
        const int from = std::min(j * count / n, count - 1);
        const int to = std::max(from + 1, std::min((j + 1) * count / n, count));
        double sum = 0;
        for (int i = from; i < to; ++i)
            sum += samples[size_t(i)];
        out[size_t(j)] = float(sum / (to - from));
    }
    return out;
}

void EmberCanvas::draw(QPainter& painter, QSizeF size, const Frame& f, ScopeCursor& cursor, SparkField& field)
{
    const double w = size.width();
    const double h = size.height();
    const double k = f.scale;
    const int n = columns(w, k);
    const double R = f.reach * h;
    const double m = h * 0.5;

    // The first frame and a clock that went backwards give no time step. A long pause between
    // frames counts as 1/15 second at most, so sparks do not leap across the canvas afterwards.
    const double dt = std::clamp(field.lastClock ? f.time - *field.lastClock : 0.0, 0.0, 1.0 / 15);
    field.lastClock = f.time;

    // While nothing plays these zeros remain, and both channels are drawn as flat rows on the
    // midline.
    std::array<std::vector<float>, 2> values = {std::vector<float>(size_t(n), 0.0f), std::vector<float>(size_t(n), 0.0f)};
    float rms = 0;
    if (f.playing) {
        const auto clock = AudioLevelMeter::shared().clock();
        const double rate = clock.rate > 0 ? clock.rate : 48000;
        const int64_t end = cursor.advance(f.time, clock.written, rate);
        const auto wave = AudioLevelMeter::shared().waveform(kSamples, end);
        values = {decimate(wave.left, n), decimate(wave.right, n)};
        float peak = 0;
        double squares = 0;
        for (const auto& channel : values) {
            for (float v : channel) {
                peak = std::max(peak, std::abs(v));
                squares += double(v) * v;
            }
        }
        rms = float(std::sqrt(squares / (2.0 * n)));
        // The envelope and the average are read further down, for the gain and the sparks, so the
        // cursor hears this frame's values first.
        cursor.listen(peak, rms, dt);
    }
    // Quiet music is enlarged, but threefold at most: at level 1 an envelope of 0.5 gives a gain
    // of 2, while 0.1 would give 10 and is held at 3.
    const float g = std::min(f.level / cursor.envelope(), 3.0f);
    // The seed changes 60 times a second; frames painted within the same sixtieth start from the
    // same random sequence.
    FrameRandom random(uint64_t(std::max(0.0, std::floor(f.time * 60))));

    Paths paths;
    // Counted across both channels, so the limit holds for the whole frame.
    int flares = 0;
    const double dotUnit = k * f.dotSize;
    for (int ch = 0; ch < 2; ++ch) {
        QPointF previous;
        for (int b = 0; b < n; ++b) {
            const double v = std::clamp(double(values[size_t(ch)][size_t(b)]) * g, -1.0, 1.0);
            const double a = std::abs(v);
            const int level = heatLevel(a);
            // The dot sits in the middle of its column. Painter coordinates grow downwards, so a
            // positive sample is subtracted to rise above the midline.
            const QPointF point((b + 0.5) * w / n, m - R * v);
            if (b == 0)
                previous = point;
            const double step = 2.5 * dotUnit;
            // A steep jump between columns is filled with more dots, about one per step of height.
            // At scale 1 and dot size 0.85 the step is 2.125, so a jump of 20 points gets 9 dots.
            // The loop starts at 1 because the previous column already drew the starting point.
            const int count = std::max(1, int(std::max(1.0, std::abs(point.y() - previous.y())) / step));
            for (int i = 1; i <= count; ++i) {
                const double t = double(i) / count;
                const QPointF center = previous + (point - previous) * t + QPointF(random.spread(0.6 * k), random.spread(2.2 * k));
                const double r = (1.4 + 1.1 * random.next()) * dotUnit;
                addCircle(paths.cores[size_t(ch)][size_t(level)], center, r);
                addCircle(paths.hearts[size_t(ch)][size_t(level)], center, 0.36 * r);
            }
            // Glints scatter wider on loud columns: 6 points up or down in silence, 18 at full
            // swing, times the scale.
            const double spread = (a * 12 + 6) * k;
            const int hotter = a > 0.32 ? 2 : 1;
            for (int i = 0; i < 4; ++i) {
                const double q = (0.5 + 0.7 * random.next()) * dotUnit;
                const QPointF center = point + QPointF(random.spread(1.5 * k), random.spread(spread));
                // About 15 in 100 glints go one heat level up, and those already at the top stay
                // there.
                const int into = random.next() > 0.85 ? hotter : level;
                addCircle(paths.halos[size_t(ch)][size_t(into)], center, q);
            }
            // The random draw stands last, so columns that cannot flare take nothing from the
            // sequence.
            if (a > 0.72 && !f.reduceMotion && flares < kMaxFlares && random.next() < 0.04) {
                const double arm = (5 + 4 * random.next()) * k;
                paths.flares[size_t(ch)].addRect(QRectF(point.x() - arm, point.y() - 0.4 * k, 2 * arm, 0.8 * k));
                paths.flares[size_t(ch)].addRect(QRectF(point.x() - 0.4 * k, point.y() - arm, 0.8 * k, 2 * arm));
                ++flares;
            }
            previous = point;
        }
    }

    if (f.playing && !f.reduceMotion) {
        // Measures how far the frame stands out from the running average: 1.1 times the average or
        // less gives 0, 1.5 times gives 1, and 2.3 times or more gives 3. The floor of 0.01 keeps
        // near silence from dividing by almost nothing.
        const float excitement = std::clamp((rms / std::max(0.01f, cursor.average()) - 1.1f) * 2.5f, 0.0f, 3.0f);
        for (int ch = 0; ch < 2; ++ch) {
            const auto& column = values[size_t(ch)];
            // Not clamped, unlike the drawn value, so peaks beyond full swing can still be told
            // apart and throw more sparks.
            const auto gained = [&](int i) { return double(column[size_t(i)]) * g; };
            for (int i = 2; i <= n - 3; ++i) {
                const double G = gained(i);
                const double mag = std::abs(G);
                if (mag <= 0.3)
                    continue;
                // Only a column at least as loud as its two neighbours on each side throws sparks.
                // Equal neighbours pass, so every column of a flat top can throw them.
                if (mag < std::abs(gained(i - 2)) || mag < std::abs(gained(i - 1)) || mag < std::abs(gained(i + 1)) || mag < std::abs(gained(i + 2)))
                    continue;
                // Scaling by the time step keeps the rate independent of the frame rate. At full
                // swing, 60 frames a second and no excitement this is 1/3: no certain spark, and
                // one with a chance of 1/3 from the draw below. At excitement 3 it is 4/3: one
                // certain spark and the same chance of a second.
                const double expected = G * G * dt * 20 * (excitement + 1);
                int count = int(expected);
                if (random.next() < expected - count)
                    ++count;
                for (int s = 0; s < count && field.sparks.size() < kMaxSparks; ++s) {
                    SparkField::Spark spark;
                    spark.x = (i + 0.5) * w / n + random.spread(2 * k);
                    spark.y = m - R * std::clamp(G, -1.0, 1.0) + random.spread(2 * k);
                    const double speed = (70 + 260 * random.next()) * (mag + 0.5) * (1 + 0.25 * excitement) * k;
                    // Up to 0.75 radians, about 43 degrees, to either side of the vertical. The
                    // sign on vy then sends the spark away from the midline, upwards from a
                    // positive peak.
                    const double theta = (2 * random.next() - 1) * 0.75;
                    spark.vx = speed * std::sin(theta);
                    spark.vy = speed * std::cos(theta) * (G > 0 ? -1 : 1);
                    spark.life = 0.35 + 0.8 * random.next();
                    spark.channel = ch;
                    field.sparks.push_back(spark);
                }
            }
        }
    }

    // Runs in paused frames too; playing only decides whether new sparks are thrown. The new ones
    // pass through it before they are first drawn.
    field.move(dt, size, k, f.reduceMotion);
    for (const auto& spark : field.sparks) {
        const double speed = std::hypot(spark.vx, spark.vy);
        // The tail is as long as 0.03 seconds of flight, up to 14 points at scale 1: a speed of
        // 400 gives 12. The floor of 1 on the speed keeps the direction below from dividing by
        // zero.
        const double tail = std::min(14 * k, 0.03 * std::max(speed, 1.0));
        const QPointF head(spark.x, spark.y);
        const QPointF direction = QPointF(spark.vx, spark.vy) / std::max(speed, 1.0);
        // A spark without a lifetime counts as fully aged and lands in the oldest group.
        const double age = spark.life > 0 ? spark.age / spark.life : 1;
        const int group = age < 0.15 ? 0 : age < 0.55 ? 1
                                                      : 2;
        auto& path = paths.streaks[size_t(group)][size_t(std::clamp(spark.channel, 0, 1))];
        path.moveTo(head);
        path.lineTo(head - direction * (tail + k));
    }
    counts_ = {n, flares, int(field.sparks.size()), g};

    const auto& palettes = f.palettes;
    const auto palette = [&](int ch) -> const WaveColors::Palette& { return ch == 0 ? palettes.first : palettes.second; };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted first, so the sharp shapes lie over their own glow.
    paintGlow(painter, size, paths, f);

    painter.setPen(Qt::NoPen);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (int ch = 0; ch < 2; ++ch) {
        for (int level = 0; level < 3; ++level) {
            stamp(painter, paths.cores[size_t(ch)][size_t(level)], withAlpha(palette(ch)[size_t(level)], f.alphas[size_t(level)]));
            stamp(painter, paths.halos[size_t(ch)][size_t(level)],
                  withAlpha(palette(ch)[size_t(level)], f.alphas[size_t(level)] * 0.6));
        }
    }
    // Adding light makes overlapping hearts brighter. The mode must go back to normal before the
    // flares and streaks, which are meant to cover.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    for (int ch = 0; ch < 2; ++ch) {
        for (int level = 0; level < 3; ++level)
            stamp(painter, paths.hearts[size_t(ch)][size_t(level)], withAlpha(palette(ch)[3], f.heat[size_t(level)]));
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (int ch = 0; ch < 2; ++ch) {
        painter.setBrush(palette(ch)[2]);
        painter.drawPath(paths.flares[size_t(ch)]);
    }
    painter.setBrush(Qt::NoBrush);
    for (int ch = 0; ch < 2; ++ch) {
        const auto stroke = [&](const QPainterPath& path, const QColor& color, double width) {
            painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
            painter.drawPath(path);
        };
        // Streaks are grouped by age first and channel second, the other way round from the dots.
        // They cool as they age, from the hot colour and a wide line to the core colour at half
        // strength.
        stroke(paths.streaks[0][size_t(ch)], palette(ch)[2], 2.2 * k);
        stroke(paths.streaks[1][size_t(ch)], palette(ch)[1], 1.4 * k);
        stroke(paths.streaks[2][size_t(ch)], withAlpha(palette(ch)[0], 0.5), 1.4 * k);
    }
    painter.restore();
}

void EmberCanvas::paintGlow(QPainter& painter, QSizeF size, const Paths& paths, const Frame& f)
{
    // Rounded up so that the buffer reaches the far edges: a canvas 401 points wide gets 101
    // pixels, drawn back 404 wide. Each pixel thus covers exactly 4 points, and the glow stays
    // aligned with the shapes.
    const QSize small(std::max(1, int(std::ceil(size.width() / kGlowDivisor))),
                      std::max(1, int(std::ceil(size.height() / kGlowDivisor))));
    if (glow_.size() != small)
        glow_ = QImage(small, QImage::Format_ARGB32_Premultiplied);
    // The buffer is reused, and a newly made image has undefined pixels, so it needs clearing
    // either way.
    glow_.fill(Qt::transparent);
    const double k = f.scale;
    const auto& palettes = f.palettes;
    const auto palette = [&](int ch) -> const WaveColors::Palette& { return ch == 0 ? palettes.first : palettes.second; };
    {
        // The inner scope ends this painter before the blur writes to the pixels directly.
        QPainter layer(&glow_);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.setCompositionMode(QPainter::CompositionMode_Plus);
        layer.setPen(Qt::NoPen);
        for (int ch = 0; ch < 2; ++ch) {
            for (int level = 0; level < 3; ++level) {
                stamp(layer, paths.cores[size_t(ch)][size_t(level)], withAlpha(palette(ch)[size_t(level)], f.alphas[size_t(level)]),
                      1.0 / kGlowDivisor);
                stamp(layer, paths.hearts[size_t(ch)][size_t(level)], withAlpha(palette(ch)[2], f.heat[size_t(level)] * 0.8),
                      1.0 / kGlowDivisor);
            }
        }
        // Set only now, for the paths. The stamps above already shrink their own positions and
        // radii and would otherwise be reduced twice.
        layer.scale(1.0 / kGlowDivisor, 1.0 / kGlowDivisor);
        for (int ch = 0; ch < 2; ++ch) {
            layer.setBrush(palette(ch)[2]);
            layer.drawPath(paths.flares[size_t(ch)]);
        }
        layer.setBrush(Qt::NoBrush);
        for (int ch = 0; ch < 2; ++ch) {
            layer.setPen(QPen(palette(ch)[2], 2.2 * k, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
            layer.drawPath(paths.streaks[0][size_t(ch)]);
            layer.setPen(QPen(palette(ch)[1], 2.2 * k, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
            layer.drawPath(paths.streaks[1][size_t(ch)]);
        }
    }
    // The glow spreads about four points at the visualizer's scale.
    boxBlur(glow_, std::max(1, int(std::lround(4 * k / kGlowDivisor))), scratch_);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(small) * kGlowDivisor), glow_);
    painter.restore();
}

// The reference holds until a later call empties the full cache, so use it before asking for
// another sprite, as stamp does.
const QImage& EmberCanvas::sprite(const QColor& color, double radius)
{
    // Rounds the radius to quarter points, so 1.8 becomes 7 steps, or 1.75. The upper limit keeps
    // the steps within the 16 bits left free under the colour in the key; the lower one keeps tiny
    // dots visible.
    const auto steps = uint64_t(std::clamp(std::lround(radius * kSpriteSteps), 1L, 65535L));
    const uint64_t key = (uint64_t(color.rgba()) << 16) | steps;
    if (auto found = sprites_.find(key); found != sprites_.end())
        return found->second;
    if (sprites_.size() >= kMaxSprites)
        sprites_.clear();
    const double r = double(steps) / kSpriteSteps;
    // The extra 2 pixels leave room for the smoothed edge on every side: a radius of 1.75 gives a
    // picture 6 pixels wide.
    const int side = int(std::ceil(2 * r)) + 2;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(side / 2.0, side / 2.0), r, r);
    // The painter must let go of the image before it is moved into the cache.
    painter.end();
    return sprites_.emplace(key, std::move(image)).first->second;
}

void EmberCanvas::stamp(QPainter& painter, const Dots& dots, const QColor& color, double factor)
{
    for (const Dot& dot : dots) {
        const QImage& image = sprite(color, dot.r * factor);
        const double half = image.width() / 2.0;
        // Rounding to whole positions lets the picture be copied without resampling.
        painter.drawImage(QPoint(int(std::lround(dot.x * factor - half)), int(std::lround(dot.y * factor - half))), image);
    }
}

}
