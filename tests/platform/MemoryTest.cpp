#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <memory>
#include <vector>

#include <malloc.h>
#include <unistd.h>

using namespace folvia;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

constexpr std::size_t mebibyte = 1 << 20;
constexpr int threads = 4;

std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

// Runs `work` once on each of the pool's threads, all of them at once.
template <typename Work>
void onEachThread(QThreadPool& pool, Work work)
{
    std::latch together(threads);
    for (int i = 0; i < threads; ++i) {
        pool.start([&] {
            work();
            together.arrive_and_wait();
        });
    }
    pool.waitForDone();
}

}

// A burst of large answers on a server's pool leaves each thread's heap holding what it freed;
// at rest all of it goes back to the system, and the next burst still gets its blocks from the
// heaps rather than mapping each one afresh.
TEST(Memory, ReleasingGivesBackWhatThePoolsThreadsFreed)
{
    if (sanitized)
        GTEST_SKIP() << "the sanitizer's allocator stands in for the one the program runs with";
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    pool.setExpiryTimeout(-1);
    // A mapped block freed raises the allocator's thresholds, as a burst's first large answer does.
    onEachThread(pool, [] {
        void* volatile block = std::malloc(24 * mebibyte);
        std::free(block);
    });
    const std::size_t before = residentBytes();
    const auto burst = [] {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 16; ++i) {
            blocks.emplace_back(new char[mebibyte]);
            std::memset(blocks.back().get(), 1, mebibyte);
        }
    };
    onEachThread(pool, burst);
    ASSERT_GT(residentBytes(), before + threads * 8 * mebibyte) << "the threads' heaps kept nothing of the burst";

    platform::releaseFreeMemory(pool);
    EXPECT_LT(residentBytes(), before + 8 * mebibyte);

    // Once released, a burst of the same blocks is again held in the heaps for the next, and
    // blocks are mapped on their own from the same size as before.
    onEachThread(pool, burst);
    EXPECT_GT(residentBytes(), before + threads * 8 * mebibyte);
    for (const auto& [size, mapped] : {std::pair{20 * mebibyte, false}, std::pair{28 * mebibyte, true}}) {
        const std::size_t mappedBefore = ::mallinfo2().hblkhd;
        void* volatile block = std::malloc(size);
        EXPECT_EQ(::mallinfo2().hblkhd > mappedBefore, mapped) << size / mebibyte << " MiB";
        std::free(block);
    }
}
