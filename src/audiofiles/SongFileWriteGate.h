#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace folvia {

// One writer at a time into the library's song files. Tag writes, album-art writes, the
// cleaner's moves and repairs each stay inside for as long as they change files, so two of
// them never rewrite one file at once and the digest and size recorded after a write belong
// to the version on disk.
//
// Jobs hold the gate for their whole run, not per file: a job's checks (free space, which
// files changed) stay true until it is done. Not reentrant: a job enters once, at its start.
class SongFileWriteGate {
public:
    // Being inside the gate; leaves it when destroyed.
    class Hold {
    public:
        Hold(Hold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { leave(); }

    private:
        friend class SongFileWriteGate;
        explicit Hold(SongFileWriteGate* gate) : gate_(gate) {}
        void leave();

        SongFileWriteGate* gate_;
    };

    SongFileWriteGate() = default;
    SongFileWriteGate(const SongFileWriteGate&) = delete;
    SongFileWriteGate& operator=(const SongFileWriteGate&) = delete;

    // Waits until no other job is inside, then enters as `task` ("a tag write"). Blocks: for
    // background threads only.
    Hold enter(std::string task);

    // Enters as `task` when nobody is inside; nothing otherwise (busyWith() names who is).
    std::optional<Hold> tryEnter(std::string task);

    // The task inside, or nothing when the gate is free.
    std::optional<std::string> busyWith() const;

private:
    void leave();

    mutable std::mutex lock_;
    std::condition_variable freed_;
    std::optional<std::string> inside_;
};

}
