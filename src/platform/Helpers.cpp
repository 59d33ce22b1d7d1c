#include "platform/Helpers.h"

#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace folvia::platform {

namespace {

// Enough for two callers' helpers at once.
constexpr int helperCount = 14;

struct Helpers {
    QThreadPool* pool;
    pid_t process;  // the process whose threads they are
};

const Helpers& helpers()
{
    // Never destroyed: a pool ended at exit would wait for helpers that other threads still use.
    static const Helpers made = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(helperCount);
        return Helpers{pool, ::getpid()};
    }();
    return made;
}

// One call's helpers. A helper may start after its call has returned (a busy pool), so the
// call never waits for helpers that haven't started, and one that starts late leaves `drain`,
// gone by then, alone.
struct Call {
    std::mutex lock;
    std::condition_variable ended;
    const std::function<void()>* drain = nullptr;  // none once the caller's own run is over
    int running = 0;
};

}

void onThreads(std::size_t threads, const std::function<void()>& drain)
{
    // A process forked from one whose helpers have run has none of their threads, and may hold
    // their pool's lock as one of them held it at the fork: its caller does the work alone.
    const Helpers& helping = helpers();
    if (::getpid() != helping.process) {
        drain();
        return;
    }
    auto call = std::make_shared<Call>();
    call->drain = &drain;
    for (std::size_t i = 1; i < threads; ++i) {
        helping.pool->start([call] {
            const std::function<void()>* work = nullptr;
            {
                std::lock_guard guard(call->lock);
                if (!call->drain)
                    return;
                work = call->drain;
                ++call->running;
            }
            (*work)();
            std::lock_guard guard(call->lock);
            --call->running;
            call->ended.notify_all();
        });
    }
    drain();
    std::unique_lock guard(call->lock);
    call->drain = nullptr;
    call->ended.wait(guard, [&] { return call->running == 0; });
}

}
