#pragma once

// Tag writes killed at random moments, as a crash or a forced quit meets them.
//
// A song is written in turn with two tag sets of the same size ("A" and "B": a title, an
// artist and a picture each), so every write after the first goes in place where the format
// allows. Each run forks a child process that writes the other set, kills it (SIGKILL) after a random delay
// within the length of a write, then recovers the song as the app does (alternately the
// leftover sweep and the writer's own check on opening) and checks that the song is exactly A
// or exactly B, and that our reader (and optionally ffprobe) reads it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace folvia::stress {

struct KillSetup {
    std::filesystem::path folder;  // a fresh folder for the song and its pictures
    std::string extension;         // "mp3", "flac" or "m4a"
    int kills = 200;
    std::uint32_t seed = 1;
    bool ffprobeEach = false;  // run ffprobe on the song after every kill
    std::size_t pictureBytes = 200 * 1024;
    // Every other pair of kills meets a child writing through a batch of one song
    // (TagWriteBatch) instead of TagWriter::write.
    bool alsoBatched = true;
};

struct KillReport {
    int kills = 0;
    int old = 0;                      // the song was as before the killed write
    int fresh = 0;                    // the song was as the killed write meant it
    int torn = 0;                     // neither: what the journal exists to prevent
    int interrupted = 0;              // the kill found a journal (it landed inside an in-place write)
    int rolledBack = 0;               // a journal was rolled back
    std::vector<std::string> faults;  // one line per torn or unreadable song
};

// Makes the song and the two tag sets, measures a write, then runs the kills.
KillReport runKills(const KillSetup& setup);

// The child's side: argv = { song, picture file, title (also the artist)[, "batch"] }. Says
// "go" on stdout just before the write starts, then writes, through a batch when told.
// Answers the process exit code.
int childWrite(int argc, char** argv);

}
