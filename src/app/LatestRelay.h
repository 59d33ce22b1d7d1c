#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace folvia {

// Hands a worker's progress reports from its thread to the GUI thread. Only the newest report
// waits to be applied, so a fast worker never floods the event loop; the worker never waits for
// the GUI. After detach() (on the GUI thread) nothing more is applied, so a report still
// travelling can't reach a finished job or a destroyed model.
template <typename Progress>
class LatestRelay : public std::enable_shared_from_this<LatestRelay<Progress>> {
public:
    using Apply = std::function<void(const Progress&)>;

    LatestRelay(QObject* target, Apply apply) : target_(target), apply_(std::move(apply)) {}

    // Any thread.
    void post(const Progress& progress)
    {
        std::lock_guard guard(mutex_);
        if (!target_)
            return;
        const bool waiting = latest_.has_value();
        latest_ = progress;
        if (waiting)
            return;
        // Posting under the lock: detach() can't let the target go while the call is queued.
        QMetaObject::invokeMethod(
            target_, [self = this->shared_from_this()] { self->deliver(); }, Qt::QueuedConnection);
    }

    // GUI thread.
    void detach()
    {
        std::lock_guard guard(mutex_);
        target_ = nullptr;
        latest_.reset();
    }

private:
    void deliver()
    {
        std::optional<Progress> progress;
        {
            std::lock_guard guard(mutex_);
            if (!target_)
                return;
            progress.swap(latest_);
        }
        if (progress)
            apply_(*progress);
    }

    std::mutex mutex_;
    QObject* target_;
    Apply apply_;
    std::optional<Progress> latest_;
};

}
