#include "platform/FileCopy.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace folvia;

// A named pipe where a song was is refused at once and leaves no copy behind: opening it the
// usual way would wait for a writer for ever.
TEST(FileCopy, ANamedPipeIsRefusedWithoutWaiting)
{
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "song.mp3").c_str(), 0644), 0);
    test::runDespitePipes(
        [&] { EXPECT_THROW(platform::FileCopy::copy(dir / "song.mp3", dir / "copy.mp3"), std::filesystem::filesystem_error); }, {dir / "song.mp3"});
    EXPECT_FALSE(std::filesystem::exists(dir / "copy.mp3"));
}
