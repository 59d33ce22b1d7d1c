/*
 * Puts fuzz inputs on disk for readers that take a path, and turns a failed check into an abort,
 * which a fuzzer reports as a crash. Files go into one folder per process, made on the first call,
 * so parallel processes don't overwrite each other's inputs.
 */
#include "FuzzFiles.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace folvia::fuzz {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

const std::filesystem::path& scratchFolder()
{
    static const std::filesystem::path folder = [] {
        auto base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                        : std::filesystem::temp_directory_path();
        auto dir = base / ("folvia-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // atexit takes a plain function pointer, so the lambda can't capture the path and reads
        // this static instead.
        static const std::filesystem::path removeAtExit = dir;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return dir;
    }();
    return folder;
}

std::filesystem::path asNamedFile(std::string_view bytes, const std::filesystem::path& name)
{
    auto path = scratchFolder() / name;
    std::filesystem::create_directories(path.parent_path());
    // Names such as input.mp3 are reused, so truncation drops the tail of a longer earlier input.
    // Leaving the function closes the stream, which flushes it before the caller opens the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

std::filesystem::path asFile(const std::uint8_t* data, std::size_t size, const char* ext)
{
    return asNamedFile({reinterpret_cast<const char*>(data), size}, std::string("input.") + ext);
}

}
