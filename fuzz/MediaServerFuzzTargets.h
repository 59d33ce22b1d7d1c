#pragma once

// Entry functions of the fuzz targets for what players send the media server's content
// directory: search and sort criteria and object IDs. libFuzzer calls them through
// LLVMFuzzerTestOneInput; the test suite replays the committed corpus through the same functions.

#include <cstddef>
#include <cstdint>

namespace folvia::fuzz {

// A SearchCriteria text parsed and, when it reads, evaluated against a song and a container; the
// same text read as a SortCriteria list, as an object ID and as an art path.
int searchCriteria(const std::uint8_t* data, std::size_t size);

}
