#pragma once

#include <cstddef>
#include <functional>

namespace folvia::platform {

// Runs `drain` on up to `threads` threads at once, the calling one among them, and returns once
// every run of it has returned. Each run takes work until none is left, so the caller alone
// would finish it: a helper that starts only after the caller's run has returned does nothing.
// The helper threads are kept from one call to the next, since a batch's short steps would
// otherwise spend more on starting and ending threads than some of them take; a process forked
// from the one they belong to has none, and its caller runs `drain` alone. `drain` must not
// throw.
void onThreads(std::size_t threads, const std::function<void()>& drain);

}
