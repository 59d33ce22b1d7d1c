#include "platform/Tasks.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QTest>

#include <memory>
#include <optional>

using namespace folvia;

// A result reaches `done` moved, so a result that can only be moved gets there whole.
TEST(Tasks, AFinishedFutureHandsItsResultOverMoved)
{
    QObject context;
    std::optional<int> got;
    tasks::run(
        &context, [] { return std::make_unique<int>(7); },
        [&got](std::unique_ptr<int> value) { got = value ? std::optional<int>(*value) : std::optional<int>(-1); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
    EXPECT_EQ(*got, 7);
}

// A cancelled future, one that ends without a result, and one that ends after its context has
// gone call nothing.
TEST(Tasks, NothingIsCalledForACancelledFutureOrAGoneContext)
{
    int calls = 0;
    QObject context;
    QPromise<int> cancelled;
    cancelled.start();
    tasks::whenFinished(cancelled.future(), &context, [&calls](int) { ++calls; });
    cancelled.future().cancel();
    cancelled.finish();

    QPromise<int> empty;
    empty.start();
    tasks::whenFinished(empty.future(), &context, [&calls](int) { ++calls; });
    empty.finish();

    QPromise<int> late;
    late.start();
    {
        QObject gone;
        tasks::whenFinished(late.future(), &gone, [&calls](int) { ++calls; });
    }
    late.addResult(1);
    late.finish();

    // A future finished after all of them is handed over, so the others had their turn.
    bool last = false;
    QPromise<int> after;
    after.start();
    tasks::whenFinished(after.future(), &context, [&last](int) { last = true; });
    after.addResult(2);
    after.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return last; }, 10000));
    EXPECT_EQ(calls, 0);
}
