#pragma once

// Entry functions of the fuzz targets of the tag writers' own reading of existing files: the
// tags, blocks and atoms they parse before they write. Like FuzzTargets.h, each aborts on a
// broken invariant; the test suite replays their committed corpus.

#include <cstddef>
#include <cstdint>

namespace folvia::fuzz {

// ID3v2.2/2.3/2.4 frame lists, and a whole tag write into the input as an MP3.
int id3Writer(const std::uint8_t* data, std::size_t size);
// Vorbis comment bodies, and a whole tag write into the input as a FLAC file.
int flacWriter(const std::uint8_t* data, std::size_t size);
// An MP4 index ("moov" atom): its metadata items, and its edit.
int mp4Index(const std::uint8_t* data, std::size_t size);
// Fast start and a whole tag write into the input as an M4A.
int fastStart(const std::uint8_t* data, std::size_t size);

}
