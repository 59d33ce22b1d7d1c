/*
 * Checks how audio files are found in folders and how playlist files are recognised, read and
 * matched to songs on disk. Each test builds a small tree in a temporary folder, mostly with
 * touch(), and compares the paths that come back. Links, named pipes, overlong paths and accented
 * names are made on the spot, because the results depend on how the real file system treats them.
 * Playlist results have two parts to compare: the entries, which keep lines that lead nowhere, and
 * the songs, which hold just the audio files found.
 */
#include "import/FolderWalker.h"
#include "import/PlaylistFiles.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folvia::test {
namespace {

namespace fs = std::filesystem;

// Gives the paths relative to base and sorted, so a comparison doesn't depend on the order in
// which the system lists a folder. Sorting is by byte, which puts capitals first: "Sub/b.FLAC"
// comes before "a.mp3".
std::vector<std::string> names(const std::vector<fs::path>& files, const fs::path& base)
{
    std::vector<std::string> out;
    for (const auto& file : files)
        out.push_back(fs::relative(file, base).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Makes the folders above the file as well. The content is a single byte, so what is found this
// way is judged by name and kind of file, not by its audio.
void touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    writeFile(file, "x");
}

TEST(FolderWalker, WalksFoldersButNotHiddenThingsLinksOrTheMusicFolder)
{
    TempDir dir;
    const auto root = dir / "Drop";
    touch(root / "a.mp3");
    touch(root / "Sub/b.FLAC");
    touch(root / "Sub/notes.txt");
    touch(root / ".hidden.mp3");
    touch(root / ".Hidden Folder/c.mp3");
    touch(root / "Music/Folvia/inside.mp3");
    // Begins with the same text as the excluded folder but is a different one, so the exclusion
    // has to compare whole folder names and not just the start of the path.
    touch(root / "Music/Folvia Extra/beside.mp3");
    // A folder with a song's extension, which must not be listed as a file.
    fs::create_directories(root / "Folder.mp3");
    touch(dir / "Outside/far.mp3");
    fs::create_symlink(root / "a.mp3", root / "link.mp3");
    fs::create_symlink(dir / "Outside", root / "Sub/to-outside");
    // Points back to the top: a walk that followed links would go round in circles here.
    fs::create_symlink(root, root / "Sub/loop");

    const auto found = FolderWalker::audioFiles({root}, root / "Music/Folvia");
    EXPECT_EQ(names(found, root), (std::vector<std::string>{"Music/Folvia Extra/beside.mp3", "Sub/b.FLAC", "a.mp3"}));

    // The music folder itself yields nothing; a file given directly is listed wherever it is.
    EXPECT_TRUE(FolderWalker::audioFiles({root / "Music/Folvia"}, root / "Music/Folvia").empty());
    // Of the four paths given, the hidden song and the one inside the music folder count, while
    // the text file and the missing file don't, which makes two.
    EXPECT_EQ(FolderWalker::audioFiles({root / ".hidden.mp3", root / "Music/Folvia/inside.mp3", root / "Sub/notes.txt",
                                        dir / "missing.mp3"},
                                       root / "Music/Folvia")
                  .size(),
              2u);
    EXPECT_TRUE(FolderWalker::audioFiles({}, root).empty());
    // Reachable twice, listed twice.
    EXPECT_EQ(FolderWalker::audioFiles({root / "Sub", root / "Sub/b.FLAC"}, root / "Music/Folvia").size(), 2u);
}

// Makes folders inside `parent`, one in the other, until their path is longer than the system
// takes (each made relative to the one above): listing the deepest fails with "File name too
// long", a listing error other than a refused permission. Returns the first one's name.
std::string makeTooDeep(const fs::path& parent)
{
    const std::string name(200, 'd');
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Each level adds 201 characters, the name and a slash. With a PATH_MAX of 4096 and a parent
    // path of 20 characters, 22 folders are made and the deepest path has 4442.
    for (size_t length = parent.string().size(); length <= PATH_MAX + name.size(); length += name.size() + 1) {
        EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        // Opened through its parent's descriptor, since the full path soon becomes too long to
        // open. The parent is closed just after that, so one folder stays open between steps.
        const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = inner;
    }
    ::close(fd);
    return name;
}

// Removes what makeTooDeep() made, relative to each folder above.
void removeTooDeep(int parent, const std::string& name)
{
    // Goes down first and removes on the way back, because a folder can be removed just when it is
    // empty. Below the deepest folder the open fails, which ends the recursion; the removal tried
    // there finds nothing and changes nothing.
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        removeTooDeep(fd, name);
        ::close(fd);
    }
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// A folder that can't be listed costs only what it holds: the walk counts it and goes on with
// the rest, wherever the listing meets it. A named pipe called like a song is taken neither
// given directly nor inside a folder.
TEST(FolderWalker, AFolderThatCantBeListedIsCountedAndTheWalkGoesOn)
{
    // The order of creation can affect the order of listing, so both are tried: the walk has to go
    // on whether songs come before or after the folder that fails.
    for (const bool deepFirst : {true, false}) {
        SCOPED_TRACE(deepFirst ? "the unlistable folder made first" : "the unlistable folder made last");
        TempDir dir;
        const auto root = dir / "Drop";
        fs::create_directories(root);
        std::string deep;
        if (deepFirst)
            deep = makeTooDeep(root);
        for (const std::string name : {"a.mp3", "Sub/b.mp3", "Sub/More/c.mp3", "z.mp3"})
            touch(root / name);
        // One pipe lies inside the walked folder, the other is handed over directly, as the two
        // are taken in by different routes.
        ASSERT_EQ(::mkfifo((root / "pipe.mp3").c_str(), 0644), 0);
        ASSERT_EQ(::mkfifo((dir / "given.mp3").c_str(), 0644), 0);
        if (!deepFirst)
            deep = makeTooDeep(root);

        size_t skipped = 0;
        const auto found = FolderWalker::audioFiles({root, dir / "given.mp3"}, dir / "Music", &skipped);
        EXPECT_EQ(names(found, root), (std::vector<std::string>{"Sub/More/c.mp3", "Sub/b.mp3", "a.mp3", "z.mp3"}));
        // The whole chain counts once, at the folder where listing fails, and the pipes aren't
        // counted as skipped.
        EXPECT_EQ(skipped, 1u);

        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Done while root still exists and through descriptors, since a full path to the deepest
        // folder is longer than the system accepts.
        removeTooDeep(fd, deep);
        ::close(fd);
    }
}

TEST(FolderWalker, TheICloudFolderIsLookedUpAfreshInTheHomeFolder)
{
    const fs::path home = std::getenv("HOME");
    const auto folder = home / "Library/Mobile Documents/iCloud~com~Zanth~Folvia/Documents";
    // This removes and creates a real folder under HOME, so the tests need HOME set to a place
    // they may change.
    fs::remove_all(folder);
    EXPECT_FALSE(FolderWalker::iCloudFolder());
    fs::create_directories(folder);
    // The same call found nothing a moment ago, so an earlier answer must not be remembered.
    EXPECT_EQ(FolderWalker::iCloudFolder(), folder);
    fs::remove_all(folder);
}

TEST(PlaylistFiles, RecognisesPlaylistsByExtensionOrHeader)
{
    TempDir dir;
    struct Case {
        std::string name;
        std::optional<std::string> text;  // none: no file at all
        bool playlist;
    };
    // An m3u or m3u8 extension is enough, even with no file or with garbage inside. A text file
    // needs the header as its first content: a byte order mark and blank lines may precede it, but
    // not other text or 70 spaces. A .pls file isn't accepted even with the header.
    const std::vector<Case> cases{
        {"a.M3U8", std::nullopt, true},
        {"b.m3u", std::string("garbage"), true},
        {"c.txt", std::string("\xEF\xBB\xBF\n\n#EXTM3U\nsong.mp3\n"), true},
        {"d.txt", std::string("hello\n#EXTM3U\n"), false},
        {"e.txt", std::string(""), false},
        {"f.txt", std::nullopt, false},
        {"g.txt", std::string(70, ' ') + "#EXTM3U\n", false},
        {"h.pls", std::string("#EXTM3U\n"), false},
    };
    for (const Case& c : cases) {
        if (c.text)
            writeFile(dir / c.name, *c.text);
        EXPECT_EQ(PlaylistFiles::isPlaylist(dir / c.name), c.playlist) << c.name;
    }
}

TEST(PlaylistFiles, ResolvesEntriesToTheAudioFilesHere)
{
    TempDir dir;
    touch(dir / "Songs/One Song.mp3");
    touch(dir / "List/two.flac");
    touch(dir / "List/readme.txt");
    touch(dir / "Real/three.mp3");
    // A link given as a playlist entry is followed, unlike one met by the folder walk; the song is
    // reported under its real path.
    fs::create_symlink(dir / "Real/three.mp3", dir / "List/link.mp3");
    const std::string oneURL = QUrl::fromLocalFile(QString::fromStdString((dir / "Songs/One Song.mp3").string()))
                                   .toString(QUrl::FullyEncoded)
                                   .toStdString();
    // ISO Latin-1: "Café" with the single byte E9.
    writeFile(dir / "List/Mix.m3u", "#EXTM3U\n#PLAYLIST:Caf\xE9\n#EXTINF:61,Ann - One\n" + oneURL + "\ntwo.flac\nreadme.txt\nmissing.mp3\n" + (dir / "List/link.mp3").string() + "\n");
    const auto read = PlaylistFiles::read(dir / "List/Mix.m3u");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->playlist.name, "Caf\u00E9");
    EXPECT_EQ(read->playlist.origin, PlaylistOrigin::file);
    EXPECT_FALSE(read->playlist.key);
    // The three lines starting with # make no entries of their own. The other five all do,
    // including the text file and the missing song.
    ASSERT_EQ(read->playlist.entries.size(), 5u);
    // The title comes from the #EXTINF line: "Ann - One" is split at the dash.
    EXPECT_EQ(read->playlist.entries[0].title, "One");
    EXPECT_EQ(read->playlist.entries[0].path, fs::canonical(dir / "Songs/One Song.mp3").string());
    // An entry that leads to no audio file keeps the text written in the playlist, whether the
    // file exists, like readme.txt, or not.
    EXPECT_EQ(read->playlist.entries[2].path, "readme.txt");
    EXPECT_EQ(read->playlist.entries[3].path, "missing.mp3");
    EXPECT_EQ(read->songs, (std::vector<fs::path>{fs::canonical(dir / "Songs/One Song.mp3"),
                                                  fs::canonical(dir / "List/two.flac"),
                                                  fs::canonical(dir / "Real/three.mp3")}));
    EXPECT_FALSE(PlaylistFiles::read(dir / "List/none.m3u"));
}

// Named pipes called like playlists or named by a playlist's entries are never read: reading
// one would wait for a writer for ever.
TEST(PlaylistFiles, NamedPipesAreNeitherReadNorTaken)
{
    TempDir dir;
    touch(dir / "song.mp3");
    // Each pipe tests a different way in: as an entry of a playlist, as a playlist by its
    // extension, and as a text file whose header would have to be read.
    for (const char* name : {"pipe.mp3", "list.m3u", "notes.txt"})
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0644), 0);
    writeFile(dir / "Mix.m3u", "#EXTM3U\nsong.mp3\npipe.mp3\n");
    runDespitePipes(
        [&] {
            EXPECT_FALSE(PlaylistFiles::isPlaylist(dir / "notes.txt"));
            EXPECT_FALSE(PlaylistFiles::read(dir / "list.m3u"));
            const auto mix = PlaylistFiles::read(dir / "Mix.m3u");
            ASSERT_TRUE(mix);
            EXPECT_EQ(mix->songs, std::vector<fs::path>{fs::canonical(dir / "song.mp3")});
            // The pipe stays as an entry of the playlist although it isn't among the songs.
            EXPECT_EQ(mix->playlist.entries.size(), 2u);
        },
        {dir / "pipe.mp3", dir / "list.m3u", dir / "notes.txt"});
}

