/*
 * Measures how long the visualizer takes to draw one frame into an image, once with the frame
 * marked as playing and once as silent. A real Player runs on a null output whose clock is moved
 * by hand, and is pumped until the song is under way before any timing starts. Each iteration then
 * moves the sound and the animation on by a 60th of a second with the timer stopped, and times the
 * painting alone. Cursor, spark field and canvas live across iterations, so a frame builds on the
 * ones before it.
 */
#include "platform/audio/AudioEngine.h"
#include "playback/Player.h"
#include "playback/ScopeCursor.h"
#include "playback/SparkField.h"
#include "playback/ui/EmberCanvas.h"
#include "playback/ui/VisualizerView.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace folvia;

namespace {

// Ten seconds of music-like sound (two tones and a beat), made once with the ffmpeg tool.
fs::path fixture()
{
    fs::path dir = fs::temp_directory_path() / "folvia-playback-bench";
    fs::create_directories(dir);
    fs::path file = dir / "visualizer.flac";
    // An existing file is reused unseen; after a change to the sound below, delete it from the
    // temp folder.
    if (!fs::exists(file)) {
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
            "'aevalsrc=(0.4*sin(2*PI*110*t)+0.25*sin(2*PI*1320*t))*(0.6+0.4*sin(2*PI*2*t)):s=48000:d=10:c=stereo' '"
            + file.string() + "'";
        if (std::system(command.c_str()) != 0)
            return {};
    }
    return file;
}

// One frame of the visualizer at 1280 × 720 into an image, with the player's tap moving
// 800 samples (one 60th of a second) per frame. Frames per second is items_per_second.
void visualizerFrame(benchmark::State& state, bool playing)
{
    const fs::path file = fixture();
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    double now = 10;
    auto output = std::make_unique<platform::NullAudioOutput>(48000, [&now] { return now; });
    // Taken before the output is moved into the player, because the loops below still have to pump
    // it.
    platform::NullAudioOutput* out = output.get();
    Player player([dir = file.parent_path()](const Track& t) { return dir / t.storePath; }, std::move(output));
    Track song;
    song.id = 1;
    song.storePath = file.filename().string();
    song.duration = 10;
    player.play({song}, 0);
    // Starting needs the event loop, pumped sound and some real time for other threads, so each
    // round gives a little of all three. Half a second of song is about 30 rounds of 800 frames;
    // the limit of 2000 rounds keeps a player that never starts from hanging the benchmark.
    for (int i = 0; i < 2000 && !(player.isPlaying() && player.currentTime() > 0.5); ++i) {
        QCoreApplication::processEvents();
        out->pump(800);
        now += 800 / 48000.0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!player.isPlaying()) {
        state.SkipWithError("the player did not start");
        return;
    }

    QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
    EmberCanvas canvas;
    ScopeCursor cursor;
    SparkField field;
    EmberCanvas::Frame frame;
    // Just this flag tells the two benchmarks apart: the player goes on being pumped in the silent
    // one too.
    frame.playing = playing;
    frame.palettes = WaveColors{0.6, 0.38}.palettes({0.6, 1.1, 1.7});
    frame.scale = VisualizerView::scale(720);
    double t = 100;
    for (auto _ : state) {
        state.PauseTiming();
        out->pump(800);
        // The output's clock has to move by exactly what was pumped, 800 / 48000 s, or the
        // player's time and its sound drift apart.
        now += 800 / 48000.0;
        t += 1.0 / 60;
        frame.time = t;
        image.fill(Qt::black);
        state.ResumeTiming();
        // The painter is made and destroyed within the timed stretch, so its setup and its end
        // count towards the frame.
        QPainter painter(&image);
        canvas.draw(painter, image.size(), frame, cursor, field);
    }
    state.SetItemsProcessed(state.iterations());
    // The sparks alive after the last frame, as a hint of how much there was to draw.
    state.counters["sparks"] = double(field.sparks.size());
}

void BM_VisualizerFramePlaying(benchmark::State& state) { visualizerFrame(state, true); }
void BM_VisualizerFrameSilent(benchmark::State& state) { visualizerFrame(state, false); }

BENCHMARK(BM_VisualizerFramePlaying)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_VisualizerFrameSilent)->Unit(benchmark::kMillisecond)->MinTime(2);

}

int main(int argc, char** argv)
{
    // Has to be set before QGuiApplication is made, which picks its platform plugin then; with
    // offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
