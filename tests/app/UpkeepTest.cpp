/*
 * Runs the library's upkeep over a temporary store and music folder and checks what it repairs,
 * leaves alone and reports. The repairs sweep old temporary files, fill empty fields and digests,
 * correct wrong extensions, compose accented names and read titles from files. Several are
 * recorded by a meta flag, which keeps a later run from repeating them. Tests therefore set up
 * rows and files, sometimes preset a flag, call Library::run, and compare its answer with the
 * rows, files and flags.
 */
#include "app/Upkeep.h"

#include "AppTestSupport.h"
#include "audiofiles/AudioID.h"
#include "cleanup/CleanupQueries.h"
#include "playlists/PlaylistImport.h"
#include "store/DamagedLibrary.h"
#include "store/LibraryStore.h"
#include "store/MusicStore.h"
#include "support/Fixtures.h"
#include "support/LogCapture.h"
#include "audiofiles/Builders.h"

#include <gtest/gtest.h>

using namespace folvia;

namespace {

// The upkeep's report as it reached the log: its "folvia.app" info lines, one a line.
std::string report(const folvia::test::LogCapture& log)
{
    std::string text;
    // Warnings, debug lines and other categories are left out, so tests can compare the report as
    // a whole string.
    for (const auto& line : log.lines())
        if (line.type == QtInfoMsg && line.category == QLatin1String("folvia.app"))
            text += line.text.toStdString() + "\n";
    return text;
}

// A store and music folder of their own for one test. `dir` comes first, so it is destroyed last,
// after the store that has its files there. The store is held by pointer so that a test can close
// it and open another in its place.
struct Library {
    folvia::test::TempDir dir;
    std::unique_ptr<LibraryStore> store = std::make_unique<LibraryStore>(dir / "support");
    MusicStore music{dir / "music"};
    PlaylistMatcher matcher{(dir / "music").string(), {}};

    Library() { std::filesystem::create_directories(music.root); }

    // A song row for a file already in the music folder.
    int64_t add(const std::string& storePath, std::optional<int> trackNumber, const std::string& audioID)
    {
        // Year and genre are always filled, so for an MP3 a missing `trackNumber` is the gap a
        // test can choose. Only the row is made; a test that needs the file writes it separately.
        LibraryStore::NewTrack track;
        track.audioID = audioID;
        track.fileMD5 = "md5-" + audioID;
        track.storePath = storePath;
        track.tags.title = "T";
        track.tags.trackNumber = trackNumber;
        track.tags.year = 2001;
        track.tags.genre = "Rock";
        track.groupArtist = "A";
        track.format = "MP3";
        track.size = 1000;
        LibraryStore::SourceRecord source;
        source.path = "/src/" + storePath;
        return store->insert(track, source);
    }

    // Songs imported before digests were kept have none.
    void forgetDigests()
    {
        auto guard = store->lock();
        store->database().run("UPDATE tracks SET file_md5=NULL");
    }

    int withoutDigest()
    {
        // Counts rows whether or not their file exists. The query gives one row with the count, so
        // at(0) always has something to read.
        auto guard = store->lock();
        return int(store->database()
                       .query("SELECT count(*) FROM tracks WHERE file_md5 IS NULL", {},
                              [](const SQLiteDatabase::Row& row) { return row.int64(0); })
                       .at(0));
    }

