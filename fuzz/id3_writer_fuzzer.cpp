/*
 * Hands each libFuzzer input to id3Writer and returns its result.
 */
#include "WriterFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return folvia::fuzz::id3Writer(data, size);
}
