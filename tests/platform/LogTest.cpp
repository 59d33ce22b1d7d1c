/*
 * Runs steps that succeed or throw through attempt, which gives back the step's result or, after
 * an exception, logs a warning and gives an empty one, and checks that logQuietFailure logs at
 * debug level. A LogCapture in scope collects the lines to compare.
 */
#include "platform/Log.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <system_error>

using namespace folvia;

TEST(Attempt, ASucceedingStepGivesItsResultAndLogsNothing)
{
    test::LogCapture log;
    EXPECT_EQ(attempt(lcImport(), "Counting", [] { return 42; }), std::optional<int>(42));
    bool ran = false;
    // A step that returns nothing still reports whether it succeeded, here as a bool.
    EXPECT_TRUE(attempt(lcImport(), "Running", [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(log.lines().empty());
}

TEST(Attempt, AFailingStepIsLoggedWithItsReasonAndTheCallerGoesOn)
{
    struct Case {
        std::function<void()> fail;
        QString reason;
    };
    // A system_error's what() joins its text and the code's message with a colon; the thrown 7 is
    // no std::exception, so it has no what() to quote.
    const Case cases[] = {
        {[] { throw std::runtime_error("disk on fire"); }, QStringLiteral("disk on fire")},
        {[] { throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "writing x"); },
         QStringLiteral("writing x: No space left on device")},
        {[] { throw 7; }, QStringLiteral("unknown error")},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        EXPECT_FALSE(attempt(lcImport(), "Couldn't record the song", c.fail));
        // The return is never reached: it makes the step's type int, so failure shows as nullopt.
        EXPECT_EQ(attempt(lcStore(), "Couldn't count", [&] { c.fail(); return 1; }), std::nullopt);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].type, QtWarningMsg);
        EXPECT_EQ(lines[0].category, "folvia.import");
        EXPECT_EQ(lines[0].text, "Couldn't record the song: " + c.reason);
        EXPECT_EQ(lines[1].category, "folvia.store");
        EXPECT_EQ(lines[1].text, "Couldn't count: " + c.reason);
    }
}

TEST(LogFailure, AQuietFailureLogsAtDebugLevelOnlyWhenAskedFor)
{
    auto probe = [] {
        try {
            throw std::runtime_error("not an MP4");
        } catch (const std::exception&) {
            // The reason isn't passed in; it comes from the exception being handled, so the call
            // has to stay inside the catch.
            logQuietFailure(lcAudioFiles(), "Couldn't read the atoms of x.m4a");
        }
    };
    {
        test::LogCapture log;
        probe();
        EXPECT_TRUE(log.has(QtDebugMsg, "folvia.audiofiles", {"Couldn't read the atoms of x.m4a: not an MP4"}));
    }
    // Off by default: a probe's answer is no news.
    EXPECT_FALSE(lcAudioFiles().isDebugEnabled());
    EXPECT_TRUE(lcAudioFiles().isWarningEnabled());
}
