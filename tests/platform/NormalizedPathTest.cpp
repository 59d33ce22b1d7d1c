#include "platform/NormalizedPath.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace folvia::test {
namespace {

namespace fs = std::filesystem;

// "Café" and "Noël" spelled composed (one code point per accented letter) and decomposed
// (a letter followed by a combining accent), as the two kinds of file system hand them out.
const std::string cafeNFC = "Caf\u00E9";
const std::string cafeNFD = "Cafe\u0301";
const std::string noelNFC = "No\u00EBl";
const std::string noelNFD = "Noe\u0308l";

TEST(NormalizedPath, FindsNamesWrittenInTheOtherNormalForm)
{
    TempDir dir;
    // On disk: a composed folder holding a decomposed file, and a decomposed folder holding a
    // composed one, so that every component of a path may be the other form.
    fs::create_directories(dir / cafeNFC);
    writeFile(dir / cafeNFC / (noelNFD + ".mp3"), "x");
    fs::create_directories(dir / cafeNFD);
    writeFile(dir / cafeNFD / (noelNFC + ".mp3"), "x");
    writeFile(dir / "plain.mp3", "x");

    struct Case {
        fs::path written;
        std::optional<fs::path> found;
    };
    const Case cases[] = {
        {dir / "plain.mp3", dir / "plain.mp3"},
        {dir / cafeNFC / (noelNFD + ".mp3"), dir / cafeNFC / (noelNFD + ".mp3")},
        {dir / cafeNFC / (noelNFC + ".mp3"), dir / cafeNFC / (noelNFD + ".mp3")},
        // Both folders exist; the one written is taken as it stands.
        {dir / cafeNFD / (noelNFD + ".mp3"), dir / cafeNFD / (noelNFC + ".mp3")},
        {dir / cafeNFD / (noelNFC + ".mp3"), dir / cafeNFD / (noelNFC + ".mp3")},
        {dir / cafeNFC / "missing.mp3", std::nullopt},
        {dir / "Nowhere" / (noelNFC + ".mp3"), std::nullopt},
        {fs::path(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::findNormalized(c.written), c.found) << c.written;
}

TEST(NormalizedPath, AFolderHeldOnlyInTheOtherFormIsFoundOnTheWayDown)
{
    TempDir dir;
    fs::create_directories(dir / "Music" / cafeNFD / "Disc");
    writeFile(dir / "Music" / cafeNFD / "Disc" / (noelNFD + ".flac"), "x");
    EXPECT_EQ(platform::findNormalized(dir / "Music" / cafeNFC / "Disc" / (noelNFC + ".flac")),
              dir / "Music" / cafeNFD / "Disc" / (noelNFD + ".flac"));
}

}
}