    // `printed` gets the upkeep's report: its lines logged under "folvia.app", one a line.
    bool run(std::string* printed = nullptr)
    {
        // The capture begins right before the run and ends with this call, so messages from a
        // test's setup don't get into the report.
        folvia::test::LogCapture log;
        const bool changed = Upkeep::run(store.get(), music, matcher);
        if (printed)
            *printed = report(log);
        return changed;
    }
};

// Writes a file, making its folders first.
void put(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    folvia::test::writeFile(file, bytes);
}

void song(const std::filesystem::path& file, const std::vector<std::string>& args = {})
{
    // Makes real audio, half a second long, for repairs that read a file's content or tags. For
    // files whose content doesn't matter, put() is enough.
    std::filesystem::create_directories(file.parent_path());
    folvia::test::makeAudio(file, 0.5, args);
}

void age(const std::filesystem::path& file, int seconds)
{
    // Uses the clock that file times are kept in, so the subtraction needs no conversion.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

}

TEST(Upkeep, WithoutAStoreDoesNothing)
{
    folvia::test::TempDir dir;
    // Named and aged like the leftovers that a run with a store removes, so its survival shows
    // that the sweep was skipped too.
    const auto leftover = dir / "A/B/.folvia-123e4567-e89b-12d3-a456-426614174000.mp3";
    put(leftover, std::string(100, 'x'));
    age(leftover, 7200);
    folvia::test::LogCapture log;
    EXPECT_FALSE(Upkeep::run(nullptr, MusicStore{dir.path()}, PlaylistMatcher{}));
    EXPECT_TRUE(report(log).empty());
    EXPECT_TRUE(std::filesystem::exists(leftover));
}

TEST(Upkeep, ANewLibraryWritesTheThreeFlagsOnceAndAnswersFalse)
{
    Library lib;
    std::string printed;
    // The answer tells whether songs were changed. Setting flags doesn't count, so a new library
    // gives false both times.
    EXPECT_FALSE(lib.run(&printed));
    EXPECT_TRUE(printed.empty());
    // The flags are written although there was nothing to repair, so these repairs are not tried
    // on songs added later.
    for (const char* flag : {"filledID3v22Gaps", "renamedMisnamed", "recheckedBareArt"})
        EXPECT_EQ(lib.store->meta(flag), "1") << flag;
    EXPECT_FALSE(lib.run());
}

TEST(Upkeep, SweepsOldLeftoversAndSaysSoOnOneLine)
{
    Library lib;
    // The sizes add up to the 1000 bytes in the report: 400 + 300 + 300.
    const std::vector<std::pair<std::string, size_t>> leftovers{
        {"A/B/.folvia-123e4567-e89b-12d3-a456-426614174000.mp3", 400},
        {"A/B/.folvia-223e4567-e89b-12d3-a456-426614174000.flac", 300},
        {"A/C/.folvia-323e4567-e89b-12d3-a456-426614174000.m4a", 300},
    };
    for (const auto& [name, size] : leftovers) {
        put(lib.music.root / name, std::string(size, 'x'));
        age(lib.music.root / name, 7200);
    }
    const auto fresh = lib.music.root / "A/B/.folvia-423e4567-e89b-12d3-a456-426614174000.mp3";
    // Not aged, so it is seconds old where the others are two hours old. Its name matches theirs;
    // its age alone keeps it, as it may still be in use.
    put(fresh, "fresh");
    put(lib.music.root / "A/B/01 Song.mp3", "song");
    std::string printed;
    lib.run(&printed);
    EXPECT_EQ(printed, "upkeep: removed 3 leftover temporary files, 1000 bytes\n");
    EXPECT_TRUE(std::filesystem::exists(fresh));
    // The leftover was the only file in this folder, so the emptied folder goes with it. A/B stays
    // because it still holds two files.
    EXPECT_FALSE(std::filesystem::exists(lib.music.root / "A/C"));
    EXPECT_TRUE(std::filesystem::exists(lib.music.root / "A/B/01 Song.mp3"));
}

// A damaged library's rows can't be trusted to say which files are its own: the upkeep touches
// neither the library nor the music folder.
TEST(Upkeep, LeavesADamagedLibraryAndItsFilesAlone)
{
    Library lib;
    // Closes the store before its files are replaced by damaged ones; otherwise the open database
    // would still be using that folder.
    lib.store.reset();
    folvia::test::makeDamagedLibrary(lib.dir / "support");
    lib.store = std::make_unique<LibraryStore>(lib.dir / "support");
    const auto leftover = lib.music.root / "A/B/.folvia-123e4567-e89b-12d3-a456-426614174000.mp3";
    put(leftover, "left over");
    age(leftover, 7200);
    std::string printed;
    EXPECT_FALSE(lib.run(&printed));
    EXPECT_EQ(printed, "upkeep: skipped, the library file is damaged\n");
    EXPECT_TRUE(std::filesystem::exists(leftover));
    // No flag is written, so the skipped repairs are not mistaken for done ones.
    EXPECT_FALSE(lib.store->meta("recheckedBareArt"));
    EXPECT_TRUE(lib.store->readOnly());
}

TEST(Upkeep, AFlagHoldingAnyValueCountsAsDone)
{
    Library lib;
    const auto songPath = lib.music.root / "A/B/01 T.mp3";
    song(songPath, {"-metadata", "track=4"});
    lib.add("A/B/01 T.mp3", std::nullopt, "aaaa");
    // What counts is that the flag exists, not what it says: even with "0" the repair is skipped,
    // and the row stays without the track number 4 that its file holds.
    lib.store->setMeta("filledID3v22Gaps", "0");
    EXPECT_FALSE(lib.run());
    EXPECT_FALSE(lib.store->allTracks("")[0].trackNumber.has_value());
}

TEST(Upkeep, FillsEmptyMP3FieldsFromTheFileAndKeepsFilledOnes)
{
    Library lib;
    song(lib.music.root / "A/B/01 T.mp3", {"-metadata", "track=4"});
    song(lib.music.root / "A/B/02 U.mp3", {"-metadata", "track=9"});
    const int64_t empty = lib.add("A/B/01 T.mp3", std::nullopt, "aaaa");
    const int64_t filled = lib.add("A/B/02 U.mp3", 2, "bbbb");
    // Both rows got made-up digests when they were added. Clearing them gives the digest repair
    // something to do in the same run.
    lib.forgetDigests();
    EXPECT_TRUE(lib.run());
    const auto songs = lib.store->tracks(std::vector<int64_t>{empty, filled});
    ASSERT_EQ(songs.size(), 2u);
    // The empty field takes the file's 4. The second song keeps its own 2 although its file says
    // 9.
    EXPECT_EQ(songs[0].trackNumber, 4);
    EXPECT_EQ(songs[1].trackNumber, 2);
    // The whole-file digest of a song that lacked one is filled in as well.
    EXPECT_TRUE(songs[0].fileMD5.has_value());
    EXPECT_EQ(songs[0].fileMD5, AudioID::identify(lib.music.root / "A/B/01 T.mp3").fileMD5);
}

TEST(Upkeep, FileDigestsAreFilledFromTheMusicFolder)
{
    Library lib;
    // The different titles make the two files differ, so a digest taken from the wrong one would
    // not match.
    song(lib.music.root / "X/1.mp3", {"-metadata", "title=One"});
    song(lib.music.root / "X/2.mp3", {"-metadata", "title=Two"});
    lib.add("X/1.mp3", 1, "aaaa");
    lib.add("X/2.mp3", 2, "bbbb");
    // A row with no path at all, which has no file to read and must not stop the others.
    lib.add("", 3, "cccc");
    lib.forgetDigests();
    std::filesystem::remove(lib.music.root / "X/2.mp3");
    Upkeep::fillFileMD5s(*lib.store, lib.music);
    // Three rows lacked a digest and one could be read. The deleted file and the empty path leave
    // 2, and the second pass below changes nothing about them.
    EXPECT_EQ(lib.withoutDigest(), 2);
    const auto one = tracks(*lib.store, "t.store_path=?", {"X/1.mp3"});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].fileMD5, AudioID::identify(lib.music.root / "X/1.mp3").fileMD5);
    Upkeep::fillFileMD5s(*lib.store, lib.music);
    EXPECT_EQ(lib.withoutDigest(), 2);
}

