/*
 * Checks how far removeEmptyFolders clears up after a song has left its folder. It is given the
 * path the file used to have, needs no file there, and removes that folder and the one above it if
 * nothing that counts is left inside. The music folder itself and anything outside it stay.
 */
#include "cleanup/CleanupFixture.h"

namespace folvia::test {
namespace {

namespace fs = std::filesystem;

class RemoveEmptyFoldersTest : public CleanupFixture {
protected:
    void touch(const fs::path& relative)
    {
        // The parent folders must exist before the file can be written.
        fs::create_directories((music.root / relative).parent_path());
        writeFile(music.root / relative, "x");
    }
    bool present(const fs::path& relative) const { return fs::exists(music.root / relative); }
};

TEST_F(RemoveEmptyFoldersTest, RemovesTheAlbumAndArtistFoldersLeftEmptyAndNothingHigher)
{
    struct Case {
        std::string name;
        std::vector<std::string> files;  // what lies in the music folder besides the moved file
        std::string movedFrom;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
    };
    // A .DS_Store doesn't keep a folder, but any other hidden file does, and so does a subfolder,
    // even one holding just a .DS_Store. From A/B/C, the folders C and B go and A stays although
    // it is empty by then. "." stands for the music folder itself.
    const std::vector<Case> cases = {
        {"empty album and artist", {}, "A/B/01 T.mp3", {"A/B", "A"}, {"."}},
        {"album holds only .DS_Store", {"A/B/.DS_Store", "A/.DS_Store"}, "A/B/01 T.mp3", {"A/B", "A"}, {"."}},
        {"artist has another album", {"A/C/01 U.mp3"}, "A/B/01 T.mp3", {"A/B"}, {"A", "A/C/01 U.mp3"}},
        {"album holds a hidden file", {"A/B/.hidden"}, "A/B/01 T.mp3", {}, {"A/B/.hidden"}},
        {"album holds an empty folder", {"A/B/sub/.DS_Store"}, "A/B/01 T.mp3", {}, {"A/B/sub"}},
        {"two levels at most", {}, "A/B/C/01 T.mp3", {"A/B/C", "A/B"}, {"A"}},
        {"inside .Deleted", {}, ".Deleted/A/B/01 T.mp3", {".Deleted/A/B", ".Deleted/A"}, {".Deleted"}},
        {"a file right in the music folder", {}, "loose.mp3", {}, {"."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the folder is wiped to keep one case's leftovers from
        // holding up the next.
        fs::remove_all(music.root);
        fs::create_directories(music.root);
        for (const std::string& file : c.files)
            touch(file);
        // Creates the folder but not the song, which is how things look after the move.
        fs::create_directories((music.root / c.movedFrom).parent_path());

        cleaner->removeEmptyFolders(music.root / c.movedFrom);

        for (const std::string& folder : c.gone)
            EXPECT_FALSE(present(folder)) << folder;
        for (const std::string& entry : c.kept)
            EXPECT_TRUE(present(entry)) << entry;
    }
}

TEST_F(RemoveEmptyFoldersTest, NeverTouchesFoldersOutsideTheMusicFolder)
{
    fs::create_directories(temp / "Elsewhere/Album");
    cleaner->removeEmptyFolders(temp / "Elsewhere/Album/01 T.mp3");
    EXPECT_TRUE(fs::exists(temp / "Elsewhere/Album"));

    // A path that only looks as if it were inside ("Music2" begins with "Music").
    fs::create_directories(temp / "Music2/A/B");
    cleaner->removeEmptyFolders(temp / "Music2/A/B/01 T.mp3");
    EXPECT_TRUE(fs::exists(temp / "Music2/A/B"));

    // Walking up through ".." ends at the music folder, which stays.
    fs::create_directories(music.root / "A");
    cleaner->removeEmptyFolders(music.root / "A/../A/01 T.mp3");
    EXPECT_FALSE(fs::exists(music.root / "A"));
    EXPECT_TRUE(fs::exists(music.root));
}

TEST_F(RemoveEmptyFoldersTest, AMissingFolderCountsAsEmpty)
{
    fs::create_directories(music.root / "A");
    // "Gone" was never created. The climb doesn't stop at the missing folder but goes on to its
    // parent, which is empty and is removed.
    cleaner->removeEmptyFolders(music.root / "A/Gone/01 T.mp3");
    EXPECT_FALSE(fs::exists(music.root / "A"));
}

}
}
