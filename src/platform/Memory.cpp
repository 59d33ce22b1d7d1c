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
// the largest mapped block freed, up to half a thread heap; it keeps a heap's free top below
// twice that. Setting the trim threshold by hand stops the raising for good, so it is set back
// to twice the mapping threshold the raising had reached.
constexpr std::size_t largestMappingThreshold = 32 << 20;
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

// The mapping threshold, which glibc does not tell: a block at or above it is mapped on its own
// (counted in hblkhd), one below comes from a heap. Asked only once the thresholds no longer
// move, or the mapped blocks freed here would raise it.
std::size_t mappingThreshold()
{
    std::size_t below = 0;
    std::size_t mapped = largestMappingThreshold;
    while (mapped - below > 4096) {
        const std::size_t size = below + (mapped - below) / 2;
        const std::size_t before = ::mallinfo2().hblkhd;
        void* volatile block = std::malloc(size);
        const bool isMapped = ::mallinfo2().hblkhd > before;
        std::free(block);
        (isMapped ? mapped : below) = size;
    }
    return mapped;
}

// One task on each of the pool's threads at once: each waits for the others before freeing, so
// that no thread runs two of them, and for at most a second, so that a busy pool delays nobody.
struct Meeting {
    QSemaphore arrived;
    QSemaphore go;
    QSemaphore left;
};

constexpr int meetingMs = 1000;
#endif

}

void releaseFreeMemory(QThreadPool& pool)
{
#if defined(__GLIBC__)
    ::mallopt(M_TRIM_THRESHOLD, restingTrimThreshold);
    const std::size_t mapping = mappingThreshold();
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
    ::mallopt(M_TRIM_THRESHOLD, int(2 * mapping));
#else
    (void)pool;
#endif
}

}
