/*
 * Runs imports over audio files made for each test and compares the music folder, the library and
 * the import history with what should be there. A test turns files into candidates, plan() drops
 * those that are known or gone and adds up sizes, and run() takes the rest, reporting progress
 * around each file. Many tests use that progress callback, or the observer of the reading ahead,
 * to change a file, a saved fix or the library at an exact moment of the run. The tests that mount
 * a file system skip themselves where mounting isn't possible.
 */
#include "ImportFixture.h"

#include "audiofiles/AudioID.h"
#include "cleanup/CleanupQueries.h"
#include "platform/FileCopy.h"
#include "platform/FileFacts.h"
#include "platform/media/MediaAsset.h"
#include "store/NumberText.h"
#include "support/Fixtures.h"
#include "support/LogCapture.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace folvia::test {
namespace {

using Outcome = ImportEvent::Outcome;
using namespace std::chrono_literals;

// A library song whose source is `file` as it stands, with its modification time moved by
// `offset` seconds and its size by `sizeDelta` bytes.
int64_t addKnown(LibraryStore& store, const std::filesystem::path& file, SourceKind kind, double offset,
                 int64_t sizeDelta = 0)
{
    // The file must exist at this point: its real size and time are the base from which the record
    // is shifted.
    const auto facts = platform::FileFacts::read(file);
    LibraryStore::NewTrack track;
    // The counter goes on across calls and tests, so two records for the same file still get
    // different audio IDs and store paths: "known-1", then "known-2".
    static int serial = 0;
    ++serial;
    track.audioID = "known-" + std::to_string(serial);
    track.storePath = "Known/" + std::to_string(serial) + file.filename().string();
    track.tags.title = "Known";
    track.groupArtist = "Known";
    LibraryStore::SourceRecord source;
    source.kind = kind;
    source.path = file.string();
    source.size = facts->size + sizeDelta;
    // The offset is applied to the time in seconds since 1970: with 0.5, the record claims the
    // file was changed half a second later than it was.
    source.modified = dateFromSeconds(secondsSince1970(facts->modified) + offset);
    return store.insert(track, source);
}

using ImporterPlanTest = ImportFixture;

TEST_F(ImporterPlanTest, EmptyListStillMakesTheMusicFolderAndReadsItsRoom)
{
    // With no candidates the plan still creates the music folder and asks its volume for the free
    // room. The decision is then to finish at once.
    const ImportPlan plan = importer.plan({});
    EXPECT_TRUE(std::filesystem::is_directory(music.root));
    EXPECT_TRUE(plan.candidates.empty());
    EXPECT_EQ(plan.alreadyKnown, 0);
    EXPECT_EQ(plan.totalBytes, 0);
    EXPECT_EQ(plan.copyBytes, 0);
    EXPECT_TRUE(plan.copyVolumes.empty());
    EXPECT_TRUE(plan.freeBytes.has_value());
    EXPECT_EQ(plan.decision(), ImportPlan::Decision::finishAtOnce);
}

TEST_F(ImporterPlanTest, KnownFilesNeedTheSameSizeAndATimeWithinOneSecond)
{
    struct Case {
        double offset;
        int64_t sizeDelta;
        bool known;
    };
    // Half a second either way still matches, a full second doesn't, and one byte more is enough
    // to make the file new again.
    const std::vector<Case> cases{{0, 0, true}, {0.5, 0, true}, {-0.5, 0, true}, {1.0, 0, false}, {0, 1, false}};
    int n = 0;
    for (const Case& c : cases) {
        // Each case has a file name of its own, "known0.mp3", "known1.mp3" and so on, so a record
        // made for an earlier case can't match a later one by its path.
        const auto file = song("known" + std::to_string(n++) + ".mp3", "T", "A");
        addKnown(*store, file, SourceKind::folder, c.offset, c.sizeDelta);
        const ImportPlan plan = importer.plan({candidate(file, SourceKind::folder)});
        EXPECT_EQ(plan.alreadyKnown, c.known ? 1 : 0) << c.offset << " " << c.sizeDelta;
        // A known file is counted and taken out of the candidates, so the two figures must move in
        // opposite directions.
        EXPECT_EQ(plan.candidates.size(), c.known ? 0u : 1u);
    }
}

TEST_F(ImporterPlanTest, AVanishedFileDropsOutAndSizesAddUp)
{
    const auto a = song("a.mp3", "A", "X");
    const auto b = song("b.mp3", "B", "X", 300);
    // This path is never created. The plan leaves it out without an error, and the files around it
    // keep their order.
    const auto gone = sources / "gone.mp3";
    const ImportPlan plan = importer.plan(candidates({a, gone, b}));
    ASSERT_EQ(plan.candidates.size(), 2u);
    EXPECT_EQ(plan.candidates[0].url, a);
    EXPECT_EQ(plan.candidates[1].url, b);
    EXPECT_EQ(plan.totalBytes, int64_t(std::filesystem::file_size(a) + std::filesystem::file_size(b)));
    // How much has to be really copied depends on whether the volume can clone, so the test checks
    // relations and not a number: at most the total, and a volume is listed exactly when there are
    // bytes to copy.
    EXPECT_LE(plan.copyBytes, plan.totalBytes);
    EXPECT_EQ(plan.copyVolumes.empty(), plan.copyBytes == 0);
}

TEST_F(ImporterPlanTest, DeletedSongsHoldBackEveryKindButDrops)
{
    const auto file = song("deleted.mp3", "D", "X");
    // The lookup compares kinds, so the file gets a deleted record of each. Otherwise the drop
    // would pass merely because no record of its own kind existed.
    for (SourceKind kind : {SourceKind::folder, SourceKind::drop}) {
        const int64_t id = addKnown(*store, file, kind, 0);
        store->moveToDeleted(id, ".Deleted/x" + std::to_string(id) + ".mp3");
    }
    EXPECT_EQ(importer.plan({candidate(file, SourceKind::folder)}).alreadyKnown, 1);
    // The drop gets through the plan in spite of its deleted record: dropping a file asks for it
    // by hand. Whether the song then comes in is decided later, by its audio.
    EXPECT_EQ(importer.plan({candidate(file, SourceKind::drop)}).candidates.size(), 1u);
}

TEST_F(ImporterPlanTest, DecisionsFollowRoomAndCopies)
{
    struct Case {
        size_t candidates;
        int64_t copyBytes;
        std::optional<int64_t> freeBytes;
        ImportPlan::Decision expected;
    };
    using D = ImportPlan::Decision;
    // An empty plan finishes before room is looked at. After that the free room must be larger
    // than the copies: 100 of 100 bytes is not enough, 99 of 100 is asked about. No copies at all
    // run at once, but not on a volume with 0 bytes free.
    const std::vector<Case> cases{
        {0, 500, 0, D::finishAtOnce},
        {2, 100, 100, D::notEnoughSpace},
        {2, 99, 100, D::confirm},
        {2, 0, 100, D::runAtOnce},
        {2, 0, 0, D::notEnoughSpace},
        // Room that can't be read is not "no room": clones run, real copies are asked about.
        {2, 0, std::nullopt, D::runAtOnce},
        {2, 10, std::nullopt, D::confirm},
    };
    for (const Case& c : cases) {
        ImportPlan plan;
        // The candidates are default-made and name no file, so the decision can rest only on their
        // number, the bytes to copy and the free room.
        plan.candidates.resize(c.candidates);
        plan.copyBytes = c.copyBytes;
        plan.freeBytes = c.freeBytes;
        EXPECT_EQ(plan.decision(), c.expected) << c.candidates << " " << c.copyBytes;
    }
}

using ImporterTakeTest = ImportFixture;

TEST_F(ImporterTakeTest, ANewSongIsCopiedFiledAndLogged)
{
    const auto file = song("blue.mp3", "Blue", "Skies");
    std::optional<int64_t> run;
    // The call also hands back the id of its history run, through which the events of this import
    // alone are read below.
    const ImportProgress progress = import({candidate(file)}, &run);
    EXPECT_EQ(progress.added, 1);
    EXPECT_EQ(progress.processed, 1);

    const auto logged = events(*run);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].outcome, Outcome::added);
    // The place is artist, album and title from the tags, not the source's own name "blue.mp3".
    EXPECT_EQ(logged[0].storePath, "Ann Lee/Skies/Blue.mp3");
    EXPECT_EQ(logged[0].title, "Blue");
    EXPECT_EQ(logged[0].sourcePath, file.string());
    EXPECT_EQ(musicFiles(), std::vector<std::string>{"Ann Lee/Skies/Blue.mp3"});
    EXPECT_EQ(readFile(music.root / "Ann Lee/Skies/Blue.mp3"), readFile(file));

    const auto songs = store->tracks(std::vector<int64_t>{*logged[0].trackID});
    ASSERT_EQ(songs.size(), 1u);
    // The digests are worked out again from the source file. They can equal the library's only if
    // the copy holds the same bytes and audio.
    const AudioIdentity identity = AudioID::identify(file);
    EXPECT_EQ(songs[0].audioID, identity.audioID);
    EXPECT_EQ(songs[0].fileMD5, identity.fileMD5);
    EXPECT_EQ(songs[0].format, "MP3");
    EXPECT_GT(songs[0].duration, 0.3);
    EXPECT_EQ(count("SELECT count(*) FROM sources WHERE kind='drop'"), 1);
}

