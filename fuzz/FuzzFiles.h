#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace folvia::fuzz {

// A folder of this process's own (in /dev/shm where there is one), removed at exit.
const std::filesystem::path& scratchFolder();

// `bytes` as the file `name` (a relative path; its folders are made) in the scratch folder.
std::filesystem::path asNamedFile(std::string_view bytes, const std::filesystem::path& name);

// The input as a file on disk named "input.<ext>" in the scratch folder.
std::filesystem::path asFile(const std::uint8_t* data, std::size_t size, const char* ext);

// Stops the run with a message when an invariant is broken.
void require(bool condition, const char* what);

}