TEST(Upkeep, GivesAMisnamedFileTheExtensionItsContentCallsFor)
{
    Library lib;
    // Marks the gap repair as done so that it plays no part in this test.
    lib.store->setMeta("filledID3v22Gaps", "1");
    song(lib.dir / "song.flac");
    std::filesystem::create_directories(lib.music.root / "A/B");
    // FLAC content under an MP3 name, twice. The second one's proper name is then taken by a file
    // the library doesn't know.
    std::filesystem::copy_file(lib.dir / "song.flac", lib.music.root / "A/B/01 T.mp3");
    std::filesystem::copy_file(lib.dir / "song.flac", lib.music.root / "A/B/02 U.mp3");
    put(lib.music.root / "A/B/02 U.flac", "taken by a file");
    const int64_t first = lib.add("A/B/01 T.mp3", 1, "aaaa");
    const int64_t second = lib.add("A/B/02 U.mp3", 2, "bbbb");
    // A row whose file is gone. It is passed over, and the flag is still set at the end.
    lib.add("A/B/03 Missing.mp3", 3, "cccc");

    EXPECT_TRUE(lib.run());
    const auto songs = lib.store->tracks(std::vector<int64_t>{first, second});
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].storePath, "A/B/01 T.flac");
    // Format, sample rate and duration come from the file's content, since the row was added as
    // "MP3" with neither of the others. The audio lasts 0.5 seconds, so 0.4 leaves some tolerance.
    EXPECT_EQ(songs[0].format, "FLAC");
    EXPECT_GT(songs[0].sampleRate, 0);
    EXPECT_GT(songs[0].duration, 0.4);
    // "02 U.flac" exists already, so the song becomes "02 U 2.flac". The check on the other file's
    // content shows that it wasn't overwritten.
    EXPECT_EQ(songs[1].storePath, "A/B/02 U 2.flac");
    EXPECT_TRUE(std::filesystem::exists(lib.music.root / "A/B/01 T.flac"));
    EXPECT_FALSE(std::filesystem::exists(lib.music.root / "A/B/01 T.mp3"));
    EXPECT_EQ(folvia::test::readFile(lib.music.root / "A/B/02 U.flac"), "taken by a file");
    EXPECT_EQ(lib.store->meta("renamedMisnamed"), "1");
}