TEST_F(ImporterTakeTest, WhetherASongCarriesAPictureIsRecordedUnderItsDigestAsItIsImported)
{
    std::string log;
    const auto cover = sources / "cover.png";
    ASSERT_EQ(runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=red:s=8x8", "-frames:v", "1", cover.string()},
                         &log),
              0)
        << log;
    // Adds the cover to an MP3 as a second stream. The audio is copied and not encoded again, and
    // the ID3 version is fixed so that the picture goes into the tag.
    const auto withPicture = [&](const std::filesystem::path& plain, const std::string& name) {
        // Written as MP3 whatever the name says, then named.
        const auto written = sources / "pictured-tmp.mp3";
        std::string log;
        EXPECT_EQ(runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", plain.string(), "-i", cover.string(), "-map", "0", "-map", "1", "-c", "copy", "-id3v2_version", "3", written.string()},
                             &log),
                  0)
            << log;
        // The plain file is removed once it has been read, and the rename then frees the temporary
        // name for the next call. The import is left with one file per title.
        std::filesystem::remove(plain);
        std::filesystem::rename(written, sources / name);
        return sources / name;
    };
    // Read ahead with its tags, or (misnamed) read from its staged copy.
    const std::vector<std::filesystem::path> files = {
        song("bare.mp3", "Bare", "One", 440),
        withPicture(song("a.mp3", "Pictured", "Two", 550), "pictured.mp3"),
        withPicture(song("b.mp3", "Misnamed", "Three", 660), "misnamed.m4a"),
    };
    EXPECT_EQ(import(candidates(files)).added, 3);
    std::map<std::string, int64_t> flags;
    auto locked = store->locked();
    // A picture flag holds only for the file whose digest is stored beside it. A song with a flag
    // but another digest drops out of the map, and the comparison below then fails.
    locked.db.stepAll("SELECT title, has_art FROM tracks WHERE art_md5 = file_md5", {},
                      [&](const SQLiteDatabase::Row& row) { flags[row.text(0)] = row.int64(1); });
    EXPECT_EQ(flags, (std::map<std::string, int64_t>{{"Bare", 0}, {"Pictured", 1}, {"Misnamed", 1}}));
}

TEST_F(ImporterTakeTest, TheSameRecordingOnTheSameAlbumIsAlreadyHad)
{
    const auto file = song("blue.mp3", "Blue", "Skies");
    import({candidate(file)});
    // Another folder, another name and another kind: nothing but the audio and the album can tell
    // that the song is here.
    const auto copy = sources / "again" / "blue copy.mp3";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(file, copy);
    ImportCandidate again = candidate(copy, SourceKind::folder);
    // Metadata given with the candidate takes precedence over the file's tags. This album differs
    // from "Skies" in case and in white space, which the comparison ignores.
    again.metadata = AudioTags{.title = "Blue", .album = "  SKIES "};

    std::optional<int64_t> run;
    const ImportProgress progress = import({again}, &run);
    EXPECT_EQ(progress.alreadyHad, 1);
    const auto logged = events(*run);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].outcome, Outcome::alreadyHad);
    EXPECT_EQ(logged[0].storePath, "Ann Lee/Skies/Blue.mp3");
    // The sentence quotes the song as the library has it, so "Skies" appears and not the offered "
    // SKIES ".
    EXPECT_EQ(logged[0].detail, "Already in the library as \u201CBlue\u201D \u2014 Ann Lee, \u201CSkies\u201D.");
    // The second file became another source of the same song. A later plan can then recognise it
    // by path, size and time without reading its audio.
    EXPECT_EQ(count("SELECT count(*) FROM sources"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM tracks"), 1);
}

// A group of copies is placed while the next is taken: a song of a group not yet recorded is
// already here for the files after it, in its group and in the next, as in one file at a time.
TEST_F(ImporterTakeTest, ASongNotYetRecordedIsAlreadyHadByTheFilesAfterIt)
{
    const auto file = song("blue.mp3", "Blue", "Skies");
    // More files than a group holds.
    const std::vector<ImportCandidate> items(300, candidate(file));
    std::optional<int64_t> run;
    // All 300 candidates are the same file, and the plan compares them with the library, not with
    // each other, so all of them reach the run. The first is added and the other 299 must find it.
    const ImportProgress progress = import(items, &run);
    EXPECT_EQ(progress.added, 1);
    EXPECT_EQ(progress.alreadyHad, 299);
    EXPECT_EQ(progress.failed, 0);
    EXPECT_EQ(count("SELECT count(*) FROM tracks"), 1);
    const auto logged = events(*run);
    ASSERT_EQ(logged.size(), 300u);
    for (const auto& event : logged) {
        // Files judged before the song had its row must still be logged with the id that row got
        // in the end, and with its final place.
        EXPECT_EQ(event.trackID, logged.front().trackID);
        EXPECT_EQ(event.storePath, "Ann Lee/Skies/Blue.mp3");
    }
    EXPECT_EQ(musicFiles(), std::vector<std::string>{"Ann Lee/Skies/Blue.mp3"});
}

// Album names are compared composed, trimmed of white space and lower-cased, in ASCII and
// beyond it alike.
TEST_F(ImporterTakeTest, TheSameAlbumIsTheSameWhateverItsCaseSpacesOrComposition)
{
    struct Case {
        std::string stored;
        std::string offered;
        bool same;
    };
    // White space is trimmed at the ends alone, so "Ski es" is another album, and so is one with a
    // full stop added. The no-break space counts as white space. An accent matters ("Cafe" is not
    // "Café"), but the way it is encoded doesn't.
    const std::vector<Case> cases = {
        {"Skies", "\t skies\r\n", true},
        {"Skies", "SKIES\v\f", true},
        {"Skies", "Ski es", false},
        {"Skies", "Skies.", false},
        {"Caf\u00E9", " CAF\u00C9 ", true},
        {"Caf\u00E9", "cafe\u0301", true},
        {"Caf\u00E9", "Cafe", false},
        {"Skies", "Skies\u00A0", true},
    };
    // A tone of its own gives each case other audio: 100 Hz, 101 Hz and so on. With the same tone,
    // a later case would meet the songs of the earlier ones in its family.
    int tone = 100;
    for (const Case& c : cases) {
        const auto file = song("album" + std::to_string(tone) + ".mp3", "Song", c.stored, tone);
        ++tone;
        import({candidate(file)});
        // The same path is offered again, but as a folder source where the first was a drop. The
        // plan compares kinds, so the file isn't known yet and goes on to the comparison of
        // albums.
        ImportCandidate again = candidate(file, SourceKind::folder);
        again.metadata = AudioTags{.album = c.offered};
        const ImportProgress progress = import({again});
        EXPECT_EQ(progress.alreadyHad, c.same ? 1 : 0) << c.stored << " / " << c.offered;
        EXPECT_EQ(progress.added, c.same ? 0 : 1) << c.stored << " / " << c.offered;
    }
}

TEST_F(ImporterTakeTest, TheSameRecordingOnAnotherAlbumGetsTheNextFamilyID)
{
    const auto file = song("blue.mp3", "Blue", "Skies");
    import({candidate(file)});
    ImportCandidate other = candidate(file, SourceKind::folder);
    // Same audio, other album: the recording is not a duplicate but a second song, which keeps its
    // own copy and is told apart by the suffix "#2".
    other.metadata = AudioTags{.album = "Best Of"};
    std::optional<int64_t> run;
    import({other}, &run);
    const auto logged = events(*run);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].outcome, Outcome::added);
    EXPECT_EQ(logged[0].detail, "The same recording is also on \u201CSkies\u201D; this album keeps its own copy.");
    const auto songs = store->tracks(std::vector<int64_t>{*logged[0].trackID});
    EXPECT_EQ(songs.at(0).audioID, AudioID::identify(file).audioID + "#2");
}

