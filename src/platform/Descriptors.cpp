/*
 * Reads and raises the soft limit on open descriptors, which a process may lift by itself up to
 * the hard limit.
 */
#include "platform/Descriptors.h"

#include <limits>

#include <sys/resource.h>

namespace folvia::platform {

void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::size_t descriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    // No limit, or one too large for size_t, becomes the largest size_t.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > std::numeric_limits<std::size_t>::max())
        return std::numeric_limits<std::size_t>::max();
    return std::size_t(limit.rlim_cur);
}

}
