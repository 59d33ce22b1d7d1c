#include "cleanup/FileMoves.h"
#include "platform/AtomicFile.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace folvia::test {
namespace {

namespace fs = std::filesystem;

// A move never lands on anything already lying at its target: a file, or a link that
// points nowhere. Both stay as they were and the move throws.
TEST(FileMoves, NeverReplacesWhatLiesAtTheTarget)
{
    TempDir dir;
    writeFile(dir / "from.mp3", "song");
    writeFile(dir / "file.flac", "someone else's");
    fs::create_symlink(dir / "nowhere", dir / "link.flac");
    for (const char* target : {"file.flac", "link.flac"}) {
        EXPECT_THROW(cleanup::moveFile(dir / "from.mp3", dir / target), platform::FileError) << target;
        EXPECT_EQ(readFile(dir / "from.mp3"), "song") << target;
    }
    EXPECT_EQ(readFile(dir / "file.flac"), "someone else's");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.flac")));

    cleanup::moveFile(dir / "from.mp3", dir / "free.flac");
    EXPECT_EQ(readFile(dir / "free.flac"), "song");
    EXPECT_FALSE(cleanup::existsAt(dir / "from.mp3"));
}

}
}