// The new song of a family takes the first ID from "#2" up that no song or deleted song holds,
// however the IDs in use are spread.
TEST_F(ImporterTakeTest, TheFamilyIDIsTheFirstFreeOne)
{
    struct Case {
        std::vector<std::string> songs;  // the suffixes the library's songs have
        std::string deleted;             // the suffix of a deleted song of another album, if any
        std::string expected;
    };
    // Numbers are compared as text: "#02" and "#1" are in use, yet "#2" is still free. A deleted
    // song's "#4" is skipped like a living one's, which leads to "#5". When just "#2" is taken,
    // the ID without a suffix is free and is used.
    const std::vector<Case> cases = {
        {{"", "#3", "#10"}, "", "#2"},
        {{"", "#2", "#3"}, "", "#4"},
        {{"", "#2", "#3"}, "#4", "#5"},
        {{"", "#02", "#1"}, "", "#2"},
        {{"#2"}, "", ""},
    };
    int tone = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto file = song("song" + std::to_string(tone) + ".mp3", "Song", "New Album", tone);
        tone += 40;
        const std::string family = AudioID::identify(file).audioID;
        int n = 0;
        for (const auto& suffix : c.songs) {
            LibraryStore::NewTrack track;
            track.audioID = family + suffix;
            // The library is shared by all the cases, so the store path holds the family as well
            // as the number to stay unique.
            track.storePath = "Old/" + family + std::to_string(++n) + ".mp3";
            track.tags.title = "Old";
            // None of these albums is "New Album". With an equal album the file would be found
            // already here and no new ID would be chosen.
            track.tags.album = "Old Album " + std::to_string(n);
            track.groupArtist = "Old";
            store->insert(track, {SourceKind::folder, "/old/" + track.storePath, 0, Date{}, std::nullopt});
        }
        // The deleted song is of another album too, so it holds back its ID but not the import of
        // this file.
        if (!c.deleted.empty())
            store->locked().db.run("INSERT INTO deleted_audio (audio_id, deleted, album) VALUES (?, 1, 'Gone Album')",
                                   {family + c.deleted});
        std::optional<int64_t> run;
        import({candidate(file)}, &run);
        const auto logged = events(*run);
        ASSERT_EQ(logged.size(), 1u);
        ASSERT_EQ(logged[0].outcome, Outcome::added);
        EXPECT_EQ(store->tracks(std::vector<int64_t>{*logged[0].trackID}).at(0).audioID, family + c.expected);
    }
}

TEST_F(ImporterTakeTest, OutcomesAndTheirDetails)
{
    // Four files for four paths through the run: one protected, one that isn't audio, one that
    // goes missing after the plan, and one whose name lies about its format.
    const auto protectedFile = sources / "locked.m4a";
    makeProtected(protectedFile);
    const auto corrupt = sources / "corrupt.mp3";
    writeFile(corrupt, std::string(4000, 'x'));
    const auto vanishing = song("vanishing.mp3", "V", "X", 200);
    const auto misnamed = sources / "liar.m4a";
    std::filesystem::copy_file(song("liar-src.mp3", "Liar", "Lies", 600), misnamed);

    const int64_t run = store->beginImportRun("Outcomes");
    const ImportPlan plan = importer.plan(candidates({protectedFile, corrupt, vanishing, misnamed}));
    // The file is removed after the plan. Had it gone earlier, the plan would have dropped it
    // without a word; now its turn comes and it fails with a reason.
    std::filesystem::remove(vanishing);
    const ImportProgress progress = importer.run(plan, run, {});
    EXPECT_EQ(progress.protectedCount, 1);
    EXPECT_EQ(progress.failed, 2);
    EXPECT_EQ(progress.added, 1);
    // Failed files are listed in the order of the plan. The protected one isn't among them, as it
    // has a count of its own.
    EXPECT_EQ(progress.failedFiles, (std::vector<std::filesystem::path>{corrupt, vanishing}));

    const auto logged = events(run);
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[0].outcome, Outcome::protectedFile);
    EXPECT_EQ(logged[0].detail, "Protected by Apple's DRM: only the Music app can play it.");
    EXPECT_EQ(logged[1].outcome, Outcome::failed);
    // With no tags to read, the title in the history is the file's name without its extension.
    EXPECT_EQ(logged[1].title, "corrupt");
    EXPECT_EQ(logged[1].detail, "Reading the audio: The file's content isn't audio Folvia can read.");
    EXPECT_EQ(logged[2].outcome, Outcome::failed);
    EXPECT_EQ(logged[2].detail, "Reading the file's size and dates: No such file or directory (generic 2)");
    EXPECT_EQ(logged[3].outcome, Outcome::added);
    // The copy is named after what it contains: the MP3 called "liar.m4a" is filed as ".mp3".
    EXPECT_EQ(logged[3].storePath, "Ann Lee/Lies/Liar.mp3");
    EXPECT_EQ(musicFiles(), std::vector<std::string>{"Ann Lee/Lies/Liar.mp3"});
}

