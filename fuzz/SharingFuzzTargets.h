#pragma once

// Entry functions of the fuzz targets for what Sonos players answer. libFuzzer calls them through
// LLVMFuzzerTestOneInput; the test suite replays the committed corpus through the same functions.

#include <cstddef>
#include <cstdint>

namespace folvia::fuzz {

// The input's first byte picks a cap and a piece size; the rest is a connection's bytes, read as
// the player client frames an answer, in pieces and at once (both must read alike, and a body
// never passes its cap); a body read whole is then read as a SOAP answer, its Result as
// DIDL-Lite, and as a device description.
int sonosAnswers(const std::uint8_t* data, std::size_t size);

}