TEST(PlaylistFiles, EntriesSpelledInTheOtherUnicodeFormResolve)
{
    // Ten songs named with accents: the playlist spells each name decomposed, as a system that
    // stores names decomposed writes them, while the files here are named composed; and the
    // reverse in a second folder.
    const QString names[] = {"Caf\u00E9", "No\u00EBl", "Se\u00F1or", "\u00C5ngstr\u00F6m", "Cr\u00E8me",
                             "Na\u00EFve", "\u00DCber", "Fa\u00E7ade", "R\u00E9sum\u00E9", "Pi\u00F1ata"};
    auto form = [](const QString& name, QString::NormalizationForm nf) { return name.normalized(nf).toStdString(); };
    // NFC stores an accented letter as one character where there is one, NFD as the letter
    // followed by its accent: U+00E9 against "e" and U+0301. The bytes differ, so a plain
    // comparison of paths fails in both directions.
    for (auto [disk, written] : {std::pair{QString::NormalizationForm_C, QString::NormalizationForm_D},
                                 std::pair{QString::NormalizationForm_D, QString::NormalizationForm_C}}) {
        TempDir dir;
        std::string text = "#EXTM3U\n";
        std::vector<fs::path> expected;
        for (const QString& name : names) {
            // The folder name has an accent too, so the match must work for each part of the path
            // and not just for the file name.
            const fs::path file = dir / form("\u00C0lbum", disk) / (form(name, disk) + ".mp3");
            touch(file);
            // Taken after touch(), because canonical() needs an existing file. It records the
            // spelling on disk, which the results must use.
            expected.push_back(fs::canonical(file));
            text += (dir / form("\u00C0lbum", written) / (form(name, written) + ".mp3")).string() + "\n";
        }
        writeFile(dir / "Mix.m3u8", text);
        const auto read = PlaylistFiles::read(dir / "Mix.m3u8");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->songs, expected);
        ASSERT_EQ(read->playlist.entries.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(read->playlist.entries[i].path, expected[i].string());
    }
}

