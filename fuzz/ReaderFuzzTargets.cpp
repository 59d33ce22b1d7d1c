/*
 * Gives each input to the readers of playlists, libraries and phone reports, and checks what they
 * accept against bounds taken from the input or from the result itself. Input that a reader
 * refuses counts as a pass. m3u and phoneReport work in memory; the other two write the input to
 * the scratch folder first.
 */
#include "ReaderFuzzTargets.h"

#include "FuzzFiles.h"

#include "import/MusicAppLibrary.h"
#include "import/PlaylistFiles.h"
#include "playlists/M3U.h"
#include "store/PhoneReport.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace folvia::fuzz {

namespace {

// The view copies nothing, so it is valid only as long as the fuzzer's buffer is.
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
    require(!parsed.name.empty(), "a playlist has a name");
    // An entry needs at least one byte of text, which makes size an upper bound; an empty input
    // must give no entries.
    require(parsed.entries.size() <= size, "each entry takes a line of the text");
    return 0;
}

int playlistFile(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = textOf(data, size);
    for (const char* name : {"dropped.m3u8", "dropped.txt"}) {
        const auto file = asNamedFile(text, name);
        if (PlaylistFiles::isPlaylist(file)) {
            if (auto read = PlaylistFiles::read(file))
                require(read->songs.size() <= read->playlist.entries.size(), "each song comes from an entry");
        }
    }
    // phoneBackups takes a folder and finds the files itself, so the text is stored below the
    // scratch folder and not passed by path.
    asNamedFile(text, "playlists/backup.txt");
    for (const auto& list : PlaylistFiles::phoneBackups(scratchFolder()))
        require(list.entries.size() <= size, "each entry takes a line of the backup");
    return 0;
}

int musicAppLibrary(const std::uint8_t* data, std::size_t size)
{
    const auto file = asNamedFile(textOf(data, size), "Library.xml");
    MusicAppLibrary::Library library;
    try {
        library = MusicAppLibrary::read(file);
    } catch (const MusicAppLibrary::Error&) {
        // Only the reader's own error counts as a refusal; an exception of another type leaves the
        // target and stops the run.
        return 0;
    }
    // Items are indexes into library.items: with three items, 2 passes and 3 aborts. This is
    // checked before the library goes on to list.
    for (const auto& playlist : library.playlists)
        for (size_t item : playlist.items)
            require(item < library.items.size(), "playlist items point at items");
    const MusicAppLibrary::Listing listing = MusicAppLibrary::list(library);
    require(listing.candidates.size() <= library.items.size(), "candidates come from items");
    return 0;
}

int phoneReport(const std::uint8_t* data, std::size_t size)
{
    const std::optional<PhoneReport> report = PhoneReport::fromJSON(std::string(textOf(data, size)));
    if (!report)
        return 0;
    // What the library stores of a report reads back as a report.
    const std::optional<PhoneReport> again = PhoneReport::fromJSON(report->toJSON());
    require(again.has_value(), "a stored report reads back");
    require(again->songs.size() == report->songs.size(), "a stored report keeps its songs");
    return 0;
}

}
