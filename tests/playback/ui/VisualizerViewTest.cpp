/*
 * Tests the visualizer and the spectrum meter from their sums up to the live widgets. The canvas
 * tests own the image, the ScopeCursor and the SparkField and pass them to each draw(), so what
 * carries over between frames can be inspected from outside. The view and meter tests follow a
 * playing song through a pause and check that the motion dies down and then stops. Frame times and
 * meter ticks are given by hand where a result depends on them.
 */
#include "app/AppTestSupport.h"
#include "app/library/LibraryController.h"
#include "playback/Player.h"
#include "playback/PlayerRig.h"
#include "playback/ScopeCursor.h"
#include "playback/SparkField.h"
#include "playback/ui/EmberCanvas.h"
#include "playback/ui/SpectrumMeter.h"
#include "playback/ui/VisualizerView.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace folvia {

namespace {

using test::song;

class VisualizerViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new test::TempDir;
        test::makeAudio(*folder / "tone.flac", 3.0);
        // A full-scale square wave at 20 Hz: nearly every column sits at ±1.
        ASSERT_EQ(test::runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                              "aevalsrc=0.99*sgn(sin(2*PI*20*t)):s=48000:d=3:c=stereo",
                                              (*folder / "square.flac").string()}),
                  0);
    }
    static void TearDownTestSuite() { delete folder; }

    // Plays `file` and pumps until the tap holds a second of it. The time is read from the
    // output's clock: the published time follows a wall-clock timer, which a loaded machine
    // can hold back until the three-second song has played out.
    void play(const char* file)
    {
        player.play({song(1, file, 3)}, 0);
        ASSERT_TRUE(rig.runUntil([&] { return player.isPlaying() && player.preciseTime() > 1.0; }));
    }

    static inline test::TempDir* folder = nullptr;
    test::ModelFixture fixture;
    LibraryModel& model = *fixture.model;
    // Needs `folder` to be set already, and is destroyed before the fixture that holds the model.
    test::PlayerRig rig{folder->path()};
    Player& player = *rig.player;
};

// The time comes from the caller, not from a clock, so a series of frames is evenly spaced however
// slow the machine is.
EmberCanvas::Frame frameAt(double t, bool playing, bool reduceMotion = false)
{
    EmberCanvas::Frame f;
    f.time = t;
    f.playing = playing;
    f.reduceMotion = reduceMotion;
    f.palettes = WaveColors().palettes({0.6, 1.1, 1.7});
    f.scale = VisualizerView::scale(720);
    return f;
}

}

TEST(EmberCanvasTest, ColumnsAndDecimation)
{
    // A column takes 2 pixels times the scale: 1280 / (2 * 2.1176) is 302.2, so 302. There are at
    // least 6, which is why a width of 10 gives 6 and not 5.
    EXPECT_EQ(EmberCanvas::columns(1280, VisualizerView::scale(720)), 302);
    EXPECT_EQ(EmberCanvas::columns(10, 1), 6);
    EXPECT_EQ(EmberCanvas::columns(23.9, 2), 6);
    EXPECT_EQ(EmberCanvas::heatLevel(0.32), 0);
    EXPECT_EQ(EmberCanvas::heatLevel(0.33), 1);
    EXPECT_EQ(EmberCanvas::heatLevel(0.73), 2);
    // Each column is the mean of its share of samples: (1 + 3) / 2 = 2, then 6, then -3. With
    // fewer samples than columns, as in the next case, samples are repeated.
    const auto columns = EmberCanvas::decimate({1, 3, 5, 7, -2, -4}, 3);
    EXPECT_EQ(columns, (std::vector<float>{2, 6, -3}));
    EXPECT_EQ(EmberCanvas::decimate({1, 2}, 4), (std::vector<float>{1, 1, 2, 2}));
}

TEST(VisualizerScaleTest, FollowsTheHeight)
{
    EXPECT_EQ(VisualizerView::scale(180), 1);
    // The scale is the height over 340 and never below 1: 720 / 340 = 2.1176, while 180 would give
    // 0.53.
    EXPECT_NEAR(VisualizerView::scale(720), 2.1176, 1e-4);
}

