#include "platform/Memory.h"

#include <QSemaphore>
#include <QThreadPool>

#include <cstdlib>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace folvia::platform {

namespace {

#if defined(__GLIBC__)
// glibc serves blocks below its mapping threshold from its heaps, and raises that threshold to
// the largest mapped block freed, up to half a thread heap (32 MiB); it keeps a heap's free top
// below twice that. Setting either by hand stops the raising for good, so both are set back to
// where the raising ends, which a burst of large answers reaches at once.
constexpr int settledMappingThreshold = 32 << 20;
constexpr int settledTrimThreshold = 2 * settledMappingThreshold;
// While releasing: a free top larger than this goes back.
constexpr int restingTrimThreshold = 128 << 10;
// A block this large, freed, makes its heap compare its free top with the trim threshold.
constexpr std::size_t trimmingBlock = 64 << 10;

void freeOwnBlock()
{
    // volatile, so that the compiler keeps an allocation nothing reads.
    void* volatile block = std::malloc(trimmingBlock);
    std::free(block);
}
#endif

// One task on each of the pool's threads at once: each waits for the others before freeing, so
// that no thread runs two of them, and for at most a second, so that a busy pool delays nobody.
struct Meeting {
    QSemaphore arrived;
    QSemaphore go;
    QSemaphore left;
};

constexpr int meetingMs = 1000;

}

void releaseFreeMemory(QThreadPool& pool)
{
#if defined(__GLIBC__)
    ::mallopt(M_TRIM_THRESHOLD, restingTrimThreshold);
    const int threads = pool.maxThreadCount();
    auto meeting = std::make_shared<Meeting>();
    for (int i = 0; i < threads; ++i) {
        pool.start([meeting] {
            meeting->arrived.release();
            if (meeting->go.tryAcquire(1, meetingMs))
                freeOwnBlock();
            meeting->left.release();
        });
    }
    meeting->arrived.tryAcquire(threads, meetingMs);
    meeting->go.release(threads);
    meeting->left.tryAcquire(threads, meetingMs);
    freeOwnBlock();
    ::malloc_trim(0);
    ::mallopt(M_MMAP_THRESHOLD, settledMappingThreshold);
    ::mallopt(M_TRIM_THRESHOLD, settledTrimThreshold);
#else
    (void)pool;
#endif
}

}
