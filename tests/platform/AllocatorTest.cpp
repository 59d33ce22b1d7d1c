#include "platform/Allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace folvia;

namespace {

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

void touchAndFree(size_t bytes)
{
    auto* block = static_cast<char*>(std::malloc(bytes));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, bytes);
    // Read back, so that the compiler can't drop the block.
    volatile char last = block[bytes - 1];
    (void)last;
    std::free(block);
}

}

// A large block freed first is what makes the C library keep the later ones: after it, an
// 8 MiB block, made and freed, would stay in memory.
TEST(Allocator, LargeBlocksGoBackToTheSystemOnceFreedWhateverWasFreedBefore)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer replaces the C library's allocator";
#endif
    platform::giveLargeBlocksBack();
    touchAndFree(16 << 20);
    const long before = residentKiB();
    touchAndFree(8 << 20);
    EXPECT_LT(residentKiB() - before, 2048);
}
