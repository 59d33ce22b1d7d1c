/*
 * Raises SIGTERM, then SIGINT, in the test process itself and checks that a fresh catcher reports
 * each number once through the event loop.
 */
#include "platform/QuitSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace folvia;

TEST(QuitSignals, EachEndingSignalAsksOnceForAQuitAndTheNextOneIsNotCaught)
{
    for (const int number : {SIGTERM, SIGINT}) {
        // Must exist before the raise: by default either signal would end the test process.
        platform::QuitSignals quit;
        QSignalSpy asked(&quit, &platform::QuitSignals::quitRequested);
        ASSERT_EQ(::raise(number), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked.size() == 1; }, 10'000)) << number;
        EXPECT_EQ(asked.front().front().toInt(), number);
        struct sigaction now {};
        ::sigaction(number, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << number;
    }
}