TEST_F(ImporterTakeTest, AFailedFileReachesTheLogWithItsReasonEvenWithoutAHistory)
{
    const auto corrupt = sources / "corrupt.mp3";
    writeFile(corrupt, std::string(4000, 'x'));
    // The capture must be in place before the run starts, as the warning is written while the file
    // is taken. With no history run, the log is where the reason is kept.
    test::LogCapture log;
    const ImportProgress progress = importer.run(importer.plan(candidates({corrupt})), std::nullopt, {});
    EXPECT_EQ(progress.failed, 1);
    EXPECT_TRUE(log.has(QtWarningMsg, "folvia.import",
                        {"Couldn't import", QString::fromStdString(corrupt.string()),
                         "Reading the audio: The file's content isn't audio Folvia can read."}));
}

TEST_F(ImporterTakeTest, DeletedRecordingsStayOutUntilPurgedAndDroppedAgain)
{
    const auto file = song("blue.mp3", "Blue", "Skies");
    std::optional<int64_t> first;
    import({candidate(file)}, &first);
    const int64_t id = *events(*first).at(0).trackID;
    store->moveToDeleted(id, ".Deleted/Ann Lee/Skies/Blue.mp3");

    // The copy has a path no record knows, so the plan lets it through and the deletion has to be
    // recognised by its audio.
    const auto elsewhere = sources / "elsewhere.mp3";
    std::filesystem::copy_file(file, elsewhere);
    struct Step {
        SourceKind kind;
        bool purgeFirst;
        Outcome expected;
    };
    // While the song is among the deleted ones, both kinds are held back. The third step purges it
    // first, and a folder import is still refused. The last step purges nothing itself but comes
    // after that purge, so the drop brings the song in.
    for (const Step& step : {Step{SourceKind::folder, false, Outcome::deleted}, Step{SourceKind::drop, false, Outcome::deleted},
                             Step{SourceKind::folder, true, Outcome::deleted}, Step{SourceKind::drop, false, Outcome::added}}) {
        if (step.purgeFirst)
            store->purgeDeleted(id);
        std::optional<int64_t> run;
        import({candidate(elsewhere, step.kind)}, &run);
        const auto logged = events(*run);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].outcome, step.expected);
        if (step.expected == Outcome::deleted) {
            EXPECT_EQ(logged[0].detail, "This song was deleted here; Deleted Songs can put it back.");
        }
    }
}

TEST_F(ImporterTakeTest, SourceTagsAndSavedFixesDecideTheFiling)
{
    // The fix turns the artist "Ann Lee" into "Anne Lee" for files imported from here on.
    saveFix(*store, "artist", "", "Ann Lee", "Anne Lee");
    const auto file = song("blue.mp3", "Blue", "Skies");
    ImportCandidate c = candidate(file, SourceKind::musicApp);
    // Only a title and a track number are given, so album and artist come from the file's own
    // tags. The fix then changes the artist, which shows that fixes are applied after the two sets
    // of tags are merged.
    c.metadata = AudioTags{.title = "Blue Note", .trackNumber = 3};
    c.playCount = 7;
    c.dateAdded = dateFromSeconds(1'500'000'000);
    std::optional<int64_t> run;
    import({c}, &run);
    const auto songs = store->tracks(std::vector<int64_t>{*events(*run).at(0).trackID});
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].artist, "Anne Lee");
    EXPECT_EQ(songs[0].title, "Blue Note");
    EXPECT_EQ(songs[0].trackNumber, 3);
    EXPECT_EQ(songs[0].playCount, 7);
    // The date comes from the candidate and not from the moment of the import; the play count is
    // carried over in the same way.
    EXPECT_EQ(songs[0].dateAdded, dateFromSeconds(1'500'000'000));
    // The folder follows the corrected artist, and track number 3 is written with two digits
    // before the title.
    EXPECT_EQ(songs[0].storePath, "Anne Lee/Skies/03 Blue Note.mp3");
}

TEST_F(ImporterTakeTest, ATakenNameGetsTheNextFreeVariant)
{
    std::filesystem::create_directories(music.root / "Ann Lee/Skies");
    // A file that no song in the library names. The import must not overwrite it, so the new song
    // takes the name with " 2" added.
    writeFile(music.root / "Ann Lee/Skies/Blue.mp3", "stray");
    std::optional<int64_t> run;
    import({candidate(song("blue.mp3", "Blue", "Skies"))}, &run);
    EXPECT_EQ(events(*run).at(0).storePath, "Ann Lee/Skies/Blue 2.mp3");
}

// Trimming ". .. ." once leaves "..": such names once filed songs beside the music folder, or
// in the home folder above it.
TEST_F(ImporterTakeTest, NamesOfDotsAndSpacesFileTheSongInsideTheMusicFolder)
{
    // The music folder lies three levels down in the temporary folder. A path that climbed one or
    // two levels out of it would still end up where the walk below looks.
    const MusicStore home{dir / "Home" / "Music" / "Folvia"};
    Importer inside{store, home};
    const struct Case {
        std::string artist, album, title, expected;
    } cases[] = {
        {". .. .", ". .. .", "Dots", "Unknown Artist/Unknown Album/Dots.mp3"},
        {". .. .", "Skies", "Dots Artist", "Unknown Artist/Skies/Dots Artist.mp3"},
        {"Ann Lee", " . . . ", "Dots Album", "Ann Lee/Unknown Album/Dots Album.mp3"},
        {"..", "Skies", ". .. .", "Unknown Artist/Skies/Untitled.mp3"},
    };
    int tone = 300;
    std::vector<ImportCandidate> items;
    for (const Case& c : cases)
        items.push_back(candidate(song("dots" + std::to_string(tone) + ".mp3", c.title, c.album, tone += 50, c.artist)));
    const int64_t run = store->beginImportRun("Test");
    const ImportProgress progress = inside.run(inside.plan(items), run, {});
    EXPECT_EQ(progress.added, int64_t(std::size(cases)));
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(c.expected);
    std::vector<std::string> filed;
    for (const ImportEvent& event : events(run))
        filed.push_back(event.storePath.value_or(""));
    EXPECT_EQ(filed, expected);
    // Every file the import made is inside the music folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        // The walk skips the source files and the library's own folder. What is left was made by
        // the import and must lie under the music folder. The "/" at the end keeps a neighbour
        // such as "Folvia2" from passing.
        const std::string path = entry.path().string();
        if (entry.is_regular_file() && !path.starts_with(sources.string()) && !path.starts_with((dir / "Support").string()))
            EXPECT_TRUE(path.starts_with(home.root.string() + "/")) << path;
    }
    for (const std::string& path : expected)
        EXPECT_TRUE(std::filesystem::is_regular_file(home.root / path)) << path;
}

TEST_F(ImporterTakeTest, NamesSpeltComposedOrDecomposedAreOneArtistAlbumAndFolder)
{
    // "é" as one character, and as "e" followed by the combining acute accent.
    const std::string composed = "Chlo\u00E9";
    const std::string decomposed = "Chloe\u0301";
    // If both spellings had the same bytes, the rest of the test would prove nothing.
    ASSERT_NE(composed, decomposed);
    const auto one = song("one.mp3", "Un " + composed, composed + " Live", 440, composed);
    const auto two = song("two.mp3", "Deux " + decomposed, decomposed + " Live", 550, decomposed);
    const ImportProgress progress = import(candidates({one, two}));
    EXPECT_EQ(progress.added, 2);

    const auto songs = store->allTracks("");
    ASSERT_EQ(songs.size(), 2u);
    for (const Track& t : songs) {
        // Texts are stored composed whichever way the file spelt them, so grouping by plain
        // comparison in SQL finds one artist and one album.
        EXPECT_EQ(t.artist, composed);
        EXPECT_EQ(t.groupArtist, composed);
        EXPECT_EQ(t.album, composed + " Live");
        EXPECT_TRUE(t.title == "Un " + composed || t.title == "Deux " + composed) << t.title;
    }
    EXPECT_EQ(count("SELECT count(DISTINCT group_artist || '/' || album) FROM tracks"), 1);
    const std::string folder = composed + "/" + composed + " Live/";
    // Both songs lie in one folder, and the file names are composed as well.
    EXPECT_EQ(musicFiles(), (std::vector<std::string>{folder + "Deux " + composed + ".mp3", folder + "Un " + composed + ".mp3"}));
}

