#pragma once

// Entry functions of the fuzz targets. libFuzzer calls them through LLVMFuzzerTestOneInput;
// the test suite replays the committed corpus through the same functions.
// Each aborts on a broken invariant; crashes and hangs are the sanitizers' to find.

#include <cstddef>
#include <cstdint>

namespace folvia::fuzz {

// ID3v2.3/2.4 items and ID3v2.2 frames of a tag, plus the genre lookups of its texts.
int id3v2(const std::uint8_t* data, std::size_t size);
// A FLAC file's comment block and picture walk, and the block body parsers on the raw bytes.
int flacMetadata(const std::uint8_t* data, std::size_t size);
// MP4 atoms: the atom walker, the metadata items and the copy-protection check.
int mp4Atoms(const std::uint8_t* data, std::size_t size);
// The audio payload ranges of a file and its sniffed type.
int payloadRanges(const std::uint8_t* data, std::size_t size);

}
