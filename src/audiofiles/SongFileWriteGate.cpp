/*
 * Admits one job at a time, with the task name serving both as the busy mark and as busyWith's
 * answer; the Hold a job receives clears it and wakes a waiter.
 */
#include "audiofiles/SongFileWriteGate.h"

namespace folvia {

SongFileWriteGate::Hold& SongFileWriteGate::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        // The gate held so far is freed first, otherwise nobody would ever leave it.
        leave();
        gate_ = std::exchange(other.gate_, nullptr);
    }
    return *this;
}

void SongFileWriteGate::Hold::leave()
{
    if (gate_)
        std::exchange(gate_, nullptr)->leave();
}

SongFileWriteGate::Hold SongFileWriteGate::enter(std::string task)
{
    std::unique_lock guard(lock_);
    // Rechecks after each wakeup, since tryEnter may have slipped in first.
    freed_.wait(guard, [this] { return !inside_; });
    inside_ = std::move(task);
    return Hold(this);
}

std::optional<SongFileWriteGate::Hold> SongFileWriteGate::tryEnter(std::string task)
{
    std::lock_guard guard(lock_);
    if (inside_)
        return std::nullopt;
    inside_ = std::move(task);
    return Hold(this);
}

std::optional<std::string> SongFileWriteGate::busyWith() const
{
    std::lock_guard guard(lock_);
    return inside_;
}

void SongFileWriteGate::leave()
{
    {
        std::lock_guard guard(lock_);
        inside_.reset();
    }
    freed_.notify_one();
}

}
