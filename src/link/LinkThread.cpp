#include "link/LinkThread.h"

#include <pthread.h>
#include <signal.h>

#include <mutex>
#include <utility>
#include <vector>

namespace folvia {

namespace {

struct LetGo {
    std::mutex mutex;
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
};

// Never destroyed: a thread still running at exit is then neither joined nor terminated.
LetGo& letGoList()
{
    static auto* list = new LetGo;
    return *list;
}

}

LinkThread::LinkThread(std::function<void()> body) : ended_(std::make_shared<std::atomic<bool>>(false))
{
    thread_ = std::thread([body = std::move(body), ended = ended_] {
        ::pthread_setname_np(::pthread_self(), threadName);
        // OpenSSL writes to its socket with write(), so a TLS record sent to a phone that has
        // just gone would raise SIGPIPE and end whatever program holds the link. Blocked here,
        // the write fails with EPIPE instead; the signal stays pending on this thread alone and
        // goes with it.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        body();
        *ended = true;
    });
}

LinkThread::~LinkThread() { letGo(); }

LinkThread::LinkThread(LinkThread&& other) noexcept
    : thread_(std::move(other.thread_)), ended_(std::move(other.ended_))
{
}

LinkThread& LinkThread::operator=(LinkThread&& other) noexcept
{
    if (this != &other) {
        letGo();
        thread_ = std::move(other.thread_);
        ended_ = std::move(other.ended_);
    }
    return *this;
}

void LinkThread::letGo()
{
    if (!thread_.joinable())
        return;
    std::vector<std::thread> finished;
    {
        auto& list = letGoList();
        std::lock_guard lock(list.mutex);
        list.threads.emplace_back(std::move(thread_), std::move(ended_));
        for (auto it = list.threads.begin(); it != list.threads.end();) {
            if (*it->second) {
                finished.push_back(std::move(it->first));
                it = list.threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    // An ended body has only its return left: the join is immediate.
    for (auto& thread : finished)
        thread.join();
}

void LinkThread::joinLetGo()
{
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
    {
        auto& list = letGoList();
        std::lock_guard lock(list.mutex);
        threads.swap(list.threads);
    }
    for (auto& [thread, ended] : threads)
        thread.join();
}

}