using ImporterRunTest = ImportFixture;

TEST_F(ImporterRunTest, ProgressIsReportedAroundEveryFileAndAddsUp)
{
    const auto files = std::vector{song("1.mp3", "One", "X", 100), song("2.mp3", "Two", "X", 200), song("3.mp3", "Three", "X", 300)};
    std::vector<ImportProgress> reports;
    const ImportProgress final = importer.run(importer.plan(candidates(files)), std::nullopt,
                                              [&](const ImportProgress& p) { reports.push_back(p); });
    // One report before and one after each of the three files, and one at the end: 3 × 2 + 1 = 7.
    ASSERT_EQ(reports.size(), 7u);
    for (const auto& p : reports)
        EXPECT_EQ(p.processed, p.added + p.alreadyHad + p.leftOut + p.protectedCount + p.failed);
    EXPECT_EQ(reports[0].current, "1");
    EXPECT_EQ(reports[0].processed, 0);
    EXPECT_EQ(reports[1].current, "1");
    EXPECT_EQ(reports[1].processed, 1);
    EXPECT_EQ(reports.back(), final);
    // The last report equals the returned progress and names no current file, which tells it apart
    // from the report after the third file.
    EXPECT_EQ(final.current, "");
    EXPECT_EQ(final.added, 3);
    EXPECT_FALSE(final.cancelled);
    EXPECT_EQ(count("SELECT count(*) FROM import_events"), 0);
    EXPECT_FALSE(std::filesystem::exists(music.root / ".staging"));
}

TEST_F(ImporterRunTest, AStopEndsTheRunBetweenFiles)
{
    const auto files = std::vector{song("1.mp3", "One", "X", 100), song("2.mp3", "Two", "X", 200), song("3.mp3", "Three", "X", 300)};
    const ImportPlan plan = importer.plan(candidates(files));

    // The stop is requested before the run begins. No file is started, and the one report that
    // comes is the final one, with the total known and nothing processed.
    std::stop_source before;
    before.request_stop();
    int calls = 0;
    ImportProgress p = importer.run(
        plan, std::nullopt, [&](const ImportProgress&) { ++calls; }, before.get_token());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(p.total, 3);
    EXPECT_EQ(p.processed, 0);
    EXPECT_TRUE(p.cancelled);

    // Stopped while the second file is being taken: it is finished, the third isn't started.
    std::stop_source during;
    p = importer.run(
        plan, std::nullopt, [&](const ImportProgress& r) {
            // This is the report just before the second file: one is done and "2" is current.
            if (r.processed == 1 && r.current == "2")
                during.request_stop();
        },
        during.get_token());
    EXPECT_EQ(p.processed, 2);
    EXPECT_TRUE(p.cancelled);
    EXPECT_FALSE(std::filesystem::exists(music.root / ".staging"));

    // An empty plan ends at once, not cancelled.
    p = importer.run(ImportPlan{}, std::nullopt, {}, before.get_token());
    EXPECT_FALSE(p.cancelled);
}

// Later files are read ahead while one is taken; a file replaced in between is filed with the
// digests of what was copied, never the old content's.
TEST_F(ImporterRunTest, AFileReplacedAfterItWasReadAheadKeepsTheDigestsOfItsCopy)
{
    const auto files = std::vector{song("1.mp3", "One", "X", 100), song("2.mp3", "Two", "X", 200), song("3.mp3", "Three", "X", 300)};
    // Other tags and another tone than the second file's, so that title, audio ID and file digest
    // all tell which content was used.
    const auto replacement = song("new.mp3", "Two Again", "X", 900);
    const AudioIdentity before = AudioID::identify(files[1]);
    const AudioIdentity after = AudioID::identify(replacement);
    ASSERT_NE(before.audioID, after.audioID);
    const ImportPlan plan = importer.plan(candidates(files));
    std::promise<void> secondRead;
    // The observer is called once a file's reading ahead has ended. The promise can be fulfilled
    // once, which fits since the plan holds this file once.
    importer.setReadAheadObserver([&](const std::filesystem::path& url) {
        if (url == files[1])
            secondRead.set_value();
    });

    // When the first file is done, the second is replaced once its reading ahead has ended.
    const ImportProgress p = importer.run(plan, std::nullopt, [&](const ImportProgress& r) {
        // This holds for a single report, the one after the first file, so the future is taken
        // once. Waiting here fixes the order: the old content has surely been read ahead, and the
        // second file's turn hasn't come yet.
        if (r.processed == 1 && r.current == "1") {
            secondRead.get_future().wait();
            std::filesystem::copy_file(replacement, files[1], std::filesystem::copy_options::overwrite_existing);
        }
    });
    EXPECT_EQ(p.added, 3);
    // Both digests must belong to the new content. A row that mixed the audio ID read ahead with
    // the digest of the copy would not be counted.
    EXPECT_EQ(count("SELECT count(*) FROM tracks WHERE audio_id = '" + after.audioID + "' AND file_md5 = '" + after.fileMD5 + "'"),
              1);
    EXPECT_EQ(count("SELECT count(*) FROM tracks WHERE audio_id = '" + before.audioID + "'"), 0);
    // Its tags too are the copy's, and so is the file placed: never a copy made ahead of the old content.
    EXPECT_EQ(count("SELECT count(*) FROM tracks WHERE title = 'Two Again'"), 1);
    EXPECT_EQ(AudioID::identify(music.url("Ann Lee/X/Two Again.mp3")).fileMD5, after.fileMD5);
}

// A file that looks new when it is read ahead is copied then; when its turn finds the song here
// after all (a saved fix moves it onto the album that has it), the copy goes at once and only
// the song the library had stays in the music folder.
TEST_F(ImporterRunTest, ACopyMadeAheadOfAFileFoundHereAfterAllIsDropped)
{
    import({candidate(song("blue.mp3", "Blue", "Skies"))});
    // Read ahead under its own tag "Skyes", the file seems to be on a new album. When its turn
    // comes, the fix makes that "Skies", where the song already is.
    saveFix(*store, "album", "Ann Lee", "Skyes", "Skies");
    const auto again = song("blue again.mp3", "Blue", "Skyes");
    const auto staging = music.root / ".staging";
    // Counts the MP3s in the staging folder at this moment. A folder that is missing, or goes away
    // during the walk, sets the error and ends the loop instead of throwing.
    auto stagedCopies = [&] {
        int copies = 0;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(staging, error), end; !error && it != end; it.increment(error))
            copies += it->path().extension() == ".mp3";
        return copies;
    };
    std::promise<int> readAhead;
    // The count is taken when the reading ahead ends, when the copy must be there. The plan holds
    // one file, so the promise is fulfilled once.
    importer.setReadAheadObserver([&](const std::filesystem::path&) { readAhead.set_value(stagedCopies()); });
    auto copiedAhead = readAhead.get_future();
    std::optional<int> copiesAfterTheFile;
    const ImportProgress p = importer.run(importer.plan({candidate(again)}), std::nullopt, [&](const ImportProgress& r) {
        // The file's turn waits for its reading ahead.
        if (r.processed == 0 && !r.current.empty())
            copiedAhead.wait();
        // Keeps the count from the first report after the file. The final report also has one
        // processed file, but by then the whole staging folder may be gone, and its 0 would prove
        // nothing.
        if (r.processed == 1 && !copiesAfterTheFile)
            copiesAfterTheFile = stagedCopies();
    });
    EXPECT_EQ(copiedAhead.get(), 1);
    EXPECT_EQ(p.alreadyHad, 1);
    EXPECT_EQ(copiesAfterTheFile, 0);
    EXPECT_EQ(musicFiles(), std::vector<std::string>{"Ann Lee/Skies/Blue.mp3"});
}

