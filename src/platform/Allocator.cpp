#include "platform/Allocator.h"

#include <malloc.h>

namespace folvia::platform {

void giveLargeBlocksBack()
{
    // Setting the size also keeps the library from moving it, and the trim threshold with it.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}
