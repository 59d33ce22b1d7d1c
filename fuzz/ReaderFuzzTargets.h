#pragma once

// Entry functions of the fuzz targets for the import sources' readers: playlists, the Music
// app's library file and a phone's report. libFuzzer calls them through LLVMFuzzerTestOneInput;
// the test suite replays the committed corpus through the same functions. Each aborts on a
// broken invariant; crashes and hangs are the sanitizers' to find.

#include <cstddef>
#include <cstdint>

namespace folvia::fuzz {

// An extended M3U text: the sniffing and the parse.
int m3u(const std::uint8_t* data, std::size_t size);
// A playlist file as dropped (.m3u8 and .txt) and as a phone backup in the iCloud folder.
int playlistFile(const std::uint8_t* data, std::size_t size);
// The Music app's "Library.xml" property list, read and listed.
int musicAppLibrary(const std::uint8_t* data, std::size_t size);
// A phone's report as the link and the library store it (JSON).
int phoneReport(const std::uint8_t* data, std::size_t size);

}