TEST_F(VisualizerViewTest, SilentCanvasDrawsFlatLinesAndNoSparks)
{
    EmberCanvas canvas;
    ScopeCursor cursor;
    SparkField field;
    QImage image(640, 360, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the check for black below needs this fill.
    image.fill(Qt::black);
    QPainter painter(&image);
    canvas.draw(painter, image.size(), frameAt(10, false), cursor, field);
    EXPECT_EQ(canvas.counts().sparks, 0);
    EXPECT_EQ(canvas.counts().flares, 0);
    // The midline is lit, the top quarter stays black.
    EXPECT_GT(qGray(image.pixel(320, 180)), 40);
    EXPECT_EQ(image.pixel(320, 20), qRgb(0, 0, 0));
}

TEST_F(VisualizerViewTest, LoudSquareWavePoursSparksUpToTheLimit)
{
    play("square.flac");
    EmberCanvas canvas;
    ScopeCursor cursor;
    SparkField field;
    QImage image(640, 360, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    size_t most = 0;
    // The canvas, cursor and field are kept through all 40 frames, a sixtieth of a second apart,
    // so the sparks can pile up.
    for (int i = 0; i < 40; ++i) {
        rig.step();
        image.fill(Qt::black);
        canvas.draw(painter, image.size(), frameAt(100 + i / 60.0, true), cursor, field);
        most = std::max(most, field.sparks.size());
        ASSERT_LE(field.sparks.size(), 700u);
        ASSERT_LE(canvas.counts().flares, 6);
    }
    // The field fills up to its limit; each frame's move then lets a few old sparks go.
    EXPECT_GE(most, 690u);

    // Still marked as playing, so it is the reduce-motion flag that clears the field and not a
    // stop.
    canvas.draw(painter, image.size(), frameAt(103, true, true), cursor, field);
    EXPECT_TRUE(field.sparks.empty()) << "reduce motion empties the field";
    EXPECT_EQ(canvas.counts().flares, 0);
}

TEST_F(VisualizerViewTest, ViewAnimatesWhilePlayingAndSettlesAfterwards)
{
    VisualizerView view(model.libraryController(), &player);
    view.resize(640, 360);
    EXPECT_FALSE(view.animating());
    EXPECT_TRUE(view.captionLines().isEmpty());

    play("tone.flac");
    EXPECT_TRUE(view.animating());
    EXPECT_EQ(view.captionLines(), (QStringList{"Song 1", "Unknown Album", ""}));
    // No cover: the album's pair, taken once the cache has answered.
    const WaveColors expected = WaveColors::rotating("", "");
    ASSERT_TRUE(test::waitUntil([&] { return view.colors() == expected; }));

    player.pause();
    EXPECT_TRUE(view.animating()) << "sparks fall for a while after a pause";
    EXPECT_FALSE(view.settled());
    // Waits on the view's own timer. `settled` must not come true while sparks are still falling,
    // hence the check before this one.
    ASSERT_TRUE(test::waitUntil([&] { return !view.animating(); }));
    EXPECT_TRUE(view.settled());

    // While paused a new pair shows at once; while playing it fades in over a second.
    const WaveColors red{0.0, 0.5};
    view.takeColors(red);
    EXPECT_EQ(view.shownColors(view.now()), red);
}

TEST_F(VisualizerViewTest, MeterShowsTheToneAndFallsDarkAfterAPause)
{
    SpectrumMeter meter(&player, 100, false);
    EXPECT_EQ(meter.size(), QSize(300, 100));
    int changes = 0;
    QObject::connect(&meter, &SpectrumMeter::levelsChanged, [&] { ++changes; });
    // Ticked by hand, so the test decides how many steps the levels take instead of relying on a
    // timer.
    meter.tick();
    EXPECT_EQ(changes, 0) << "a meter at rest does not redraw";

    play("tone.flac");
    meter.tick();
    const auto& levels = meter.levels();
    // The 440 Hz tone lands in the 500 Hz band.
    EXPECT_EQ(std::max_element(levels.begin(), levels.end()) - levels.begin(), 4);
    EXPECT_GT(levels[4], 0.5f);

    player.pause();
    // Eight ticks must be enough to bring the loudest column down to exactly zero.
    for (int i = 0; i < 8; ++i)
        meter.tick();
    EXPECT_EQ(meter.levels(), std::vector<float>(10, 0.0f));
    // The count is taken once the columns are dark; one more tick must not announce a change, or a
    // paused meter would go on redrawing.
    const int settled = changes;
    meter.tick();
    EXPECT_EQ(changes, settled);
}

TEST(SpectrumMeterTest, LevelsLightCellsFromTheBottom)
{
    // The level times 12 cells, rounded to the nearest: 0.04 gives 0.48 and lights none, 0.5 / 12
    // is exactly half a cell and lights one, and 0.95 gives 11.4, so 11.
    const std::vector<std::pair<float, int>> cases = {{0.0f, 0}, {0.04f, 0}, {0.05f, 1}, {0.5f / 12, 1}, {0.8f, 10}, {0.95f, 11}, {1.0f, 12}};
    for (const auto& [level, lit] : cases)
        EXPECT_EQ(SpectrumMeter::litCells(level), lit) << level;
}

}
