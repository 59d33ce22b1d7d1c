#include "LinkWaiting.h"
#include "link/LinkConnection.h"
#include "link/LinkTls.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace folvia {
namespace {

// A phone that is gone before the first TLS record reaches it: the write fails, the connection
// ends with a reason, and the program holding it goes on. With SIGPIPE left at its default, as
// in any program that embeds the link without thinking of it, a raised SIGPIPE kills the test.
TEST(LinkConnection, WritingToAPhoneThatHasGoneEndsTheConnectionNotTheProgram)
{
    std::signal(SIGPIPE, SIG_DFL);
    for (const bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ::close(ends[1]);
        LinkConnection connection(ends[0], tls ? LinkTls::client("Kitchen-ID", QByteArray(32, 'k')) : nullptr);
        std::optional<std::optional<QString>> closed;
        connection.onClose = [&](std::optional<QString> why) { closed = why; };
        connection.start();
        connection.send(LinkMessage{Link::Goodbye{}});
        ASSERT_TRUE(test::waitUntil([&] { return closed.has_value(); }));
        EXPECT_TRUE(closed->has_value()) << "a failed write is a failure, not a cancel";
    }
}

}
}