TEST(Upkeep, AFileWhoseRowCannotBeUpdatedGoesBackAndTheRepairWaits)
{
    Library lib;
    lib.store->setMeta("filledID3v22Gaps", "1");
    song(lib.dir / "song.flac");
    std::filesystem::create_directories(lib.music.root / "A/B");
    std::filesystem::copy_file(lib.dir / "song.flac", lib.music.root / "A/B/01 T.mp3");
    const int64_t id = lib.add("A/B/01 T.mp3", 1, "aaaa");
    {
        auto guard = lib.store->lock();
        // Refuses only updates that touch the path, so the rename fails at the row. A temporary
        // trigger belongs to this connection and is not stored in the library file; it has to be
        // made through the store's own database.
        lib.store->database().execute(
            "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF store_path ON tracks BEGIN SELECT RAISE(ABORT, 'no'); END");
    }

    EXPECT_FALSE(lib.run());
    // Row and file must keep naming the same place: with the row unchanged, the file has to be
    // found under its old name and not under the new one.
    EXPECT_EQ(lib.store->tracks(std::vector<int64_t>{id}).at(0).storePath, "A/B/01 T.mp3");
    EXPECT_TRUE(std::filesystem::exists(lib.music.root / "A/B/01 T.mp3"));
    EXPECT_FALSE(std::filesystem::exists(lib.music.root / "A/B/01 T.flac"));
    // The flag stays unset after a failure. That is what lets the next run, with the trigger gone,
    // try again and succeed.
    EXPECT_EQ(lib.store->meta("renamedMisnamed"), std::nullopt);

    {
        auto guard = lib.store->lock();
        lib.store->database().execute("DROP TRIGGER temp.refuse");
    }
    EXPECT_TRUE(lib.run());
    EXPECT_EQ(lib.store->tracks(std::vector<int64_t>{id}).at(0).storePath, "A/B/01 T.flac");
    EXPECT_TRUE(std::filesystem::exists(lib.music.root / "A/B/01 T.flac"));
    EXPECT_EQ(lib.store->meta("renamedMisnamed"), "1");
}

TEST(Upkeep, NamesAreComposedOnceAndTheirFilesStayWhereTheyAre)
{
    Library lib;
    // One letter as a single code point, and below as "e" followed by a combining accent. They
    // look alike but differ as bytes, so grouping by plain comparison would split them into two
    // artists.
    const std::string composed = "Chlo\u00E9";
    const std::string decomposed = "Chloe\u0301";
    std::vector<std::string> paths;
    for (const std::string& name : {decomposed, composed}) {
        LibraryStore::NewTrack track;
        track.audioID = "audio-" + std::to_string(paths.size());
        track.fileMD5 = "md5-" + track.audioID;
        // The path is spelled like the names, so one of the two files has a decomposed path on
        // disk. The number in it, 0 or 1, keeps the paths different.
        track.storePath = name + "/" + name + "/" + std::to_string(paths.size()) + " " + name + ".mp3";
        track.tags.title = name;
        track.tags.artist = name;
        track.tags.albumArtist = name;
        track.tags.album = name;
        track.tags.genre = name;
        track.groupArtist = name;
        track.format = "MP3";
        put(lib.music.root / track.storePath, "song");
        LibraryStore::SourceRecord source;
        source.path = "/src/" + track.storePath;
        lib.store->insert(track, source);
        paths.push_back(track.storePath);
    }

    EXPECT_TRUE(lib.run());
    EXPECT_EQ(lib.store->meta("composedNames"), "1");
    const auto songs = lib.store->allTracks("");
    ASSERT_EQ(songs.size(), 2u);
    for (const Track& t : songs) {
        // All the names are checked against the composed form. The paths are compared with the
        // ones saved above, because changing a row's path alone would lose its file.
        for (const std::string* name : {&t.title, &t.artist, &t.albumArtist, &t.album, &t.genre, &t.groupArtist})
            EXPECT_EQ(*name, composed);
        // The files keep their names on disk.
        EXPECT_TRUE(std::find(paths.begin(), paths.end(), t.storePath) != paths.end()) << t.storePath;
        EXPECT_TRUE(std::filesystem::exists(lib.music.url(t.storePath))) << t.storePath;
    }
    // With the names now equal, the two songs form one album.
    EXPECT_EQ(lib.store->albums(AlbumFilter::all(), "").size(), 1u);
    EXPECT_FALSE(lib.run());
}

