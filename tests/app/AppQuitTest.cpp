#include "ProgramEnvironment.h"

#include "store/LibraryStore.h"
#include "support/NetNamespace.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace folvia;

// The program itself, started with its media server switched on, is ended by the signals of a
// logout or `kill`: it quits as the Quit command does, and the players on the network hear its
// goodbye instead of waiting half an hour for the server to expire.
TEST(AppQuit, TheEndingSignalsQuitTheProgramAndTheMediaServerSaysGoodbye)
{
    FOLVIA_REQUIRE_NETNS();
    const auto ns = *test::NetNamespace::current();
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        test::TempDir home;
        {
            LibraryStore store(home / "data" / "Folvia");
            store.setMeta("dlnaEnabled", "1");
        }
        QProcess discover;
        const QStringList command = ns.inPeer({"gssdp-discover", "-i", "eth0", "-n", "120", "-m", "all", "-t",
                                               "urn:schemas-upnp-org:device:MediaServer:1"});
        discover.start(command.front(), command.mid(1));
        ASSERT_TRUE(discover.waitForStarted(10'000));

        QProcess program;
        program.setProcessEnvironment(test::programEnvironment(home.path()));
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(FOLVIA_PROGRAM, {});
        ASSERT_TRUE(program.waitForStarted(10'000));

        // Up and announced: its description answers with the program's version.
        QByteArray output;
        const QRegularExpression location("Location: *(http://[^\\s]+)", QRegularExpression::CaseInsensitiveOption);
        QRegularExpressionMatch found;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                output += discover.readAllStandardOutput();
                found = location.match(QString::fromUtf8(output));
                return found.hasMatch();
            },
            60'000))
            << output.toStdString();
        QProcess curl;
        const QStringList fetch = ns.inPeer({"curl", "-s", "-D", "-", "-o", "/dev/null", found.captured(1)});
        curl.start(fetch.front(), fetch.mid(1));
        ASSERT_TRUE(curl.waitForFinished(30'000));
        const QByteArray head = curl.readAllStandardOutput();
        EXPECT_TRUE(head.contains("Folvia/" FOLVIA_VERSION "\r\n")) << head.toStdString();

        ::kill(pid_t(program.processId()), signal);
        ASSERT_TRUE(program.waitForFinished(60'000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                output += discover.readAllStandardOutput();
                return output.contains("unavailable");
            },
            30'000))
            << output.toStdString();
        discover.kill();
        discover.waitForFinished(10'000);
    }
}
