#include "ReaderFuzzTargets.h"

#include "import/MusicAppLibrary.h"
#include "import/PlaylistFiles.h"
#include "playlists/M3U.h"
#include "store/PhoneReport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace folvia::fuzz {

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// A folder of this process's own for the inputs that must be files, removed at exit.
const std::filesystem::path& scratch()
{
    static const std::filesystem::path folder = [] {
        auto base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                        : std::filesystem::temp_directory_path();
        auto dir = base / ("folvia-fuzz-readers-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "playlists");
        static const std::filesystem::path removeAtExit = dir;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return dir;
    }();
    return folder;
}

std::filesystem::path write(std::string_view bytes, const std::filesystem::path& name)
{
    auto path = scratch() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

std::string_view textOf(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

}

int m3u(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = textOf(data, size);
    M3U::looksLikePlaylist(text);
    const M3U::Parsed parsed = M3U::parse(text, "Fallback");
    check(!parsed.name.empty(), "a playlist has a name");
    check(parsed.entries.size() <= size, "each entry takes a line of the text");
    return 0;
}

int playlistFile(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = textOf(data, size);
    for (const char* name : {"dropped.m3u8", "dropped.txt"}) {
        const auto file = write(text, name);
        if (PlaylistFiles::isPlaylist(file)) {
            if (auto read = PlaylistFiles::read(file))
                check(read->songs.size() <= read->playlist.entries.size(), "each song comes from an entry");
        }
    }
    write(text, "playlists/backup.txt");
    for (const auto& list : PlaylistFiles::phoneBackups(scratch()))
        check(list.entries.size() <= size, "each entry takes a line of the backup");
    return 0;
}

int musicAppLibrary(const std::uint8_t* data, std::size_t size)
{
    const auto file = write(textOf(data, size), "Library.xml");
    MusicAppLibrary::Library library;
    try {
        library = MusicAppLibrary::read(file);
    } catch (const MusicAppLibrary::Error&) {
        return 0;
    }
    for (const auto& playlist : library.playlists)
        for (size_t item : playlist.items)
            check(item < library.items.size(), "playlist items point at items");
    const MusicAppLibrary::Listing listing = MusicAppLibrary::list(library);
    check(listing.candidates.size() <= library.items.size(), "candidates come from items");
    return 0;
}

int phoneReport(const std::uint8_t* data, std::size_t size)
{
    const std::optional<PhoneReport> report = PhoneReport::fromJSON(std::string(textOf(data, size)));
    if (!report)
        return 0;
    // What the library stores of a report reads back as a report.
    const std::optional<PhoneReport> again = PhoneReport::fromJSON(report->toJSON());
    check(again.has_value(), "a stored report reads back");
    check(again->songs.size() == report->songs.size(), "a stored report keeps its songs");
    return 0;
}

}