// What a run learnt of an audio family stands only while nobody else changes the library: a
// song renamed during the run is found under its new album by the next file of its audio.
TEST_F(ImporterRunTest, AFamilyChangedDuringTheRunIsReadAgain)
{
    const auto file = song("blue.mp3", "Blue", "Skies", 300);
    import({candidate(file)});
    const std::string audioID = AudioID::identify(file).audioID;
    ImportCandidate first = candidate(file, SourceKind::folder);
    // The first file is on an album the library doesn't have, so it is added as another song of
    // the family, and the run has then read that family.
    first.metadata = AudioTags{.album = "First"};
    const auto copy = sources / "again" / "blue.mp3";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(file, copy);
    ImportCandidate second = candidate(copy, SourceKind::folder);
    second.metadata = AudioTags{.album = "Renamed"};

    const ImportProgress p = importer.run(importer.plan({first, second}), std::nullopt, [&](const ImportProgress& r) {
        // This is true in two reports, after the first file and before the second, and the update
        // does no harm twice. It names the exact ID, so it renames the song that was there from
        // the start and not the one just added.
        if (r.processed == 1) {
            auto guard = store->lock();
            store->database().run("UPDATE tracks SET album = 'Renamed' WHERE audio_id = ?", {audioID});
        }
    });
    EXPECT_EQ(p.added, 1);
    EXPECT_EQ(p.alreadyHad, 1);
    // The song keeps its own source and gains the second file's. Had the run relied on what it had
    // read before the rename, it would have filed the second file as a new song.
    EXPECT_EQ(count("SELECT count(*) FROM sources s JOIN tracks t ON t.id = s.track_id WHERE t.audio_id = '" + audioID + "'"), 2);
}

// The saved fixes a run read stand only while nobody else changes the library: a fix saved
// during the run files the files after it.
TEST_F(ImporterRunTest, AFixSavedDuringTheRunFilesTheFilesAfterIt)
{
    const auto first = song("one.mp3", "One", "Skies", 300);
    const auto second = song("two.mp3", "Two", "Skies", 500);
    const ImportProgress p = importer.run(importer.plan(candidates({first, second})), std::nullopt,
                                          [&](const ImportProgress& r) {
                                              // The first file is done and the second not yet
                                              // taken. Naming the current file keeps the fix from
                                              // being saved again by the report before the second.
                                              if (r.processed == 1 && r.current == "one")
                                                  saveFix(*store, "artist", "", "Ann Lee", "Anne Lee");
                                          });
    EXPECT_EQ(p.added, 2);
    // The song already filed keeps the artist it came with; the fix reaches the second file alone.
    EXPECT_EQ(count("SELECT count(*) FROM tracks WHERE title = 'One' AND artist = 'Ann Lee'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM tracks WHERE title = 'Two' AND artist = 'Anne Lee'"), 1);
}

// Runs stage in folders of their own: a run that ends (and clears its staging) while another
// is under way doesn't take the other's staged copies away.
TEST_F(ImporterRunTest, OverlappingRunsKeepTheirOwnStaging)
{
    const auto first = std::vector{song("1.mp3", "One", "X", 100), song("2.mp3", "Two", "X", 200)};
    const auto second = song("3.mp3", "Three", "X", 300);
    Importer other(store, music);
    const ImportPlan otherPlan = other.plan({candidate(second)});
    bool nested = false;
    const ImportProgress p = importer.run(importer.plan(candidates(first)), std::nullopt, [&](const ImportProgress& r) {
        // The second run starts and ends inside a progress report of the first, so its clearing up
        // falls in the middle of the first run. The flag keeps it to one nested run, as two
        // reports have a processed count of 1.
        if (r.processed == 1 && !nested) {
            nested = true;
            EXPECT_EQ(other.run(otherPlan, std::nullopt, {}).added, 1);
        }
    });
    EXPECT_EQ(p.added, 2);
    EXPECT_EQ(p.failed, 0);
    // The shared parent folder is gone as well once the outer run, the last to end, has finished.
    EXPECT_FALSE(std::filesystem::exists(music.root / ".staging"));
}

// A stopped run that is still winding down logs only into its own history run, never into
// the run of the import started after it.
TEST_F(ImporterRunTest, EachRunLogsIntoItsOwnHistory)
{
    const auto files = std::vector{song("1.mp3", "One", "X", 100), song("2.mp3", "Two", "X", 200)};
    const auto later = song("3.mp3", "Three", "X", 300);
    const int64_t runA = store->beginImportRun("A");
    std::stop_source stopA;
    std::promise<void> started;
    const ImportPlan planA = importer.plan(candidates(files));
    // Run A gets a thread of its own and is held in its first report, so that it is certainly
    // under way when B is started from the test's own thread.
    std::thread a([&] {
        bool first = true;
        importer.run(
            planA, runA, [&](const ImportProgress&) {
                if (!first)
                    return;
                first = false;
                started.set_value();
                // Run A goes on only once it is stopped, so that it winds down while B waits.
                std::mutex mutex;
                std::unique_lock lock(mutex);
                // The predicate is false for ever and nobody notifies the variable, so only the
                // stop request ends this wait. The mutex is there because the wait needs one; it
                // guards no data.
                std::condition_variable_any().wait(lock, stopA.get_token(), [] { return false; });
            },
            stopA.get_token());
    });
    // Without this wait the stop could come before run A had begun to report, and the two runs
    // would not overlap.
    started.get_future().wait();
    stopA.request_stop();
    const int64_t runB = store->beginImportRun("B");
    importer.run(importer.plan({candidate(later)}), runB, {});
    // The thread uses variables of this function by reference, so it must have ended before they
    // go, and before the history of run A is read.
    a.join();
    for (const auto& event : events(runA))
        EXPECT_NE(event.title, "Three");
    ASSERT_EQ(events(runB).size(), 1u);
    EXPECT_EQ(events(runB)[0].title, "Three");
}

// A file system that has to be mounted for the test; skipped where mounting isn't allowed.
class Mounted {
public:
    Mounted(const std::filesystem::path& point, const std::string& command) : point_(point)
    {
        // A mount point has to exist before anything can be mounted on it.
        std::filesystem::create_directories(point);
        // Without root the command isn't even tried. In either case of failure the object is still
        // made, and the test asks ok() and skips.
        mounted_ = geteuid() == 0 && std::system(command.c_str()) == 0;
    }
    ~Mounted()
    {
        // The detached unmount takes the file system out of the tree at once, even if something
        // still has a file open on it.
        if (mounted_)
            ::umount2(point_.c_str(), MNT_DETACH);
        // What was found out about copying on this path belongs to the file system just taken
        // away. The next one under the same path may behave otherwise.
        platform::FileCopy::forgetProbes();
    }
    bool ok() const { return mounted_; }

private:
    std::filesystem::path point_;
    bool mounted_ = false;
};

