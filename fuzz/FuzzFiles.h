#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace folvia::fuzz {

// The input as a file on disk named "input.<ext>", in a folder of this process's own (in
// /dev/shm where there is one) that is removed at exit.
std::filesystem::path asFile(const std::uint8_t* data, std::size_t size, const char* ext);

// Stops the run with a message when an invariant is broken.
void require(bool condition, const char* what);

}
