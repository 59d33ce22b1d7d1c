/*
 * Describes an import's progress as a value that is in exactly one of three states, and keeps hold
 * of the relay that brings a worker's reports to the GUI thread. States are made by the static
 * factories and read through the accessors.
 */
#pragma once

#include "app/LatestRelay.h"
#include "import/ImportPlan.h"

#include <QString>

#include <memory>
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

    // `Idle` has to be named here: a default-constructed variant would hold its first alternative,
    // `Preparing`.
    ImportState() : state_(Idle{}) {}
    static ImportState preparing(QString title) { return ImportState(Preparing{std::move(title)}); }
    static ImportState running(QString title, ImportProgress progress)
    {
        return ImportState(Running{std::move(title), std::move(progress)});
    }
    static ImportState idle() { return ImportState(); }

    bool isIdle() const { return std::holds_alternative<Idle>(state_); }
    // Null in any other state. The pointer reaches into this object, so it is good only until the
    // state is assigned or destroyed.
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

using ProgressRelay = LatestRelay<ImportProgress>;

// Detaches the relay it holds when replaced or destroyed (the model holds the running one).
class RelayHolder {
public:
    RelayHolder() = default;
    RelayHolder(const RelayHolder&) = delete;
    RelayHolder& operator=(const RelayHolder&) = delete;
    ~RelayHolder() { reset(); }

    // The old relay is detached, not just released, because a queued delivery holds its own shared
    // pointer and would still apply its report. Call this on the GUI thread, as `detach()`
    // demands, and never with the relay already held, which would be detached too.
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
