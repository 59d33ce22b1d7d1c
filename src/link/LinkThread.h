#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace folvia {

// A thread of the link's (a connection's, or a song's reader or hasher), never detached. Its
// owner tells the body to end (halts the connection, abandons the song) before it lets go;
// letting go hands the thread to a list that joins it once it has ended: finished ones each
// time another is let go, all of them in joinLetGo(), which the link server calls as it ends.
// So no thread of the link outlives it, and a thread's stack is given back when it ends.
class LinkThread {
public:
    LinkThread() = default;
    explicit LinkThread(std::function<void()> body);
    ~LinkThread();
    LinkThread(LinkThread&& other) noexcept;
    LinkThread& operator=(LinkThread&& other) noexcept;
    LinkThread(const LinkThread&) = delete;
    LinkThread& operator=(const LinkThread&) = delete;

    // Waits for every thread let go so far. Their bodies must have been told to end.
    static void joinLetGo();

    // What the system calls every thread of the link.
    static constexpr char threadName[] = "folvia-link";

private:
    void letGo();

    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> ended_;
};

}