TEST(PlaylistFiles, PhoneBackupsAreReadInNameOrderWithTheirFileNamesAsKeys)
{
    TempDir dir;
    // Without a playlists folder there are simply no backups; it isn't an error.
    EXPECT_TRUE(PlaylistFiles::phoneBackups(dir.path()).empty());
    // The comma makes the folder first and then passes on the file's path.
    writeFile((fs::create_directories(dir / "playlists"), dir / "playlists/b.m3u"), "#EXTM3U\n#PLAYLIST:Bee\nx/y.mp3\n");
    writeFile(dir / "playlists/a.txt", "#EXTM3U\nsong.mp3\n");
    writeFile(dir / "playlists/c.txt", "not a playlist\n");
    writeFile(dir / "playlists/.d.m3u", "#EXTM3U\n");
    // A lone byte E9 isn't valid UTF-8. This file is left out of the backups, although read()
    // takes such a byte as Latin-1 in an .m3u file.
    writeFile(dir / "playlists/e.m3u", "#EXTM3U\n\xE9\n");
    const auto lists = PlaylistFiles::phoneBackups(dir.path());
    ASSERT_EQ(lists.size(), 2u);
    // a.txt comes first although b.m3u was written before it. It has no #PLAYLIST line, so its
    // name is the file name without the extension, while the key keeps the extension.
    EXPECT_EQ(lists[0].key, "a.txt");
    EXPECT_EQ(lists[0].name, "a");
    EXPECT_EQ(lists[0].origin, PlaylistOrigin::phone);
    EXPECT_EQ(lists[1].key, "b.m3u");
    EXPECT_EQ(lists[1].name, "Bee");
    ASSERT_EQ(lists[1].entries.size(), 1u);
    // The path stays as the phone wrote it, as there is no such file here to resolve it to.
    EXPECT_EQ(lists[1].entries[0].path, "x/y.mp3");
}

}
}