TEST(Upkeep, FLACAndID3v22SongsStillTitledByTheirFileNamesTakeTheTitleTheirFilesHold)
{
    Library lib;
    const auto dir = lib.dir / "made";
    std::filesystem::create_directories(dir);
    // Written without an ID3v2 tag or a Xing header, so the file is plain audio and a handmade tag
    // can be put in front of it.
    folvia::test::makeAudio(dir / "bare.mp3", 0.5, {"-write_id3v2", "0", "-write_xing", "0"});
    const std::string bare = folvia::test::readFile(dir / "bare.mp3");
    auto v22 = [&](const std::string& title) {
        using namespace folvia::test;
        // TT2 is the title frame of ID3v2.2, whose frame names have three letters. The 16 zero
        // bytes after it are padding.
        const Bytes tag = id3v2Tag(2, concat({id3v22Frame("TT2", id3Text(title, 0)), repeat(0, 16)}));
        return std::string(tag.begin(), tag.end()) + bare;
    };
    struct Case {
        const char* name;
        std::string storePath;
        std::string source;    // the file it was imported from
        std::string title;     // as the library had it
        std::string expected;  // after the upkeep
    };
    // A title counts as a file name when it equals the name, without extension, of the source or
    // of the stored file. "take 5" matches its source although the stored file is "01 take 5";
    // "take 6" matches the stored file; "Mine" matches neither and is kept.
    const std::vector<Case> cases = {
        {"FLAC titled by its source's name", "A/B/01 take 5.flac", "/in/take 5.flac", "take 5", "Real Title"},
        {"FLAC titled by its own name", "A/B/take 6.flac", "/in/x.flac", "take 6", "Real Title"},
        {"ID3v2.2 titled by its source's name", "A/B/01 t7.mp3", "/in/take 7.mp3", "take 7", "Real Title"},
        {"a title the user gave stays", "A/B/01 take 8.flac", "/in/take 8.flac", "Mine", "Mine"},
        {"an upper-case extension", "A/B/take 9.FLAC", "/in/y.flac", "take 9", "Real Title"},
    };
    std::vector<int64_t> ids;
    for (const Case& c : cases) {
        const auto file = lib.music.url(c.storePath);
        std::filesystem::create_directories(file.parent_path());
        if (c.storePath.ends_with(".mp3"))
            // ffmpeg writes no ID3v2.2 tags: this one is made by hand.
            folvia::test::writeFile(file, v22("Real Title"));
        else
            folvia::test::makeAudio(file, 0.5, {"-f", "flac", "-metadata", "title=Real Title"});
        LibraryStore::NewTrack track;
        track.audioID = "audio-" + std::to_string(ids.size());
        track.storePath = c.storePath;
        track.tags.title = c.title;
        track.groupArtist = "A";
        track.format = "FLAC";
        LibraryStore::SourceRecord source;
        source.path = c.source;
        ids.push_back(lib.store->insert(track, source));
    }
    // A FLAC file without a title keeps the file name its song has.
    put(lib.music.url("A/B/plain.flac"), "");
    folvia::test::makeAudio(lib.music.url("A/B/plain.flac"), 0.5, {"-f", "flac"});
    LibraryStore::NewTrack plain;
    plain.audioID = "audio-plain";
    plain.storePath = "A/B/plain.flac";
    plain.tags.title = "plain";
    plain.groupArtist = "A";
    // The source has no path, so only the stored file's own name can match the title "plain".
    lib.store->insert(plain, LibraryStore::SourceRecord{});

    EXPECT_TRUE(lib.run());
    EXPECT_EQ(lib.store->meta("readFileTitles"), "1");
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto found = tracks(*lib.store, "t.id=?", {ids[i]});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].title, cases[i].expected) << cases[i].name;
        // Taking a title from the file changes the row's title only; the file isn't renamed to
        // follow it.
        EXPECT_EQ(found[0].storePath, cases[i].storePath) << cases[i].name;
    }
    EXPECT_EQ(tracks(*lib.store, "t.store_path=?", {"A/B/plain.flac"}).at(0).title, "plain");

    // Once only: a song titled by its file name later is left to the user.
    {
        auto guard = lib.store->lock();
        // Puts the second song back into the state that the first run repaired. Were the flag not
        // respected, it would match again and become "Real Title".
        lib.store->database().run("UPDATE tracks SET title='take 6' WHERE id=?", {ids[1]});
    }
    EXPECT_FALSE(lib.run());
    EXPECT_EQ(tracks(*lib.store, "t.id=?", {ids[1]}).at(0).title, "take 6");
}
