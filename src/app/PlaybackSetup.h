#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace folvia {

namespace platform {
class AudioOutput;
}

// How the player sounds and whether the desktop sees it; the app takes the defaults, tests
// give a null output and keep off the session bus.
struct PlaybackSetup {
    // Makes the player's sound output; the system's output when empty.
    std::function<std::unique_ptr<platform::AudioOutput>()> makeOutput;
    // Publishes the player as an MPRIS media player on the session bus, when there is one.
    bool publishOnSessionBus = true;
    // Where the published cover of the current song is written; the user's cache folder
    // when empty.
    std::filesystem::path coverFolder;
};

}
