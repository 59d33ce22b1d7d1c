/*
 * Hands each libFuzzer input to sonosAnswers and returns its result.
 */
#include "SharingFuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return folvia::fuzz::sonosAnswers(data, size);
}
