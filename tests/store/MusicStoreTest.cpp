/*
 * Checks how songs get their place in the music folder. Tags become a relative path of artist,
 * album and numbered title, with each name cleaned and shortened by component(). uniquePath() then
 * adds a number until neither the library nor the disk has that path, and url() or file() joins it
 * to the root after checking that it stays inside. The cleaning and path tests work on text alone;
 * the tests for free paths use a temporary folder and a set that plays the part of the library.
 */
#include "store/MusicStore.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace folvia;

namespace {

std::string repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

struct ComponentCase {
    std::string name;
    std::string expected;
};

}

TEST(MusicStoreComponent, MakesOneSafeName)
{
    const std::string fallback = "Fallback";
    // Slashes and colons become underscores, and each control character becomes a space, so "\r\n"
    // gives two. Dots and spaces are then removed from both ends, and the fallback steps in when
    // nothing is left. "../../etc/passwd" first becomes ".._.._etc_passwd" and then loses its
    // leading dots.
    const ComponentCase cases[] = {
        {"Up/Down", "Up_Down"},
        {"Re:Mix", "Re_Mix"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"...", fallback},
        {"", fallback},
        {"   ", fallback},
        {"\t\n\r\x01", fallback},
        {".hidden.", "hidden"},
        {" . x", "x"},
        {"Side\tA", "Side A"},
        {"Side\r\nA", "Side  A"},
        {"A\xE2\x80\x8B"
         "B",
         "A B"},                                   // a format character (zero-width space) becomes a space
        {"\xE2\x80\xA8Line\xE2\x80\xA9", "Line"},  // line and paragraph separators are trimmed
        {"\xC2\xA0No-break\xC2\xA0", "No-break"},
        {"e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // composed
        {"Plain Name", "Plain Name"},
        // Dots and spaces at the ends go until none is left: one pass would leave "." or "..",
        // names that climb out of their folder.
        {". .. .", fallback},
        {". . .", fallback},
        {"..", fallback},
        {".", fallback},
        {" . \t.. x . . ", "x"},
        {". ..Name.. .", "Name"},
        {"\xE2\x80\xA8. .\xE2\x80\xA8", fallback},
        {"a . b", "a . b"},
        {"a..b", "a..b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MusicStore::component(c.name, fallback), c.expected) << c.name;
}

TEST(MusicStoreComponent, CutsLongNamesOnWholeCharactersWithinBothLimits)
{
    const std::string cjk = "\xE6\xBC\xA2";                       // 3 bytes
    const std::string emoji = "\xF0\x9F\x8E\xB5";                 // 4 bytes
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // two regional indicators: one character, 8 bytes
    const std::string accented = "e\xCC\x81";                     // composes to 2 bytes
    // A name may have 100 characters and 200 bytes, whichever is reached first. At 3 bytes each,
    // 66 characters take 198 bytes and one more would make 201. "ab" with 25 flags would be 202
    // bytes, so a whole flag goes and 194 remain. Accents are composed before counting. After the
    // cut the end is trimmed again, since the cut can expose a dot or a space.
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {repeat("a", 150), repeat("a", 100)},
        {repeat(cjk, 100), repeat(cjk, 66)},
        {repeat(emoji, 60), repeat(emoji, 50)},
        {repeat(accented, 120), repeat("\xC3\xA9", 100)},
        {repeat("a", 99) + " b", repeat("a", 99)},  // the cut leaves a trailing space, which goes
        {repeat("a", 99) + ".b", repeat("a", 99)},  // or a trailing dot
        {repeat("a", 98) + " .b", repeat("a", 98)},
        {repeat("a", 98) + ". b", repeat("a", 98)},
        {repeat(cjk, 66) + ".\xC3\xA9", repeat(cjk, 66)},  // the byte cut leaves the dot
        {"a" + repeat(cjk, 66) + "zz", "a" + repeat(cjk, 66) + "z"},
        {repeat("a", 99) + flag + "b", repeat("a", 99) + flag},
        {"ab" + repeat(flag, 25), "ab" + repeat(flag, 24)},
        {repeat(flag, 26), repeat(flag, 25)},
        {repeat("a", 195) + "\xC3\xA9\xE6\xBC\xA2", repeat("a", 100)},
    };
    for (const auto& c : cases) {
        std::string got = MusicStore::component(c.name, "F");
        EXPECT_EQ(got, c.expected) << c.name;
        // Common file systems allow 255 bytes in a name, so this limit leaves 55 for the track
        // number, a counter and the extension.
        EXPECT_LE(got.size(), 200u);
    }
}

TEST(MusicStorePrefix, KeepsWholeCharactersWithinTheByteLimit)
{
    // "aé€" takes 1 + 2 + 3 bytes. With a limit of 5 the last character doesn't fit, so 3 bytes
    // are returned and the rest of the room stays unused. A negative limit acts like 0. Unlike
    // component(), this doesn't compose accents: the two-part "é" keeps its 3 bytes.
    struct Case {
        std::string text;
        int limit;
        std::string expected;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC", 5, "a\xC3\xA9"},
        {"a\xC3\xA9\xE2\x82\xAC", 6, "a\xC3\xA9\xE2\x82\xAC"},
        {"abc", 5, "abc"},
        {"abc", 0, ""},
        {"abc", -3, ""},
        {"e\xCC\x81x", 2, ""},  // e plus a combining accent is one 3-byte character
        {"e\xCC\x81x", 3, "e\xCC\x81"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prefixUTF8Bytes(c.text, c.limit), c.expected) << c.text << " " << c.limit;
}

TEST(MusicStoreRelativePath, FilesByArtistAlbumAndNumberedTitle)
{
    // The track number is padded to two digits, and a longer one such as 123 is kept whole. The
    // disc goes in front only when it is above 1 and there is a track number: disc 2, track 3
    // gives "2-03", but track -1 on disc 3 gives no number at all. The extension is made lower
    // case.
    struct Case {
        std::string title, album;
        std::optional<int> track, disc;
        std::string artist, ext, expected;
    } cases[] = {
        {"Title", "Album", 3, 1, "Artist", "MP3", "Artist/Album/03 Title.mp3"},
        {"Title", "Album", 3, 2, "Artist", "MP3", "Artist/Album/2-03 Title.mp3"},
        {"Title", "Album", std::nullopt, 2, "Artist", "mp3", "Artist/Album/Title.mp3"},
        {"Title", "Album", 0, std::nullopt, "Artist", "mp3", "Artist/Album/Title.mp3"},
        {"", "", 7, std::nullopt, "Artist", "mp3", "Artist/Unknown Album/07 Untitled.mp3"},
        {"T", "A", 123, 0, "", "FLAC", "Unknown Artist/A/123 T.flac"},
        {"T", "A", 12, 10, "X", "M4A", "X/A/10-12 T.m4a"},
        {"T", "A", -1, 3, "X", "m4a", "X/A/T.m4a"},
        {"AC/DC", "Re:Load", 1, std::nullopt, "AC/DC", "mp3", "AC_DC/Re_Load/01 AC_DC.mp3"},
        {"Cafe\xCC\x81", "", 1, std::nullopt, "Be\xCC\x81la", "mp3",
         "B\xC3\xA9la/Unknown Album/01 Caf\xC3\xA9.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MusicStore::relativePath(c.title, c.album, c.track, c.disc, c.artist, c.ext), c.expected)
            << c.expected;
}

TEST(MusicStoreRelativePath, NeverLeavesTheMusicFolder)
{
    const std::string names[] = {". .. .", ". . .", "..", ".", "../..", "/..", "..:..", " .. ", "", repeat(".", 300)};
    for (const std::string& artist : names)
        for (const std::string& album : names)
            for (const std::string& title : names) {
                // All 1000 combinations of the ten names are tried, because a bad artist, album or
                // title could each lead out of the folder in its own way.
                const std::string path = MusicStore::relativePath(title, album, 1, std::nullopt, artist, "mp3");
                EXPECT_TRUE(MusicStore::isStorePath(path)) << path;
                // Normalising resolves "." and ".." in the text, without the disk. A ".." after a
                // real name would cancel that name and leave fewer than three parts.
                const auto normal = std::filesystem::path(path).lexically_normal();
                EXPECT_EQ(std::distance(normal.begin(), normal.end()), 3) << path;
                // The count alone isn't enough: "../../x.mp3" also has three parts, since leading
                // ".." can't be cancelled.
                EXPECT_NE(*normal.begin(), "..") << path;
            }
    EXPECT_EQ(MusicStore::relativePath("Title", ". .. .", 1, std::nullopt, ". .. .", "mp3"),
              "Unknown Artist/Unknown Album/01 Title.mp3");
}

TEST(MusicStoreRelativePath, TakesASongsTags)
{
    AudioTags tags;
    tags.title = "Song";
    tags.album = "Record";
    // The artist's folder comes from the argument "Band", not from this tag.
    tags.artist = "Not used";
    tags.trackNumber = 4;
    tags.discNumber = 2;
    EXPECT_EQ(MusicStore::relativePath(tags, "Band", "Flac"), "Band/Record/2-04 Song.flac");
}

TEST(MusicStoreRelativePath, LimitsEachNameBeforeTheNumberAndExtension)
{
    std::string path = MusicStore::relativePath(repeat("t", 300), repeat("a", 300), 12, 3, repeat("r", 300), "mp3");
    // The 100 characters apply to the title by itself. The number and the extension are added
    // afterwards, so the file's name is 109 characters long.
    EXPECT_EQ(path, repeat("r", 100) + "/" + repeat("a", 100) + "/3-12 " + repeat("t", 100) + ".mp3");
}

// A store on an empty temporary folder. What the library holds and what is on disk are set
// separately, so a test can make a path taken in one and free in the other.
struct MusicStoreUniquePathTest : testing::Test {
    test::TempDir dir;
    // Built from dir, so it has to be declared after it.
    MusicStore music{dir.path()};
    std::set<std::string> library;
    std::vector<std::string> asked;

    // Records each path it is asked about before answering. It keeps a pointer to the fixture and
    // can't be used after the test has ended.
    std::function<bool(const std::string&)> taken()
    {
        return [this](const std::string& path) {
            asked.push_back(path);
            return library.count(path) > 0;
        };
    }
    void touch(const std::string& path)
    {
        std::filesystem::create_directories((dir / path).parent_path());
        test::writeFile(dir / path, "x");
    }
};

TEST_F(MusicStoreUniquePathTest, AFreePathIsReturnedUnchanged)
{
    EXPECT_EQ(music.uniquePath("A/B/01 T.mp3", taken()), "A/B/01 T.mp3");
}

TEST_F(MusicStoreUniquePathTest, SkipsPathsTakenInTheLibraryOrOnDisk)
{
    // The plain path is taken only in the library and number 2 only on disk, so both have to be
    // checked to arrive at 3.
    library.insert("A/B/01 T.mp3");
    touch("A/B/01 T 2.mp3");
    EXPECT_EQ(music.uniquePath("A/B/01 T.mp3", taken()), "A/B/01 T 3.mp3");
    // The library is asked about each candidate in turn, the one found on disk included. Counting
    // starts at 2.
    EXPECT_EQ(asked, (std::vector<std::string>{"A/B/01 T.mp3", "A/B/01 T 2.mp3", "A/B/01 T 3.mp3"}));
}

TEST_F(MusicStoreUniquePathTest, AFolderOrDanglingLinkAlsoCountsAsTaken)
{
    std::filesystem::create_directories(dir / "A/B/x.mp3");
    // The link's target doesn't exist, so a check that follows links would call this path free.
    // The link itself takes the name.
    std::filesystem::create_symlink(dir / "nowhere", dir / "A/B/x 2.mp3");
    EXPECT_EQ(music.uniquePath("A/B/x.mp3", taken()), "A/B/x 3.mp3");
}

TEST_F(MusicStoreUniquePathTest, KeepsDotsOfTheTitle)
{
    // The number goes before the last dot of the file's name, so the dot in "No. 5" stays part of
    // the title.
    library.insert("A/B/01 No. 5.flac");
    EXPECT_EQ(music.uniquePath("A/B/01 No. 5.flac", taken()), "A/B/01 No. 5 2.flac");
    // A dot in a folder's name doesn't start an extension; here the number goes at the very end.
    library.insert("A.B/C/Name");
    EXPECT_EQ(music.uniquePath("A.B/C/Name", taken()), "A.B/C/Name 2");
}

TEST_F(MusicStoreUniquePathTest, TheTestsErrorReachesTheCaller)
{
    // If the library can't answer, the error must come through. Taking it for "free" could hand
    // out a path that is in use.
    auto failing = [](const std::string&) -> bool { throw std::runtime_error("database is locked"); };
    EXPECT_THROW(music.uniquePath("A/B/01 T.mp3", failing), std::runtime_error);
}

TEST_F(MusicStoreUniquePathTest, DeletedPathsCountOnlyExistingFiles)
{
    // Deleted songs keep their path below ".Deleted". No question goes to the library here, so
    // only what is on disk makes a path taken.
    EXPECT_EQ(music.deletedPath("A/B/01 T.mp3"), ".Deleted/A/B/01 T.mp3");
    touch(".Deleted/A/B/01 T.mp3");
    EXPECT_EQ(music.deletedPath("A/B/01 T.mp3"), ".Deleted/A/B/01 T 2.mp3");
}

TEST(MusicStoreURL, JoinsOnlyPathsThatStayInTheFolder)
{
    // This folder isn't created by the test, so the answers come from the path's text.
    const MusicStore music{"/music/Folvia"};
    // Refused are an absolute or empty path, an empty part as in "a//x" or "a/x/", and a part that
    // is "." or "..", even where the result would stay inside as in "a/..". Dots within a name are
    // fine. The last path is given with its length of 7, because it holds a zero byte that would
    // otherwise end it after "a".
    struct Case {
        std::string path;
        bool inside;
    } cases[] = {
        {"A/B/01 T.mp3", true},
        {".Deleted/A/B/01 T 2.mp3", true},
        {"A..B/x..y/z.mp3", true},
        {"x.mp3", true},
        {"../x.mp3", false},
        {"..", false},
        {".", false},
        {"a/../../x", false},
        {"a/./x", false},
        {"a/..", false},
        {"/etc/passwd", false},
        {"//x", false},
        {"a//x", false},
        {"a/x/", false},
        {"", false},
        {".Deleted/../../x.mp3", false},
        {std::string("a\0/../x", 7), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MusicStore::isStorePath(c.path), c.inside) << c.path;
        // Both methods apply the same rule and differ only in how they refuse: url() throws,
        // file() returns nullopt.
        if (c.inside) {
            EXPECT_EQ(music.url(c.path), music.root / c.path);
            EXPECT_EQ(music.file(c.path), music.root / c.path);
        } else {
            EXPECT_THROW(music.url(c.path), StorePathError) << c.path;
            EXPECT_EQ(music.file(c.path), std::nullopt) << c.path;
        }
    }
    // The table has already shown that this path throws; here the wording of the message is
    // checked.
    try {
        music.url("../x.mp3");
    } catch (const StorePathError& error) {
        EXPECT_EQ(std::string(error.what()), "The song's path \u201C../x.mp3\u201D leads outside the music folder");
    }
}

TEST_F(MusicStoreUniquePathTest, RefusesAPathLeavingTheFolder)
{
    std::filesystem::create_directories(dir / "in");
    // The root moves one level down, so that "../x.mp3" leads to a real file outside it.
    music.root = dir / "in";
    test::writeFile(dir / "x.mp3", "outside");
    EXPECT_THROW(music.uniquePath("../x.mp3", taken()), StorePathError);
    // Two steps up are needed here, as the first one only leaves ".Deleted".
    EXPECT_THROW(music.deletedPath("../../x.mp3"), StorePathError);
    // The path is refused before the library is asked about it.
    EXPECT_TRUE(asked.empty());
}

TEST(MusicStoreStandard, IsTheFolviaFolderInTheUsersMusicFolder)
{
    EXPECT_EQ(MusicStore::standard().root.filename(), "Folvia");
    // Each call returns the same object, so its address can be compared.
    EXPECT_EQ(&MusicStore::standard(), &MusicStore::standard());
}
