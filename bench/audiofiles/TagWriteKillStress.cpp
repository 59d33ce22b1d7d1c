// Kills tag writes at random moments and counts the songs left neither old nor new.
//   audiofiles_kill_stress [kills per format (default 1000)] [--ffprobe]
// Each kill's song is checked by digest against the two tag sets, read by our reader, and with
// --ffprobe also by ffprobe. Each writer is a fork of this process; the songs live in the
// temporary folder ($TMPDIR), on a disk where flushing costs what it costs.

#include "TagWriteKills.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    int kills = 1000;
    bool ffprobe = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--ffprobe")
            ffprobe = true;
        else
            kills = std::atoi(argv[i]);
    }
    std::string pattern = (fs::temp_directory_path() / "folvia-kills-XXXXXX").string();
    fs::path folder = ::mkdtemp(pattern.data());
    int torn = 0;
    for (const char* ext : {"mp3", "flac", "m4a"}) {
        folvia::stress::KillSetup setup;
        setup.folder = folder / ext;
        setup.extension = ext;
        setup.kills = kills;
        setup.seed = 2026;
        setup.ffprobeEach = ffprobe;
        auto start = std::chrono::steady_clock::now();
        auto r = folvia::stress::runKills(setup);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-4s kills %d: old %d, new %d, torn %d; inside an in-place write %d, rolled back %d (%.0f s)\n",
                    ext, r.kills, r.old, r.fresh, r.torn, r.interrupted, r.rolledBack, seconds);
        for (const auto& fault : r.faults)
            std::printf("  %s\n", fault.c_str());
        torn += r.torn;
    }
    fs::remove_all(folder);
    return torn == 0 ? 0 : 1;
}
