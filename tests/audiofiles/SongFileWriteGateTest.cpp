/*
 * Exercises a gate that lets one named writer in at a time. Entering gives back a hold, busyWith
 * reports that writer's name while the hold lives, and the end of the hold frees the gate.
 * tryEnter refuses at once when the gate is taken, while enter waits its turn. Holds can be moved,
 * so the tests also follow which object keeps the place afterwards.
 */
#include "audiofiles/SongFileWriteGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace folvia {
namespace {

TEST(SongFileWriteGateTest, ASecondWriterIsRefusedWhileOneIsInsideAndNamesIt)
{
    SongFileWriteGate gate;
    EXPECT_EQ(gate.busyWith(), std::nullopt);
    {
        auto hold = gate.tryEnter("a tag write");
        ASSERT_TRUE(hold);
        EXPECT_EQ(gate.busyWith(), "a tag write");
        EXPECT_FALSE(gate.tryEnter("an art write"));
        EXPECT_EQ(gate.busyWith(), "a tag write");
    }
    EXPECT_EQ(gate.busyWith(), std::nullopt);
    EXPECT_TRUE(gate.tryEnter("an art write"));
}

TEST(SongFileWriteGateTest, AMovedHoldLeavesOnceAndAnOverwrittenHoldLeavesAtOnce)
{
    SongFileWriteGate first;
    SongFileWriteGate second;
    auto a = first.enter("a cleanup");
    {
        SongFileWriteGate::Hold moved(std::move(a));
        EXPECT_EQ(first.busyWith(), "a cleanup");
    }
    EXPECT_EQ(first.busyWith(), std::nullopt);  // the moved-from hold doesn't leave again below

    auto b = first.enter("a tag write");
    auto c = second.enter("a repair");
    // The assignment gives up b's place in first at once, not when b goes out of scope, and hands
    // c's place in second to b.
    b = std::move(c);
    EXPECT_EQ(first.busyWith(), std::nullopt);
    EXPECT_EQ(second.busyWith(), "a repair");
}

TEST(SongFileWriteGateTest, AWaitingWriterEntersOnlyAfterTheOneInsideLeaves)
{
    SongFileWriteGate gate;
    std::mutex logLock;
    std::vector<std::string> log;
    auto note = [&](std::string line) {
        std::lock_guard guard(logLock);
        log.push_back(std::move(line));
    };

    std::optional<SongFileWriteGate::Hold> hold = gate.enter("a tag write");
    std::atomic<bool> waiting = false;
    std::thread second([&] {
        waiting = true;
        auto inside = gate.enter("an art write");
        note("art write in");
    });
    while (!waiting)
        std::this_thread::yield();
    // Gives the second writer every chance to get in early if the gate let it.
    for (int i = 0; i < 10000; ++i)
        std::this_thread::yield();
    // Logged before the hold is released, because afterwards the second writer could log first and
    // the order would prove nothing.
    note("tag write out");
    hold.reset();
    second.join();

    EXPECT_EQ(log, (std::vector<std::string>{"tag write out", "art write in"}));
    EXPECT_EQ(gate.busyWith(), std::nullopt);
}

}
}
