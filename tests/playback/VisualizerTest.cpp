#include "playback/ScopeCursor.h"
#include "playback/ScopeTrace.h"
#include "playback/SparkField.h"
#include "playback/WaveColors.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace folvia {

namespace {

QImage filled(std::initializer_list<std::pair<QColor, double>> parts)
{
    // Bands from top to bottom; each part takes its share of the height.
    QImage image(96, 96, QImage::Format_RGBA8888);
    QPainter painter(&image);
    double top = 0;
    for (const auto& [color, share] : parts) {
        painter.fillRect(QRectF(0, top, 96, 96 * share), color);
        top += 96 * share;
    }
    return image;
}

}

TEST(WaveColors, CoverHuesByVote)
{
    EXPECT_FALSE(WaveColors::fromImage(filled({{QColor(128, 128, 128), 1}})));
    EXPECT_FALSE(WaveColors::fromImage(filled({{Qt::black, 0.5}, {Qt::white, 0.5}})));
    EXPECT_FALSE(WaveColors::fromImage(QImage()));

    auto red = WaveColors::fromImage(filled({{QColor(255, 0, 0), 1}}));
    ASSERT_TRUE(red);
    EXPECT_NEAR(red->left, 0, 1e-9);
    EXPECT_NEAR(red->right, 0.5, 1e-9);

    auto redBlue = WaveColors::fromImage(filled({{QColor(255, 0, 0), 0.75}, {QColor(0, 0, 255), 0.25}}));
    ASSERT_TRUE(redBlue);
    EXPECT_NEAR(redBlue->left, 0, 1e-6);
    EXPECT_NEAR(redBlue->right, 2.0 / 3, 1e-6);

    // Red and orange share one bin: one colour, so the other hue is its opposite.
    auto warm = WaveColors::fromImage(filled({{QColor(255, 0, 0), 0.5}, {QColor::fromHsvF(0.07f, 1, 1), 0.5}}));
    ASSERT_TRUE(warm);
    EXPECT_NEAR(warm->right, std::fmod(warm->left + 0.5, 1.0), 1e-9);
}

TEST(WaveColors, AlbumPairIgnoresCase)
{
    auto pair = WaveColors::rotating("Miles Davis", "Kind of Blue");
    EXPECT_EQ(pair, WaveColors::rotating("MILES DAVIS", "kind of blue"));
    bool found = false;
    for (const auto& p : WaveColors::pairs)
        found = found || (p.first == pair.left && p.second == pair.right);
    EXPECT_TRUE(found);
    // FNV-1a of "a\x1fb" is 0x...: pinned so a change of hash or key is noticed.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : std::string("a\x1f"
                                       "b")) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    auto expected = WaveColors::pairs[hash % 4];
    EXPECT_EQ(WaveColors::rotating("A", "B"), (WaveColors{expected.first, expected.second}));
}

TEST(WaveColors, MixingGoesTheShortWayRound)
{
    WaveColors from{0.95, 0.2};
    WaveColors to{0.05, 0.4};
    auto half = from.mixed(to, 0.5);
    EXPECT_NEAR(half.left, 0.0, 1e-12);
    EXPECT_NEAR(half.right, 0.3, 1e-12);
    EXPECT_EQ(from.mixed(to, 1), to);
    EXPECT_EQ(from.mixed(to, 3), to);
    EXPECT_EQ(from.mixed(to, std::nan("")), to);
}

TEST(WaveColors, PalettesFanOutFromTheCore)
{
    WaveColors colors{0.98, 0.5};
    auto [left, right] = colors.palettes({0.6, 1.1, 1.7});
    EXPECT_NEAR(left[0].hsvHueF(), 0.98, 1e-3);
    EXPECT_NEAR(left[0].hsvSaturationF(), 0.85, 1e-3);
    EXPECT_NEAR(left[0].valueF(), 0.88, 1e-3);
    EXPECT_NEAR(left[1].hsvHueF(), 0.01, 1e-3);  // wraps past red
    EXPECT_NEAR(right[3].hsvHueF(), 0.58, 1e-3);
    EXPECT_NEAR(right[3].hsvSaturationF(), 0.32, 1e-3);

    auto [bright, unused] = colors.palettes({0.6, 1.1, 1.7}, true);
    (void)unused;
    // The core is brightened by 2^2.2 in linear light, beyond the standard white.
    EXPECT_GT(bright[0].redF(), 1.0f);
    EXPECT_GT(bright[3].redF(), left[3].redF());
}