TEST_F(ImporterRunTest, AFullDiskFailsTheFileAndLeavesNothingHalfCopied)
{
    // A file system of 64 KiB is laid over the music folder; the sound file below is larger than
    // that.
    Mounted small(music.root, "mount -t tmpfs -o size=64k tmpfs '" + music.root.string() + "' 2>/dev/null");
    if (!small.ok())
        GTEST_SKIP() << "can't mount a small file system here";
    const auto big = sources / "big.wav";
    makeAudio(big, 2.0);
    const int64_t run = store->beginImportRun("Full");
    const ImportPlan plan = importer.plan({candidate(big)});
    EXPECT_EQ(plan.decision(), ImportPlan::Decision::notEnoughSpace);
    // The plan has already said there isn't enough room. The run is started all the same, to reach
    // the moment when the copy itself meets the full disk.
    const ImportProgress p = importer.run(plan, run, {});
    EXPECT_EQ(p.failed, 1);
    const auto logged = events(run);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].detail, "Copying into Folvia: No space left on device (generic 28)");
    // The bytes that did fit must be gone again, both from the music folder and from staging.
    EXPECT_TRUE(musicFiles().empty());
    EXPECT_FALSE(std::filesystem::exists(music.root / ".staging"));
}

// A read-only music folder refuses the import once, with the reason; a run that can't make its
// staging folder says that reason for each file, not that a file is missing.
TEST_F(ImporterRunTest, AReadOnlyMusicFolderSaysWhy)
{
    const auto one = song("one.mp3", "One", "X", 100);
    const auto two = song("two.mp3", "Two", "X", 200);
    // Planned while the folder can still be written to. The run below then meets the read-only
    // folder with a valid plan in hand.
    const ImportPlan plan = importer.plan({candidate(one), candidate(two)});
    Mounted readOnly(music.root, "mount -t tmpfs -o ro tmpfs '" + music.root.string() + "' 2>/dev/null");
    if (!readOnly.ok())
        GTEST_SKIP() << "can't mount a file system here";
    try {
        importer.plan({candidate(one)});
        // Reached only if the plan didn't throw.
        ADD_FAILURE() << "a read-only music folder was planned into";
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("Read-only file system"), std::string::npos) << e.what();
    }
    const int64_t run = store->beginImportRun("Read-only");
    // Unlike the plan, the run doesn't throw: each of the two files fails and carries the reason
    // in its history line.
    const ImportProgress p = importer.run(plan, run, {});
    EXPECT_EQ(p.failed, 2);
    const auto logged = events(run);
    ASSERT_EQ(logged.size(), 2u);
    for (const auto& line : logged)
        EXPECT_NE(line.detail.find("Read-only file system"), std::string::npos) << line.detail;
}

// An added song and its history line are written together: a song the library refuses
// leaves no file and no "added" line, while a line that can't be written keeps the song. The
// songs taken with the refused one are added all the same, and found by a search.
TEST_F(ImporterRunTest, ASongAndItsHistoryLineAreOneCommit)
{
    // The refused song stands between two good ones, so the test shows that neither the one before
    // it nor the one after it is lost with it.
    const auto files = std::vector{song("before.mp3", "Before", "X", 300), song("refused.mp3", "Refused", "X", 100),
                                   song("after.mp3", "After", "X", 400)};
    // A temporary trigger belongs to this database connection and is not stored in the library
    // file. It aborts the insert of the one title and lets the others through.
    store->locked().db.run("CREATE TEMP TRIGGER refuse BEFORE INSERT ON tracks WHEN new.title = 'Refused' BEGIN SELECT RAISE(ABORT, 'no songs today'); END");
    int64_t run = store->beginImportRun("Refused");
    ImportProgress p = importer.run(importer.plan(candidates(files)), run, {});
    EXPECT_EQ(p.failed, 1);
    EXPECT_EQ(p.added, 2);
    auto logged = events(run);
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0].outcome, Outcome::added);
    EXPECT_EQ(logged[1].outcome, Outcome::failed);
    EXPECT_EQ(logged[1].detail, "Adding the song to the library: SQLite error: no songs today");
    EXPECT_EQ(logged[2].outcome, Outcome::added);
    EXPECT_EQ(musicFiles(), (std::vector<std::string>{"Ann Lee/X/After.mp3", "Ann Lee/X/Before.mp3"}));
    EXPECT_EQ(count("SELECT count(*) FROM tracks"), 2);
    // The text index must hold both songs too: a row in the song table alone would not be found by
    // a search.
    EXPECT_EQ(count("SELECT count(*) FROM tracks_fts WHERE tracks_fts MATCH 'before OR after'"), 2);
    store->locked().db.run("DROP TRIGGER refuse");

    const auto kept = song("kept.mp3", "Kept", "X", 200);
    // Now the history is what refuses: each line's insert is aborted, while songs can be inserted
    // freely.
    store->locked().db.run("CREATE TEMP TRIGGER mute BEFORE INSERT ON import_events BEGIN SELECT RAISE(ABORT, 'no lines today'); END");
    run = store->beginImportRun("Unlogged");
    p = importer.run(importer.plan({candidate(kept)}), run, {});
    EXPECT_EQ(p.added, 1);
    // The history is empty although a song was added: losing the line is the lesser harm, and the
    // song with its file stays.
    EXPECT_TRUE(events(run).empty());
    EXPECT_EQ(musicFiles(), (std::vector<std::string>{"Ann Lee/X/After.mp3", "Ann Lee/X/Before.mp3", "Ann Lee/X/Kept.mp3"}));
    EXPECT_EQ(count("SELECT count(*) FROM tracks"), 3);
}

