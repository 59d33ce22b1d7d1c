#pragma once

#include "import/ImportPlan.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace folvia {

// The import progress channel: preparing(title), running(title, progress) or idle.
class ImportState {
public:
    struct Preparing {
        QString title;
        bool operator==(const Preparing&) const = default;
    };
    struct Running {
        QString title;
        ImportProgress progress;
        bool operator==(const Running&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };

    ImportState() : state_(Idle{}) {}
    static ImportState preparing(QString title) { return ImportState(Preparing{std::move(title)}); }
    static ImportState running(QString title, ImportProgress progress)
    {
        return ImportState(Running{std::move(title), std::move(progress)});
    }
    static ImportState idle() { return ImportState(); }

    bool isIdle() const { return std::holds_alternative<Idle>(state_); }
    const Preparing* asPreparing() const { return std::get_if<Preparing>(&state_); }
    const Running* asRunning() const { return std::get_if<Running>(&state_); }

    bool operator==(const ImportState&) const = default;

private:
    template <typename T>
    explicit ImportState(T state) : state_(std::move(state))
    {
    }
    std::variant<Preparing, Running, Idle> state_;
};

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

using ProgressRelay = LatestRelay<ImportProgress>;

// Detaches the relay it holds when replaced or destroyed (the model holds the running one).
class RelayHolder {
public:
    RelayHolder() = default;
    RelayHolder(const RelayHolder&) = delete;
    RelayHolder& operator=(const RelayHolder&) = delete;
    ~RelayHolder() { reset(); }

    void reset(std::shared_ptr<ProgressRelay> relay = nullptr)
    {
        if (relay_)
            relay_->detach();
        relay_ = std::move(relay);
    }

private:
    std::shared_ptr<ProgressRelay> relay_;
};

}
