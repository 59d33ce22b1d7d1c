/*
 * Finds two hues, as fractions of the colour circle, and turns each into a palette of four
 * colours. fromImage sorts the cover's colourful pixels into 12 weighted hue bins and takes the
 * strongest and a distant second; it returns nothing if there is too little colour. rotating needs
 * no image and picks a fixed pair from the names, while mixed blends two results.
 */
#include "playback/WaveColors.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace folvia {

namespace {

constexpr int kSide = 24;
constexpr int kBins = 12;

double fraction(double x)
{
    return x - std::floor(x);
}

// The summed vectors give an average angle that ignores where the circle starts. atan2 can be
// negative, so 1 is added before wrapping: -0.25 becomes 0.75.
double hueOf(double sumCos, double sumSin)
{
    return fraction(std::atan2(sumSin, sumCos) / (2 * std::numbers::pi) + 1);
}

// Bins 11 and 1 are 10 apart by number but 2 around the circle.
int circularDistance(int i, int j)
{
    int a = std::abs(i - j) % kBins;
    return std::min(a, kBins - a);
}

// The curve works on the magnitude and the sign is put back, so negative channels never reach
// std::pow.
double linearFromSrgb(double c)
{
    double a = std::abs(c);
    double v = a <= 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
    return std::copysign(v, c);
}

double srgbFromLinear(double c)
{
    double a = std::abs(c);
    double v = a <= 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1 / 2.4) - 0.055;
    return std::copysign(v, c);
}

}

std::optional<WaveColors> WaveColors::fromImage(const QImage& cover)
{
    if (cover.isNull())
        return std::nullopt;
    // This format fixes the byte order to red, green, blue, alpha, which the reads below rely on.
    // Premultiplied colour makes transparent pixels dark, so they count little or not at all.
    QImage small = cover.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (small.isNull() || small.width() != kSide || small.height() != kSide)
        return std::nullopt;

    std::array<double, kBins> weight{};
    std::array<double, kBins> sumCos{};
    std::array<double, kBins> sumSin{};
    for (int y = 0; y < kSide; ++y) {
        const uchar* row = small.constScanLine(y);
        for (int x = 0; x < kSide; ++x) {
            double r = row[4 * x] / 255.0, g = row[4 * x + 1] / 255.0, b = row[4 * x + 2] / 255.0;
            double v = std::max({r, g, b});
            double m = std::min({r, g, b});
            double d = v - m;
            double s = v > 0 ? d / v : 0;
            // Skips pixels that are dark, nearly white or greyish. The saturation test also
            // ensures that `d` is above 0 for the divisions below.
            if (!(v > 0.15 && m < 0.92 && s > 0.2))
                continue;
            double sixths = r == v ? (g - b) / d : g == v ? (b - r) / d + 2
                                                          : (r - g) / d + 4;
            // Adding 1 wraps negative hues: red 1, green 0, blue 0.5 gives -0.5 sixths, which
            // becomes 0.917.
            double h = fraction(sixths / 6 + 1);
            int k = int(h * kBins) % kBins;
            // A pixel weighs at most 1, and saturation counts more than brightness.
            double w = std::sqrt(v) * s * std::sqrt(s);
            weight[size_t(k)] += w;
            sumCos[size_t(k)] += std::cos(2 * std::numbers::pi * h) * w;
            sumSin[size_t(k)] += std::sin(2 * std::numbers::pi * h) * w;
        }
    }
    int strongest = int(std::max_element(weight.begin(), weight.end()) - weight.begin());
    // The thresholds are 0.6 % and 0.3 % of the 576 pixels.
    if (!(weight[size_t(strongest)] > 3.456))
        return std::nullopt;
    // A second hue needs 8 % of the strongest weight, but no less than 1.728: 100 asks for 8,
    // while 10 asks for 1.728.
    double accept = std::max(0.08 * weight[size_t(strongest)], 1.728);

    WaveColors colors;
    colors.left = hueOf(sumCos[size_t(strongest)], sumSin[size_t(strongest)]);
    auto pickAtDistance = [&](int minimum) {
        int best = -1;
        for (int k = 0; k < kBins; ++k)
            if (circularDistance(k, strongest) >= minimum && weight[size_t(k)] > accept && (best < 0 || weight[size_t(k)] > weight[size_t(best)]))
                best = k;
        return best;
    };
    // A quarter of the circle is preferred, then two bins. Failing both, the opposite hue is used,
    // 0.2 for 0.7.
    int second = pickAtDistance(3);
    if (second < 0)
        second = pickAtDistance(2);
    colors.right = second >= 0 ? hueOf(sumCos[size_t(second)], sumSin[size_t(second)]) : fraction(colors.left + 0.5);
    return colors;
}

WaveColors WaveColors::rotating(const QString& artist, const QString& album)
{
    // The separator keeps "ab" with "c" distinct from "a" with "bc", and letter case makes no
    // difference.
    QByteArray key = (artist + QChar(0x1f) + album).toLower().toUtf8();
    // 64-bit FNV-1a gives the same names the same pair in every run.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : key) {
        hash ^= uint8_t(c);
        hash *= 0x100000001b3ull;
    }
    auto pair = pairs[size_t(hash % pairs.size())];
    return {pair.first, pair.second};
}

WaveColors WaveColors::mixed(const WaveColors& target, double t) const
{
    if (!(t < 1))
        return target;
    // Goes the shorter way round: from 0.9 to 0.1 the difference -0.8 becomes 0.2, so a quarter of
    // the way is 0.95.
    auto step = [t](double own, double to) {
        double delta = to - own;
        if (delta > 0.5)
            delta -= 1;
        else if (delta < -0.5)
            delta += 1;
        return std::fmod(own + delta * t + 1, 1.0);
    };
    return {step(left, target.left), step(right, target.right)};
}

std::pair<WaveColors::Palette, WaveColors::Palette> WaveColors::palettes(const std::vector<double>& stops,
                                                                         bool extendedRange) const
{
    std::vector<double> inUse;
    // The first colour gets half a stop more than the third value: 1, 1.5, 2 becomes 2.5, 1, 1.5,
    // 2. Without a positive third value it gets no boost. Missing entries become 0 and surplus
    // ones are cut.
    double third = stops.size() >= 3 ? stops[2] : 0;
    inUse.push_back(third > 0 ? third + 0.5 : 0);
    inUse.insert(inUse.end(), stops.begin(), stops.end());
    inUse.resize(4, 0);

    struct Base {
        double hueShift, saturation, brightness;
    };
    constexpr Base bases[4] = {{0, 0.85, 0.88}, {0.03, 0.72, 1}, {0.06, 0.55, 1}, {0.08, 0.32, 1}};
    auto palette = [&](double hue) {
        Palette p;
        for (size_t i = 0; i < 4; ++i) {
            QColor c = QColor::fromHsvF(float(fraction(hue + bases[i].hueShift)), float(bases[i].saturation),
                                        float(bases[i].brightness), 1.0f);
            if (extendedRange && inUse[i] > 0) {
                // One stop doubles the light. The gain is applied to linear values because sRGB
                // values are not proportional to light, and the result may exceed 1.
                double gain = std::exp2(inUse[i]);
                auto boost = [gain](float channel) { return float(srgbFromLinear(linearFromSrgb(channel) * gain)); };
                c = QColor::fromRgbF(boost(c.redF()), boost(c.greenF()), boost(c.blueF()), 1.0f);
            }
            p[i] = c;
        }
        return p;
    };
    return {palette(left), palette(right)};
}

}