TEST_F(ImporterRunTest, FilesOnACloningVolumeAreClonedNotCopied)
{
    if (geteuid() != 0 || std::system("command -v mkfs.xfs >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and mkfs.xfs";
    const auto image = dir / "xfs.img";
    const auto point = dir / "xfs";
    // The image is created sparse, and the file system gets reflink support, which is what lets
    // two files share the same blocks.
    if (std::system(("truncate -s 320M '" + image.string() + "' && mkfs.xfs -q -m reflink=1 '" + image.string() + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "mkfs.xfs failed";
    Mounted xfs(point, "mount -o loop '" + image.string() + "' '" + point.string() + "' 2>/dev/null");
    if (!xfs.ok())
        GTEST_SKIP() << "can't mount a loop device here";

    Importer onXFS(store, MusicStore{point / "Music"});
    // The source lies on the same volume as the music folder, since blocks can't be shared between
    // two file systems.
    const auto file = point / "Sources/blue.mp3";
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(song("blue.mp3", "Blue", "Skies"), file);
    const ImportPlan plan = onXFS.plan({candidate(file)});
    EXPECT_GT(plan.totalBytes, 0);
    // The file has a size but needs no new room, so nothing has to be asked and the import can run
    // at once.
    EXPECT_EQ(plan.copyBytes, 0);
    EXPECT_TRUE(plan.copyVolumes.empty());
    EXPECT_EQ(plan.decision(), ImportPlan::Decision::runAtOnce);
    EXPECT_EQ(onXFS.run(plan, std::nullopt, {}).added, 1);
    EXPECT_EQ(count("SELECT cloned FROM tracks"), 1);
    EXPECT_EQ(readFile(point / "Music/Ann Lee/Skies/Blue.mp3"), readFile(file));
}

// An ID3v2.3 tag of `frames` user text frames, each with a description of its own (as a
// tagger run amok writes them), or of one picture frame of `pictureBytes` bytes.
std::string id3Tag(int frames, size_t pictureBytes = 0)
{
    std::string body;
    // Appends one frame: the four-letter ID, the size of the data, two bytes of flags and the
    // data.
    auto frame = [&](const std::string& id, const std::string& data) {
        body += id;
        // In this version of the tag a frame's size is a plain number, highest byte first: 300 is
        // written as 00 00 01 2C.
        for (int shift = 24; shift >= 0; shift -= 8)
            body += char((data.size() >> shift) & 0xFF);
        body += std::string(2, '\0') + data;
    };
    for (int n = 0; n < frames; ++n)
        frame("TXXX", std::string("\x03") + "note " + std::to_string(n) + '\0' + "x");
    // The length is given because the text holds zero bytes; built from the literal alone, the
    // string would end before its first character. The bytes are 1 + 10 for "image/jpeg" + 3 = 14.
    if (pictureBytes)
        frame("APIC", std::string("\x00image/jpeg\x00\x03\x00", 14) + std::string(pictureBytes, '\xAB'));
    std::string tag = "ID3\x03";
    tag += std::string(2, '\0');
    // The size in the tag's header is written with seven bits to a byte, unlike the sizes of the
    // frames: 300 is 2 × 128 + 44 and becomes 00 00 02 2C.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += char((body.size() >> shift) & 0x7F);
    return tag + body;
}

// A named pipe called like a song, and a small MP3 whose ID3 tag holds 100,000 frames (which
// FFmpeg alone takes minutes to read), among songs: each fails at once with its reason, and
// the rest of the import goes on. Big tags of real files (a few thousand frames, a large
// picture) still come in. A file that keeps FFmpeg busy anyway (a WAV whose tag chunk holds
// many frames) is given up once its work has cost the budget.
TEST_F(ImporterRunTest, APipeAndAnAbsurdTagDontHoldTheImportBack)
{
    const auto pipe = sources / "song.mp3";
    // Opening a pipe to read it waits until somebody opens it to write, so a run that simply
    // opened this file would hang.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // MP3s whose one tag is ours, each of other audio.
    auto tagged = [&](const std::string& name, double seconds, const std::string& tag) {
        const auto bare = sources / ("bare-" + name);
        // No ID3 tag and no Xing frame of the encoder's own, so the tag put in front is the first
        // and only one. The lengths differ between the files so that they don't pass for the same
        // recording.
        makeAudio(bare, seconds, {"-id3v2_version", "0", "-write_xing", "0"});
        writeFile(sources / name, tag + readFile(bare));
        std::filesystem::remove(bare);
        return sources / name;
    };
    const auto absurd = tagged("absurd.mp3", 0.5, id3Tag(100'000));
    const auto lyrics = tagged("lyrics.mp3", 0.6, id3Tag(3'000));
    const auto picture = tagged("picture.mp3", 0.7, id3Tag(0, 3 << 20));
    const auto slow = sources / "slow.wav";
    {
        makeAudio(slow, 0.5);
        // The tag as a chunk before the audio: RIFF, its size, WAVE, then the chunks.
        std::string wav = readFile(slow);
        std::string tag = id3Tag(20'000);
        // Chunks begin at even offsets. The extra byte is added before the size is taken, so it is
        // counted as part of the tag chunk.
        if (tag.size() % 2)
            tag += '\0';
        std::string chunk = "id3 ";
        // RIFF numbers are written lowest byte first, the other way round from the tag inside.
        for (int shift = 0; shift < 32; shift += 8)
            chunk += char((tag.size() >> shift) & 0xFF);
        wav.insert(wav.find("data"), chunk + tag);
        // The outer size counts what follows the first eight bytes, so it has to be written anew
        // after the insertion.
        const uint32_t riff = uint32_t(wav.size() - 8);
        for (int i = 0; i < 4; ++i)
            wav[4 + i] = char((riff >> (8 * i)) & 0xFF);
        writeFile(slow, wav);
    }
    // The budget is shared by the whole process. The old value is kept and put back after the run,
    // so that later tests aren't held to two seconds.
    const auto before = platform::MediaAsset::workBudget();
    platform::MediaAsset::setWorkBudget(2s);

    // The bad files stand between good ones, and "2.mp3" comes last: it is added only if the run
    // gets past all the others.
    std::vector<std::filesystem::path> files{song("1.mp3", "One", "X", 100), pipe, absurd, lyrics, picture, slow,
                                             song("2.mp3", "Two", "X", 200)};
    const int64_t run = store->beginImportRun("Faults");
    ImportProgress progress;
    runDespitePipes([&] { progress = importer.run(importer.plan(candidates(files)), run, {}); }, {pipe});
    platform::MediaAsset::setWorkBudget(before);
    EXPECT_EQ(progress.added, 4);
    EXPECT_EQ(progress.failedFiles, (std::vector<std::filesystem::path>{pipe, absurd, slow}));

    // Keyed by file name, so one comparison checks the outcome and the exact wording for all seven
    // files.
    std::map<std::string, std::pair<Outcome, std::string>> logged;
    for (const ImportEvent& event : events(run))
        logged[std::filesystem::path(event.sourcePath).filename().string()] = {event.outcome, event.detail};
    const std::map<std::string, std::pair<Outcome, std::string>> expected{
        {"1.mp3", {Outcome::added, ""}},
        {"song.mp3",
         {Outcome::failed, "Reading the audio: It isn't a regular file (a named pipe, a device or a socket), so it wasn't read."}},
        {"absurd.mp3",
         {Outcome::failed, "Reading the audio: Its ID3 tag holds more than 10,000 frames, more than any tagger writes, so it wasn't read."}},
        {"lyrics.mp3", {Outcome::added, ""}},
        {"picture.mp3", {Outcome::added, ""}},
        {"slow.wav",
         {Outcome::failed, "Reading the audio: Reading it took more than 2 seconds of work without making sense of it, so it was given up."}},
        {"2.mp3", {Outcome::added, ""}},
    };
    EXPECT_EQ(logged, expected);
}

TEST(ImporterGroupArtist, FiledUnderArtistAndMerge)
{
    // The album artist comes first, then the artist, then a fixed name that depends on the flag.
    // An album artist of one space is not empty, so it wins over "A" and is returned as it stands.
    EXPECT_EQ(Importer::groupArtist(AudioTags{}, false), "Unknown Artist");
    EXPECT_EQ(Importer::groupArtist(AudioTags{}, true), "Various Artists");
    EXPECT_EQ(Importer::groupArtist(AudioTags{.artist = "A"}, false), "A");
    EXPECT_EQ(Importer::groupArtist(AudioTags{.artist = "A", .albumArtist = " "}, true), " ");

    AudioTags file{.title = "File", .album = "Album", .trackNumber = 5, .duration = 0};
    // A text replaces the file's unless it is empty: " " does, "" doesn't. The track number 3
    // replaces 5. The duration works the other way round and only fills a gap: 0 becomes 12, while
    // the 4 below stays.
    merge(file, AudioTags{.title = " ", .album = "", .trackNumber = 3, .duration = 12});
    EXPECT_EQ(file.title, " ");
    EXPECT_EQ(file.album, "Album");
    EXPECT_EQ(file.trackNumber, 3);
    EXPECT_EQ(file.duration, 12);
    AudioTags timed{.duration = 4};
    merge(timed, AudioTags{.duration = 12});
    EXPECT_EQ(timed.duration, 4);
}

}
}
