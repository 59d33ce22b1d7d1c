#pragma once

class QThreadPool;

namespace folvia::platform {

// Gives the system back what the allocator holds free, the free tops of the heaps the pool's
// threads allocate from included. glibc's malloc_trim gives back the main heap's top and the
// whole free pages inside every heap, but the free top of a thread's heap, where a burst of
// large answers leaves most of what it took, stays resident until a free on that heap finds
// it above the trim threshold; that threshold has by then grown to twice the largest block
// freed, so it never does. This lowers the threshold, frees a block on each of the pool's
// threads and on the calling thread, and sets the threshold back to where glibc had it, so the
// next burst is served as fast as the last. From then on the thresholds stay where they are.
//
// For a program that rests: it runs one task on every thread the pool may have and waits for
// them (a second at most), so call it when the pool is idle.
void releaseFreeMemory(QThreadPool& pool);

}
