/*
 * Drives the art controller over a temporary library of real song files, with its web lookups sent
 * to a scripted server inside the test. A test adds songs, sets album states in the store where it
 * needs them, starts a scan, look or write, and then turns the event loop until a notice, an alert
 * or the finished task shows the outcome. Results are checked in the notices, in the controller's
 * states and list, and in the files themselves.
 */
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/art/ArtController.h"

#include "AppTestSupport.h"
#include "art/ArtQueries.h"
#include "art/Pictures.h"
#include "art/ScriptedServer.h"
#include "audiofiles/AudioID.h"
#include "audiofiles/SongFileWriteGate.h"
#include "audiofiles/EmbeddedArt.h"
#include "audiofiles/TagWriter.h"
#include "store/LibraryStore.h"
#include "support/BackgroundWork.h"
#include "support/Fixtures.h"

#include <QImage>
#include <QSettings>

#include <gtest/gtest.h>

using namespace folvia;
using folvia::test::waitUntil;
using Status = AlbumArtState::Status;

namespace {

QByteArray picture(quint32 seed) { return test::noisyJpeg(seed, 40); }

// Fills in only artist and title. The artist is the one add() gives its songs, so the summary
// refers to the album those songs form.
AlbumSummary albumNamed(const std::string& title)
{
    AlbumSummary album;
    album.artist = "Ann";
    album.title = title;
    return album;
}

// The art controller with only its peers, its web lookups going to a server in the test, over
// a library of real song files.
struct ArtControllerTest : testing::Test {
    test::ScriptedServer server;
    std::unique_ptr<test::LibraryRig> fixture;
    std::unique_ptr<ArtController> made;
    // The same controller as `made`, which owns it; not valid after TearDown.
    ArtController* art = nullptr;

    void SetUp() override
    {
        QSettings settings;
        // The addresses are set before the controller is made, so no lookup of its own can start
        // with other ones.
        settings.setValue(QStringLiteral("art/itunes"), server.base());
        settings.setValue(QStringLiteral("art/musicBrainz"), server.base());
        settings.setValue(QStringLiteral("art/coverArtArchive"), server.base());
        fixture = std::make_unique<test::LibraryRig>();
        made = std::make_unique<ArtController>(fixture->library, fixture->notices);
        art = made.get();
    }
    void TearDown() override
    {
        // The order matters: work is stopped and waited for while everything it uses is alive,
        // then the controller goes before the library and notices it was given.
        art->stopArt();
        test::waitForBackgroundWork({&fixture->library, art});
        made.reset();
        fixture.reset();
        // Settings outlast the test, so the whole group is removed, taking the three addresses
        // with it.
        QSettings().remove(QStringLiteral("art"));
    }

    // Makes a short audio file, embeds the picture if one is given, and records the song in the
    // store. The returned track is read back from the store, so it carries the ID the insert gave
    // it.
    Track add(const std::string& album, const std::string& name, std::optional<QByteArray> withPicture = {})
    {
        const std::string storePath = "Ann/" + album + "/" + name;
        const auto file = fixture->dir / "music" / storePath;
        std::filesystem::create_directories(file.parent_path());
        test::makeAudio(file, 0.2);
        if (withPicture) {
            TagChanges changes;
            changes.artwork = withPicture->toStdString();
            TagWriter::write(changes, file);
        }
        LibraryStore::NewTrack track;
        // Built from the path, so songs at different paths get different IDs whatever their
        // generated audio is like.
        track.audioID = "audio-" + storePath;
        // The checksum here and the size below are taken after the picture is embedded, because
        // that write changes the file.
        track.fileMD5 = AudioID::identify(file).fileMD5;
        track.storePath = storePath;
        track.tags.title = name;
        track.tags.artist = "Ann";
        track.tags.album = album;
        track.groupArtist = "Ann";
        track.format = "MP3";
        track.size = int64_t(std::filesystem::file_size(file));
        LibraryStore::SourceRecord source;
        source.path = "/nowhere/" + storePath;
        return fixture->library.store()->tracks({fixture->library.store()->insert(track, source)}).at(0);
    }

    // Looks in the song file and not in the store, so it shows what was really written.
    bool carriesPicture(const Track& song) { return EmbeddedArt::hasArt(fixture->dir / "music" / song.storePath); }

