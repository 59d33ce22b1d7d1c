/*
 * Checks that writeFileAtomically either replaces a file completely or throws FileError and leaves
 * the old contents, each test working in its own temporary folder.
 */
#include "platform/AtomicFile.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/ReadOnlyFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace folvia;

TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNoTemporaryBehind)
{
    test::TempDir dir;
    auto path = dir / "out.csv";
    // Longer than the new text: writing over it in place without truncating would leave "new
    // contents that are longer".
    test::writeFile(path, "old contents that are longer");
    platform::writeFileAtomically(path, "new");
    EXPECT_EQ(test::readFile(path), "new");
    // The one entry is out.csv; a leftover temporary would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAsItWas)
{
    test::TempDir dir;
    auto folder = dir / "ro";
    std::filesystem::create_directory(folder);
    test::writeFile(folder / "f", "keep");
    test::ReadOnlyFolder readOnly(folder);
    // In a folder that stays writable the write could succeed and prove nothing.
    if (!readOnly.ok())
        GTEST_SKIP() << readOnly.why();
    EXPECT_THROW(platform::writeFileAtomically(folder / "f", "lost"), platform::FileError);
    EXPECT_EQ(test::readFile(folder / "f"), "keep");
}

TEST(AtomicFile, AMissingFolderIsAClearError)
{
    test::TempDir dir;
    try {
        platform::writeFileAtomically(dir / "nope" / "f", "x");
        FAIL();
    } catch (const platform::FileError& e) {
        EXPECT_NE(std::string(e.what()).find("nope/f"), std::string::npos);
    }
}
