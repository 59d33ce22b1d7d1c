/*
 * Measures two costs of playback: decoding a minute-long song with resampling, and running single
 * render callbacks of the audio engine. Both benchmarks take their song from fixture(), and an
 * empty path from it ends them as skipped with an error. The decoding one opens a new decoder in
 * each iteration, while the render one keeps a single engine running and stops the timer at
 * intervals so the decoder can get ahead of it.
 */
#include "platform/audio/AudioEngine.h"
#include "playback/AudioLevelMeter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace folvia::platform;
namespace fs = std::filesystem;

namespace {

constexpr double kSeconds = 60;

// A minute of two tones, made once per run with the ffmpeg tool.
fs::path fixture(const std::string& ext, const std::string& codec)
{
    fs::path dir = fs::temp_directory_path() / "folvia-playback-bench";
    fs::create_directories(dir);
    fs::path file = dir / ("tones." + ext);
    // The name holds just the extension, so a file left in the temp folder is taken as it is, even
    // after a change to the tones, the length or the codec options. Delete it to have it made
    // again.
    if (!fs::exists(file)) {
        std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                              "'aevalsrc=0.3*sin(2*PI*440*t)+0.2*sin(2*PI*3001*t):s=44100:d="
                              + std::to_string(int(kSeconds)) + ":c=stereo' " + codec + " '" + file.string() + "'";
        if (std::system(command.c_str()) != 0)
            return {};
    }
    return file;
}

// Decoding and resampling a whole song to 48 kHz stereo float; "realtime" is how many
// seconds of audio are made per second of work.
void decodeAndResample(benchmark::State& state, const std::string& ext, const std::string& codec, double rate)
{
    fs::path file = fixture(ext, codec);
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    // Two floats a frame: 8192 floats hold the 4096 stereo frames asked of each read.
    std::vector<float> block(8192);
    for (auto _ : state) {
        // Made inside the loop so that each iteration starts at the beginning of the song; opening
        // the file is therefore part of the time.
        AudioDecoder decoder(file, rate);
        int64_t total = 0;
        while (int64_t n = decoder.read(block.data(), 4096))
            total += n;
        benchmark::DoNotOptimize(total);
    }
    // A rate counter is divided by the measured time: 10 iterations of 60 s done in 0.5 s show as
    // 1200.
    state.counters["realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// One render callback: both nodes, one sounding, summed, tapped into the level meter and
// interleaved. The decoder refills the ring between timed stretches.
void renderBlock(benchmark::State& state)
{
    fs::path file = fixture("flac", "-c:a flac");
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the fixture");
        return;
    }
    const int64_t frames = state.range(0);
    double now = 0;
    // The output reads its time from now, which moves just when the loop below adds a block's
    // length, so the engine's clock follows the frames rendered and not the real time.
    auto output = std::make_unique<NullAudioOutput>(48000, [&now] { return now; });
    AudioEngine engine(std::move(output));
    PlayerNode& a = engine.attachPlayerNode();
    engine.attachPlayerNode();
    folvia::AudioLevelMeter::shared().install(engine.mixer());
    engine.start();
    AudioFile song(file);
    std::vector<float> out(size_t(frames) * 2);
    int64_t blocks = 0;
    auto restart = [&] {
        a.scheduleFile(song, nullptr);
        a.play(AudioTime{});
    };
    restart();
    for (auto _ : state) {
        // True for block 0 too, so the first timed render already has data waiting. With 1024
        // frames a block, each pause waits for 32,768 frames; if they don't come within 5 seconds,
        // or the node has stopped, the song is scheduled again and waited for once more.
        if (blocks % 32 == 0) {
            state.PauseTiming();
            if (!engine.waitForData(frames * 32, std::chrono::seconds(5)) || !a.isPlaying())
                restart();
            engine.waitForData(frames * 32, std::chrono::seconds(5));
            state.ResumeTiming();
        }
        engine.render(out.data(), frames, now);
        now += double(frames) / 48000;
        ++blocks;
    }
    state.counters["frames"] = double(frames);
    engine.stop();
}

}

BENCHMARK_CAPTURE(decodeAndResample, flac_to_48k, "flac", "-c:a flac", 48000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeAndResample, mp3_to_48k, "mp3", "-c:a libmp3lame -b:a 256k", 48000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeAndResample, aac_to_48k, "m4a", "-c:a aac -b:a 256k", 48000)->Unit(benchmark::kMillisecond);
// The fixture is made at 44,100 Hz, so this case asks for the file's own rate; set against
// flac_to_48k it shows what the rate conversion adds.
BENCHMARK_CAPTURE(decodeAndResample, flac_at_44k, "flac", "-c:a flac", 44100)->Unit(benchmark::kMillisecond);
BENCHMARK(renderBlock)->Arg(512)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
