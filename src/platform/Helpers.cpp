#include "platform/Helpers.h"

#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace folvia::platform {

namespace {

// Enough for two callers' helpers at once.
constexpr int helperCount = 14;

QThreadPool& helpers()
{
    // Never destroyed: a pool ended at exit would wait for helpers that other threads still use.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(helperCount);
        return made;
    }();
    return *pool;
}

// One call's helpers. A helper may start after its call has returned (a busy pool, or a
// process forked from one whose helpers don't exist in it), so the call never waits for
// helpers that haven't started, and one that starts late leaves `drain`, gone by then, alone.
struct Call {
    std::mutex lock;
    std::condition_variable ended;
    const std::function<void()>* drain = nullptr;  // none once the caller's own run is over
    int running = 0;
};

}

void onThreads(std::size_t threads, const std::function<void()>& drain)
{
    auto call = std::make_shared<Call>();
    call->drain = &drain;
    for (std::size_t i = 1; i < threads; ++i) {
        helpers().start([call] {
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
