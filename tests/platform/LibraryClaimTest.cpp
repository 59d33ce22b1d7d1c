#include "platform/LibraryClaim.h"
#include "support/TempDir.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace folvia;

// A copy of the app in another process holds the library while it lives; once it is killed
// the kernel has let its lock go, and the next copy holds the library. Other libraries are free
// all along.
TEST(LibraryClaim, OneProcessAtATimeHoldsALibraryAndAKilledHoldersHoldEnds)
{
    test::TempDir dir;
    const auto support = dir / "Support";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        platform::LibraryClaim claim(support);
        const char byte = claim.held() ? 1 : 0;
        if (write(ready[1], &byte, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    ASSERT_GT(holder, 0);
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    EXPECT_EQ(held, 1);
    EXPECT_FALSE(platform::LibraryClaim(support).held());
    EXPECT_TRUE(platform::LibraryClaim(dir / "Another").held());

    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_TRUE(platform::LibraryClaim(support).held());
}

// A second copy on the same library asks the first to bring its window forward; the first
// answers while other connections that say nothing come and go. With no holder answering, the
// copy learns that nobody raised a window.
TEST(LibraryClaim, ASecondCopyAsksTheHolderToRaiseItsWindow)
{
    test::TempDir dir;
    const auto support = dir / "Support";
    auto holder = std::make_unique<platform::LibraryClaim>(support);
    ASSERT_TRUE(holder->held());
    ASSERT_TRUE(holder->listen());
    QSignalSpy raised(holder.get(), &platform::LibraryClaim::raiseRequested);

    platform::LibraryClaim second(support);
    ASSERT_FALSE(second.held());
    EXPECT_EQ(second.socketName(), holder->socketName());
    auto ask = [&] {
        auto asked = std::async(std::launch::async, [&] { return second.askHolderToRaise(std::chrono::seconds(20)); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30'000));
        return asked.get();
    };

    // Connections that never speak: the holder keeps at most a few, dropping the oldest.
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int n = 0; n < 6; ++n) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(holder->socketName());
        ASSERT_TRUE(silent.back()->waitForConnected(10'000));
    }
    EXPECT_TRUE(ask());
    EXPECT_EQ(raised.size(), 1);
    // Each is dropped, at the latest at its deadline.
    for (auto& socket : silent)
        EXPECT_TRUE(QTest::qWaitFor([&] { return socket->state() == QLocalSocket::UnconnectedState; }, 30'000));

    // A line that isn't the request raises nothing.
    QLocalSocket other;
    other.connectToServer(holder->socketName());
    ASSERT_TRUE(other.waitForConnected(10'000));
    other.write("hello\n");
    other.flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.state() == QLocalSocket::UnconnectedState; }, 30'000));
    EXPECT_EQ(raised.size(), 1);

    holder.reset();
    EXPECT_FALSE(ask());
}