TEST(ScopeCursor, GlidesOneBlockBehindTheNewestSample)
{
    ScopeCursor cursor;
    int64_t written = 48000;
    double now = 10;
    cursor.advance(now, written, 48000);
    EXPECT_NEAR(cursor.position(), written - cursor.lump() * 1.15, 1e-9);  // first frame jumps
    int64_t last = 0;
    for (int frame = 1; frame <= 600; ++frame) {
        now += 1.0 / 60;
        if (frame % 6 == 0)
            written += 4800;
        int64_t end = cursor.advance(now, written, 48000);
        EXPECT_LE(end, written);
        if (frame > 300) {
            EXPECT_GE(end, last);
            EXPECT_LT(end - last, 1600);  // no jumps: about 800 samples a frame
        }
        last = end;
    }
    EXPECT_NEAR(cursor.lump(), 4800, 1);
    // Behind the newest sample by the target's 1.15 blocks, give or take the block in hand.
    EXPECT_GT(cursor.position(), double(written) - 5520 - 4800);
    EXPECT_LT(cursor.position(), double(written) - 5520 + 4800);
}

TEST(ScopeCursor, JumpsAfterAResetAndCapsLongFrames)
{
    ScopeCursor cursor;
    cursor.advance(0, 96000, 48000);
    double lump = cursor.lump();
    cursor.advance(0.02, 0, 48000);
    EXPECT_EQ(cursor.lump(), lump);
    EXPECT_DOUBLE_EQ(cursor.position(), -lump * 1.15);  // jumped to the target, far behind

    ScopeCursor slow;
    slow.advance(0, 10000, 48000);
    double before = slow.position();
    // Two seconds later with no new samples: at most 0.1 s of free run, then steering.
    slow.advance(2, 10000, 48000);
    EXPECT_LE(slow.position() - before, 4800 + 1e-9);
}

TEST(ScopeCursor, EnvelopeFollowsPeaksAndFallsSlowly)
{
    ScopeCursor cursor;
    cursor.listen(0.5f, 0.1f, 1.0 / 60);
    EXPECT_FLOAT_EQ(cursor.envelope(), 0.5f);
    ScopeCursor quiet;
    quiet.listen(1.0f, 0, 0);
    quiet.listen(0, 0, 1.0);
    EXPECT_NEAR(quiet.envelope(), 0.513, 0.001);
    for (int i = 0; i < 20; ++i)
        quiet.listen(0, 0, 1.0);
    EXPECT_FLOAT_EQ(quiet.envelope(), 0.08f);
    EXPECT_NEAR(quiet.average(), 0, 1e-6);
}

TEST(SparkField, SparksFallAgeAndLeave)
{
    SparkField field;
    field.sparks.push_back({100, 100, 50, 0, 0, 1.0, 0});   // lives out its second
    field.sparks.push_back({-500, 100, -50, 0, 0, 10, 1});  // off to the side: stays
    field.sparks.push_back({100, 1009, 0, 0, 0, 10, 0});    // falls out of the bottom
    field.move(0.5, QSizeF(300, 1000), 1, false);
    ASSERT_EQ(field.sparks.size(), 2u);
    EXPECT_GT(field.sparks[0].vy, 0);
    EXPECT_GT(field.sparks[0].x, 100);
    field.move(0.5, QSizeF(300, 1000), 1, false);
    ASSERT_EQ(field.sparks.size(), 1u);
    EXPECT_EQ(field.sparks[0].channel, 1);
    field.move(0.1, QSizeF(300, 200), 1, true);
    EXPECT_TRUE(field.sparks.empty());
    EXPECT_GE(field.sparks.capacity(), 700u);
}

TEST(ScopeTrace, BarsFitTheTraceArea)
{
    auto wide = ScopeTrace::bars(std::vector<float>(500, 0.0f), 1000, 100);
    ASSERT_EQ(wide.size(), 500u);
    EXPECT_DOUBLE_EQ(wide[1].left(), 2);
    EXPECT_NEAR(wide[1].width(), 1.6, 1e-12);
    EXPECT_DOUBLE_EQ(wide[0].center().y(), 50);

    auto narrow = ScopeTrace::bars(std::vector<float>(600, 0.0f), 250, 100);
    ASSERT_EQ(narrow.size(), 500u);
    EXPECT_DOUBLE_EQ(narrow[1].left(), 0.5);
    EXPECT_DOUBLE_EQ(narrow[1].width(), 0.5);

    auto loud = ScopeTrace::bars({3.0f, -3.0f}, 500, 100);
    EXPECT_DOUBLE_EQ(loud[0].center().y(), 4);  // up, 4 points inside the top
    EXPECT_DOUBLE_EQ(loud[1].center().y(), 96);

    auto flat = ScopeTrace::bars({1.0f}, 500, 6);
    EXPECT_DOUBLE_EQ(flat[0].center().y(), 2);  // amplitude 1 at the least
}

}
