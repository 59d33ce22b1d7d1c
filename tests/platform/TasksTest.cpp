#include "platform/Tasks.h"

#include <gtest/gtest.h>

#include <QPromise>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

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

// Work that throws reaches the failure path with what it threw, on the context's thread, and
// its result path is never taken.
TEST(Tasks, AFailedWorkReachesTheFailurePathWithItsReason)
{
    struct Case {
        const char* name;
        std::function<int()> work;
        QString reason;
    };
    const Case cases[] = {
        {"a standard error", []() -> int { throw std::runtime_error("The disk is full."); }, "The disk is full."},
        {"anything else", []() -> int { throw 7; }, "unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QObject context;
        std::optional<tasks::Failure> failure;
        bool done = false;
        bool onContextThread = false;
        tasks::run(
            &context, c.work, [&done](int) { done = true; },
            [&](tasks::Failure f) {
                onContextThread = QThread::currentThread() == context.thread();
                failure = std::move(f);
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return failure.has_value() || done; }, 10000));
        ASSERT_TRUE(failure.has_value());
        EXPECT_FALSE(done);
        EXPECT_TRUE(onContextThread);
        EXPECT_EQ(failure->reason, c.reason);
        EXPECT_TRUE(failure->error);
    }
}

// A future that ends without its result (cancelled, or its promise let go unfinished) reaches
// the failure path too, so a waiter is never stranded.
TEST(Tasks, AFutureThatEndsWithoutAResultReachesTheFailurePath)
{
    QObject context;
    std::vector<QString> reasons;
    QPromise<int> cancelled;
    cancelled.start();
    tasks::whenFinished(
        cancelled.future(), &context, [](int) { ADD_FAILURE() << "a result"; },
        [&](tasks::Failure f) { reasons.push_back(f.reason); });
    cancelled.future().cancel();
    cancelled.finish();
    {
        QPromise<int> dropped;
        dropped.start();
        tasks::whenFinished(
            dropped.future(), &context, [](int) { ADD_FAILURE() << "a result"; },
            [&](tasks::Failure f) { reasons.push_back(f.reason); });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return reasons.size() == 2; }, 10000));
    EXPECT_EQ(reasons[0], QStringLiteral("It was stopped before it finished."));
    EXPECT_EQ(reasons[1], QStringLiteral("It was stopped before it finished."));
}

// A promised future whose work threw finishes with that failure: its waiter hears the reason.
TEST(Tasks, APromisedFutureCarriesItsWorksFailure)
{
    QObject context;
    QFuture<int> future = tasks::promised(
        &context, []() -> int { throw std::runtime_error("The store is locked."); }, [](int value) { return value; });
    std::optional<QString> reason;
    tasks::whenFinished(
        future, &context, [](int) { ADD_FAILURE() << "a result"; }, [&](tasks::Failure f) { reason = f.reason; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reason.has_value(); }, 10000));
    EXPECT_EQ(*reason, QStringLiteral("The store is locked."));
    EXPECT_THROW(future.result(), std::runtime_error);
}

// A completion answers once, the first answer counting; one let go unanswered answers that it
// was dropped; none answers a waiter that has gone.
TEST(Tasks, ACompletionAnswersExactlyOnceEvenWhenDropped)
{
    QObject waiter;
    std::vector<std::optional<QString>> answers;
    auto record = [&answers](std::optional<QString> failure) { answers.push_back(std::move(failure)); };

    tasks::Completion twice(&waiter, record);
    tasks::Completion copy = twice;
    copy.fail(QStringLiteral("The library is read-only."));
    twice.succeed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 10000));

    {
        tasks::Completion forgotten(&waiter, record);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 10000));

    {
        auto gone = std::make_unique<QObject>();
        tasks::Completion unheard(gone.get(), [](std::optional<QString>) { ADD_FAILURE() << "answered a gone waiter"; });
        gone.reset();
        unheard.succeed();
    }
    // A last answer given afterwards comes after any the earlier steps could still give.
    tasks::Completion last(&waiter, record);
    last.succeed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, 10000));
    QCoreApplication::processEvents();

    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], QStringLiteral("The library is read-only."));
    EXPECT_EQ(answers[1], tasks::Completion::droppedReason());
    EXPECT_EQ(answers[2], std::nullopt);
}
