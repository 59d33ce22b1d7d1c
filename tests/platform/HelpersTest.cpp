#include "platform/Helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace folvia;

namespace {

// Takes the items 0..count-1 one at a time until none is left, counting each item's takers.
struct Items {
    explicit Items(size_t count) : taken(count) {}
    void drain()
    {
        for (size_t i = next++; i < taken.size(); i = next++)
            ++taken[i];
    }
    bool eachTakenOnce() const
    {
        for (const auto& count : taken)
            if (count != 1)
                return false;
        return true;
    }
    std::atomic<size_t> next = 0;
    std::vector<std::atomic<int>> taken;
};

}

// The helpers really run beside the caller: four runs meet at a barrier only four threads can
// pass together; a run on the caller alone would wait there for ever.
TEST(Helpers, RunsTheDrainOnAsManyThreadsAtOnce)
{
    for (int call = 0; call < 3; ++call) {
        std::barrier meeting(4);
        std::atomic<int> runs = 0;
        platform::onThreads(4, [&] {
            ++runs;
            meeting.arrive_and_wait();
        });
        EXPECT_EQ(runs, 4);
    }
}

// Each item is taken once, by callers on several threads at once that share the helpers.
TEST(Helpers, CallsAtOnceEachFinishTheirOwnWork)
{
    std::vector<std::unique_ptr<Items>> lists;
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        lists.push_back(std::make_unique<Items>(20000));
    for (auto& items : lists)
        callers.emplace_back([&items] { platform::onThreads(8, [&] { items->drain(); }); });
    for (std::thread& caller : callers)
        caller.join();
    for (const auto& items : lists)
        EXPECT_TRUE(items->eachTakenOnce());
}

// A process forked from one whose helpers have run has none of them: the caller does the work
// alone and returns.
TEST(Helpers, AForkedProcessFinishesWithoutTheHelpers)
{
    Items before(100);
    platform::onThreads(8, [&] { before.drain(); });
    ASSERT_TRUE(before.eachTakenOnce());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Items items(1000);
        platform::onThreads(8, [&] { items.drain(); });
        _exit(items.eachTakenOnce() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
