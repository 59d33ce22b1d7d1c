#pragma once

#include <filesystem>

namespace folvia::platform {

// The folders the app keeps its data in. Services take folders as parameters;
// only the app's start-up asks for these.
namespace Paths {

// "~/.local/share/Folvia" (the XDG data home): the library database, backups,
// artwork and remembered playback state.
std::filesystem::path supportFolder();

// "~/Music/Folvia" (the XDG music folder): the app's own copies of the songs.
std::filesystem::path musicFolder();

// "~/.cache/Folvia" (the XDG cache home).
std::filesystem::path cachesFolder();

}

}
