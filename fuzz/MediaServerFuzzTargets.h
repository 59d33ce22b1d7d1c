#pragma once

// Entry functions of the fuzz targets for what players send the media server: HTTP requests
// with their ranges and SOAP bodies, and the content directory's search and sort criteria and
// object IDs. libFuzzer calls them through
// LLVMFuzzerTestOneInput; the test suite replays the committed corpus through the same functions.

#include <cstddef>
#include <cstdint>

namespace folvia::fuzz {

// A SearchCriteria text parsed and, when it reads, evaluated against a song and a container; the
// same text read as a SortCriteria list, as an object ID and as an art path.
int searchCriteria(const std::uint8_t* data, std::size_t size);

// A connection's byte stream read request by request as the HTTP server frames it; each request's
// Range header applied to files of several sizes, and its body read as a SOAP call whose
// arguments, written back into a SOAP answer, must give well-formed XML.
int httpRequests(const std::uint8_t* data, std::size_t size);

}