    // Returns as soon as either a summary or an alert is present. One left from an earlier step
    // would end the wait at once, so tests clear it before acting again.
    bool noticeOrAlert()
    {
        return waitUntil([&] { return fixture->notices.lastImportSummary() || fixture->notices.alert(); });
    }
};

TEST(ArtSummary, CountsSongsAlbumsAndTheFirstThreeFailures)
{
    // The expected 1,234 needs the English thousands separator.
    test::useEnglishNumbers();
    using F = ArtFinder::Failure;
    struct Case {
        int64_t written;
        std::vector<F> failed;
        int64_t albums;
        const char* text;
    };
    // Albums are mentioned only when there are several: 1,234 songs on 1 album leave them out, 5
    // songs on 2 albums do not. With four failures the count says 4, but only A, B and C are
    // named.
    const Case cases[] = {
        {1, {}, 1, "Added art to 1 song"},
        {0, {}, 0, "Added art to 0 songs"},
        {5, {}, 2, "Added art to 5 songs on 2 albums"},
        {1234, {}, 1, "Added art to 1,234 songs"},
        {12, {{"A", "protected by Apple's DRM"}, {"B", "x"}, {"C", "y"}, {"D", "z"}}, 3, "Added art to 12 songs on 3 albums \u00B7 4 couldn't take it: A (protected by Apple's DRM), B (x), C (y)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArtController::artSummary(c.written, c.failed, c.albums), QString::fromUtf8(c.text));
}

TEST_F(ArtControllerTest, TheLookOrderPutsAlbumsNotLookedForFirstAndLeavesFoundAndRejectedOut)
{
    for (const char* title : {"A", "B", "C", "D", "E"})
        add(title, "01.mp3");
    AlbumSummary a = albumNamed("A"), c = albumNamed("C"), d = albumNamed("D"), e = albumNamed("E");
    setArtState(*fixture->library.store(), a, {Status::notFound, ""});
    setArtState(*fixture->library.store(), c, {Status::failed, ""});
    setArtState(*fixture->library.store(), d, {Status::found, "itunes"});
    // The same status as A; only the "rejected" beside it keeps E out of the order.
    setArtState(*fixture->library.store(), e, {Status::notFound, "rejected"});
    art->scanMissingArt();
    ASSERT_TRUE(waitUntil([&] { return art->missingArt().has_value() && !art->artTaskRunning(); }));
    std::vector<std::string> order;
    for (const AlbumSummary& album : art->artToLookFor())
        order.push_back(album.title);
    // B has no recorded state and comes first, then C, whose look failed, then A, where nothing
    // was found. D already has a find and E was rejected.
    EXPECT_EQ(order, (std::vector<std::string>{"B", "C", "A"}));
}

TEST_F(ArtControllerTest, AStoppedScanLeavesTheNewerTasksHandleAndProgressAlone)
{
    add("Blue", "01.mp3");
    server.answer = [](const test::ScriptedServer::Request&) {
        test::ScriptedServer::Answer answer;
        // The stalled answer keeps the look unfinished, so it is still running when the stopped
        // scan ends.
        answer.stall = true;
        return answer;
    };
    // All three calls come in one turn of the event loop, so the scan's end can only be handled
    // once the look is the current task.
    art->scanMissingArt();
    art->stopArt();
    art->lookForArt(std::vector<AlbumSummary>{albumNamed("Blue")});
    // The stopped scan ends while the look waits for the web.
    ASSERT_TRUE(waitUntil([&] { return art->missingArt().has_value(); }));
    // The scan's end has been handled by now. Had it cleared the shared handle or progress text,
    // this check or the next would fail.
    EXPECT_TRUE(art->artTaskRunning());
    EXPECT_EQ(art->artWork(), QStringLiteral("Looking for art: 1 of 1 \u2014 Blue"));

    art->stopArt();
    EXPECT_FALSE(art->artTaskRunning());
    EXPECT_EQ(art->artWork(), std::nullopt);
}

TEST_F(ArtControllerTest, ClearingSaysSoOnlyWhenSomethingWasCleared)
{
    const Track song = add("Blue", "01 song.mp3", picture(1));
    art->clearArt({song});
    ASSERT_TRUE(noticeOrAlert());
    EXPECT_EQ(fixture->notices.lastImportSummary(), QStringLiteral("Cleared the art from \u201C01 song.mp3\u201D"));
    EXPECT_FALSE(carriesPicture(song));

    // A song whose file cannot be written is not "cleared".
    fixture->notices.setLastImportSummary(std::nullopt);
    const Track gone = add("Green", "01 gone.mp3", picture(2));
    // The store still lists the song, but there is no file left to take the picture out of.
    std::filesystem::remove(fixture->dir / "music" / gone.storePath);
    art->clearArt({gone});
    ASSERT_TRUE(noticeOrAlert());
    EXPECT_EQ(fixture->notices.lastImportSummary(), std::nullopt);
    EXPECT_EQ(fixture->notices.alert(), QStringLiteral("Couldn't take the art out of \u201C01 gone.mp3\u201D."));
}

TEST_F(ArtControllerTest, UsingAllFoundArtCountsOnlyThePicturesApplied)
{
    test::useEnglishNumbers();
    // Both albums are marked found, but a picture is saved only for Blue. Its two songs make the
    // expected "2 songs", with no album count because one album was written.
    add("Blue", "01.mp3");
    add("Blue", "02.mp3");
    add("Green", "01.mp3");
    const ArtFinder& finder = *art->artFinder();
    finder.art().saveCandidate(picture(3), "Ann", "Blue");
    setArtState(*fixture->library.store(), albumNamed("Blue"), {Status::found, "itunes"});
    setArtState(*fixture->library.store(), albumNamed("Green"), {Status::found, "musicbrainz"});  // its file has gone
    art->scanMissingArt();
    ASSERT_TRUE(waitUntil([&] { return art->missingArt().has_value() && !art->artTaskRunning(); }));
    ASSERT_EQ(art->missingArt()->size(), 2u);

    art->useAllFoundArt();
    ASSERT_TRUE(noticeOrAlert());
    EXPECT_EQ(fixture->notices.lastImportSummary(), QStringLiteral("Added art to 2 songs"));
    // The key is artist and title joined by the character 0x1F. The literal is split because the B
    // of Blue would otherwise be read as another hex digit of the escape.
    EXPECT_EQ(art->artStates().at("Ann\x1F"
                                  "Blue"),
              (AlbumArtState{Status::applied, ""}));
    // With no picture to apply, Green keeps its state and source, and so stays on the list of
    // missing art below.
    EXPECT_EQ(art->artStates().at("Ann\x1F"
                                  "Green"),
              (AlbumArtState{Status::found, "musicbrainz"}));
    ASSERT_EQ(art->missingArt()->size(), 1u);
    EXPECT_EQ(art->missingArt()->front().title, "Green");
}

TEST_F(ArtControllerTest, ArtIsNotWrittenWhileAnotherWriterHoldsTheSongFiles)
{
    const Track song = add("Blue", "01.mp3");
    {
        // The name given here is what the alert shows as the task in the way. The hold lasts to
        // the end of this block, after which the same write goes through.
        auto held = fixture->library.songFileWrites()->tryEnter("a tag write");
        ASSERT_TRUE(held);
        art->useArt(picture(4), song);
        art->useArt(picture(4), albumNamed("Blue"), "chosen");
        // Checked without waiting: the refusal is reported within the call itself.
        ASSERT_TRUE(fixture->notices.alert());
        EXPECT_EQ(*fixture->notices.alert(), QStringLiteral("Album art can't be written now: Folvia is busy with a tag write. Try "
                                                            "again when it has finished."));
        // Lets any work that was started finish first, so that finding no picture proves nothing
        // was written late.
        ASSERT_TRUE(test::waitForBackgroundWork({&fixture->library, art}));
        EXPECT_FALSE(carriesPicture(song));
    }
    fixture->notices.setAlert(std::nullopt);
    art->useArt(picture(4), song);
    ASSERT_TRUE(noticeOrAlert());
    EXPECT_EQ(fixture->notices.lastImportSummary(), QStringLiteral("Added art to \u201C01.mp3\u201D"));
    EXPECT_TRUE(carriesPicture(song));
}

TEST_F(ArtControllerTest, ADroppedPictureForAnAlbumIsSavedWrittenAndTakesTheAlbumOffTheList)
{
    const Track bare = add("Blue", "01.mp3");
    art->scanMissingArt();
    ASSERT_TRUE(waitUntil([&] { return art->missingArt().has_value() && !art->artTaskRunning(); }));
    ASSERT_EQ(art->missingArt()->size(), 1u);
    const int64_t version = fixture->notices.libraryVersion();

    art->useArt(picture(5), albumNamed("Blue"), "chosen");
    ASSERT_TRUE(noticeOrAlert());
    EXPECT_EQ(fixture->notices.lastImportSummary(), QStringLiteral("Added art to 1 song"));
    EXPECT_TRUE(carriesPicture(bare));
    // The album leaves the list without a new scan.
    EXPECT_TRUE(art->missingArt()->empty());
    EXPECT_EQ(art->artStates().at("Ann\x1F"
                                  "Blue"),
              (AlbumArtState{Status::applied, "chosen"}));
    EXPECT_GT(fixture->notices.libraryVersion(), version);

    // Again, when every song has it: only the saved picture changes.
    fixture->notices.setLastImportSummary(std::nullopt);
    art->useArt(picture(6), albumNamed("Blue"), "chosen");
    ASSERT_TRUE(noticeOrAlert());
    EXPECT_EQ(fixture->notices.lastImportSummary(), QStringLiteral("Saved art for \u201C"
                                                                   "Blue\u201D"));
}

}
