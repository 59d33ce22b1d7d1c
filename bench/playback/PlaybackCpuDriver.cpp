// Plays one song through the player into a null output at real-time pace and reports the CPU
// time the process spent, as a share of one core. Run it under `perf stat` or `/usr/bin/time`
// for a second opinion:
//
//   playback_cpu_driver <song file> [seconds=60] [output rate=48000]
//
// The output is pumped in blocks of 1,024 frames, each when its time has come, as a sound
// card's pull would; nothing draws, so this is the cost of playback alone (decoding,
// resampling, mixing, the level tap and the player's clock).

#include "playback/Player.h"

#include <QCoreApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <song file> [seconds=60] [output rate=48000]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path song = argv[1];
    const double seconds = argc > 2 ? std::stod(argv[2]) : 60;
    const double rate = argc > 3 ? std::stod(argv[3]) : 48000;
    constexpr int64_t block = 1024;

    auto output = std::make_unique<folvia::platform::NullAudioOutput>(rate);
    folvia::platform::NullAudioOutput* out = output.get();
    folvia::Player player([](const folvia::Track& t) { return std::filesystem::path(t.storePath); },
                          std::move(output));
    folvia::Track track;
    track.id = 1;
    track.storePath = song.string();
    track.duration = seconds;
    player.cycleRepeatMode();  // all: a short song plays on for the whole measurement
    player.play({track}, 0);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const double cpuStart = cpuSeconds();
    int64_t pumped = 0;
    while (true) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed >= seconds)
            break;
        QCoreApplication::processEvents();
        // Pump every block whose time has come, then sleep until the next one is due.
        while (double(pumped) / rate <= elapsed) {
            out->pump(block);
            out->clearRecorded();
            pumped += block;
        }
        const double due = double(pumped) / rate;
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due)));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;
    std::printf("played %.1f s (%s, playing: %s); CPU %.3f s = %.2f%% of one core\n", wall, song.filename().c_str(),
                player.isPlaying() ? "yes" : "no", cpu, 100 * cpu / wall);
    return player.isPlaying() ? 0 : 1;
}
