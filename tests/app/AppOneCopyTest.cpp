#include "ProgramEnvironment.h"

#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include <sys/stat.h>

using namespace folvia;

namespace {

// The program on the library of the home folder `home`, its runtime folder inside it.
std::unique_ptr<QProcess> startProgram(const test::TempDir& home)
{
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment environment = test::programEnvironment(home.path());
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "runtime").string()));
    program->setProcessEnvironment(environment);
    program->setProcessChannelMode(QProcess::ForwardedChannels);
    program->start(FOLVIA_PROGRAM, {});
    EXPECT_TRUE(program->waitForStarted(10'000));
    return program;
}

// The socket through which the copy holding the library answers others, in the runtime
// folder: its inode, 0 while there is none.
ino_t answeringSocket(const test::TempDir& home)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(home / "runtime", error)) {
        struct stat info {};
        if (entry.path().filename().string().starts_with("folvia-") && ::stat(entry.path().c_str(), &info) == 0
            && S_ISSOCK(info.st_mode))
            return info.st_ino;
    }
    return 0;
}

}

// A second copy of the program started on a library in use brings the first copy's window
// forward and ends, opening nothing; once the first copy is killed, the next start holds the
// library (the kernel let the dead copy's lock go) and keeps running.
TEST(AppOneCopy, ASecondCopyOnALibraryInUseEndsAndAKilledCopyFreesIt)
{
    FOLVIA_REQUIRE_NETNS();
    test::TempDir home;
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);

    auto first = startProgram(home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answeringSocket(home) != 0; }, 60'000));
    const ino_t firstSocket = answeringSocket(home);
    auto second = startProgram(home);
    ASSERT_TRUE(second->waitForFinished(60'000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    // Killed, it leaves its socket behind; the next copy holds the library and answers there.
    ::kill(pid_t(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(60'000));
    ASSERT_EQ(answeringSocket(home), firstSocket);
    auto third = startProgram(home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answeringSocket(home) != firstSocket && answeringSocket(home) != 0; }, 60'000));
    auto fourth = startProgram(home);
    ASSERT_TRUE(fourth->waitForFinished(60'000));
    EXPECT_EQ(fourth->exitCode(), 0);
    EXPECT_EQ(third->state(), QProcess::Running);
    ::kill(pid_t(third->processId()), SIGTERM);
    ASSERT_TRUE(third->waitForFinished(60'000));
    EXPECT_EQ(third->exitCode(), 0);
}
