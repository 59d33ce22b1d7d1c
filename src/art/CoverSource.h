#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>

namespace folvia {

// Where the covers on screen come from: the music folder (a song file's own picture), the
// Artwork folder (albums' saved pictures), and the art version, which moves whenever a picture
// changes so that every cover on screen loads again. An empty source has no pictures.
struct CoverSource {
    std::filesystem::path music;
    std::filesystem::path albumArt;
    // The art version now.
    std::function<int64_t()> version;
    // Calls `changed` on the thread of `context` each time the art version moves, for as long
    // as `context` lives.
    std::function<void(QObject* context, std::function<void()> changed)> watch;

    bool empty() const { return !version; }
};

}
