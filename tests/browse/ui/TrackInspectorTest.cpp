/*
 * Drives the pane that describes the selected songs and checks what it shows and does, using real
 * audio files in a throwaway library. A test imports files, sets the library or deleted selection
 * on the BrowseController, and reads labels, rows and buttons from the SongInfo or SeveralSongs
 * form that appears. A new selection switches the form at once, but a song's file details and the
 * refresh after a bumped library version arrive later, so tests wait with settle, refreshAfter or
 * waitForBackgroundWork before reading them. Tests that write to the store directly must bump the
 * version themselves, or the pane hears of nothing. The window tests drop the fixture's pane and
 * use the one inside a MainWindow, and the last test checks the window arithmetic alone.
 */
#include "app/AppTestSupport.h"
#include "app/LibraryModel.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/browse/BrowseController.h"
#include "app/ui/MainWindow.h"
#include "browse/InfoText.h"
#include "browse/ui/BrowsePages.h"
#include "browse/ui/InfoPaneViews.h"
#include "browse/ui/SeveralSongs.h"
#include "browse/ui/SongInfo.h"
#include "browse/ui/TrackInspector.h"
#include "playback/ui/NowPlayingStrip.h"
#include "playback/ui/SpectrumMeter.h"
#include "playlists/PlaylistEntry.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "widgets/Format.h"

#include "SongFiles.h"
#include "support/BackgroundWork.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <thread>

namespace folvia {
namespace {

using test::waitUntil;

// A model over a real library in a temporary folder, filled with files made by ffmpeg. Purged
// files go to a Trash inside the temporary folder.
struct InspectorFixture : testing::Test {
    // Declared first, so it is destroyed last, after everything that works in the folder.
    test::TempDir dir;
    // Read while the members are initialised, before the constructor body overwrites the variable,
    // so the destructor can put the old value back.
    QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    std::unique_ptr<LibraryModel> model;
    std::unique_ptr<TrackInspector> pane;
    // Number of files made so far in this test; import turns it into a different volume for each
    // file.
    int made = 0;

    InspectorFixture()
    {
        // The folder and the variable are set before the model exists, so that nothing the model
        // starts can look up the real data folder of the user running the tests.
        std::filesystem::create_directories(dir / "share");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "share").string()));
        // Expected texts such as "44.1 kHz" need a decimal point, whatever locale the machine
        // uses.
        test::useEnglishNumbers();
        model = std::make_unique<LibraryModel>(LibraryFolders{dir / "support", dir / "music"});
        // The pane gets its uses from the model, so the model has to be made first.
        pane = std::make_unique<TrackInspector>(uses());
    }

    // Built afresh on each call from the current model; the pane and the static
    // TrackInspector::shown calls both get theirs here.
    BrowseViewUses uses() const { return BrowsePages::uses(model.get()); }

    ~InspectorFixture() override
    {
        // The pane goes before the model, because it works on the model's controllers for as long
        // as it lives.
        pane.reset();
        model.reset();
        qputenv("XDG_DATA_HOME", oldDataHome);
    }

    // Dereferences the controller's store without a check, so it may be used only while the
    // library is open.
    LibraryStore& store() { return *model->libraryController().store(); }

    // Makes the file with ffmpeg (`args` before the output), adds it to the library as a
    // dropped file and answers its record.
    Track import(const std::string& name, std::vector<std::string> args, double seconds = 2.0)
    {
        const auto file = dir / "sources" / name;
        // ffmpeg does not create missing folders, so the one for the source file is made first.
        // The source stays outside "music", as a file dropped in from elsewhere would.
        std::filesystem::create_directories(file.parent_path());
        // Each song its own loudness, so no two share their audio.
        args.insert(args.begin(), {"-af", "volume=" + std::to_string(0.2 + 0.02 * double(++made))});
        // The volume filter stands before the caller's arguments. The first file gets 0.2 + 0.02 *
        // 1 = 0.22, the second 0.24, and so on; equal audio would give two songs the same
        // identity.
        test::makeAudio(file, seconds, args);
        Track track = test::addSongFile(store(), model->libraryController().music(), file);
        // The song went straight into the store, so the model has to be told that the library
        // changed.
        model->noticeBoard().bumpLibraryVersion();
        return track;
    }

    // Builds the ffmpeg arguments for a song's title and artist, with the album and further
    // options if given. The result is meant for import, which puts its own filter in front.
    static std::vector<std::string> tags(const std::string& title, const std::string& artist, const std::string& album,
                                         std::vector<std::string> more = {})
    {
        std::vector<std::string> args{"-metadata", "title=" + title, "-metadata", "artist=" + artist};
        // An empty album writes no album tag at all, which is how the tests get a song without
        // one.
        if (!album.empty())
            args.insert(args.end(), {"-metadata", "album=" + album});
        // Further arguments come last, after the tags, and may hold tags as well as encoder
        // options.
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Counts a signal's emissions for as long as it lives.
    struct Count {
        int n = 0;
        // Kept so the destructor can disconnect: the connected lambda holds this object's address,
        // and an emission after its death would write to a dead counter.
        QMetaObject::Connection connection;
        template <typename Sender, typename Signal>
        Count(Sender* sender, Signal signal)
        {
            connection = QObject::connect(sender, signal, [this] { ++n; });
        }
        ~Count() { QObject::disconnect(connection); }
    };

    // Waits for the pane's next refresh of the selection to finish.
    bool refreshAfter(const std::function<void()>& change)
    {
        // The counter is connected before the change runs, so a refresh that finishes inside
        // change() is counted too. Connecting afterwards could miss it and wait until the time
        // runs out.
        Count refreshed(pane.get(), &TrackInspector::refreshed);
        change();
        // False means that no refresh finished in time. A refresh whose read failed counts as
        // finished as well, which the failed-read test relies on.
        return waitUntil([&] { return refreshed.n > 0; });
    }

    // Null while the pane shows no single song, for example when several are selected or none.
    SongInfo* shownSong() { return pane->songInfo(); }

    // Finds a row by its label within one section. A missing section or row gives a marker text
    // instead of a crash, so a failed comparison says which of the two was absent, and a test can
    // also expect "<no row>".
    static QString row(InfoSection* section, const QString& label)
    {
        if (!section)
            return QStringLiteral("<no section>");
        for (auto* row : section->findChildren<InfoRow*>()) {
            if (row->row().label == label)
                return row->shownValue();
        }
        return QStringLiteral("<no row>");
    }

    // Looks the form up again on each call, so it follows a changed selection. It dereferences
    // shownSong(), so a single song must be shown.
    QString songRow(const QString& section, const QString& label) { return row(shownSong()->section(section), label); }

    static QString text(QWidget* root, const char* name)
    {
        auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Waits until the shown song's details and picture check are in.
    void settle()
    {
        // The form is fetched once and must outlive the wait, so the selection may not change
        // meanwhile. A failed ASSERT here leaves only this helper: the test is marked as failed
        // but carries on after the call.
        auto* info = shownSong();
        ASSERT_NE(info, nullptr);
        ASSERT_TRUE(waitUntil([&] { return info->loaded(); }));
    }
};

// Follows one song from import to pane: first its tags and file facts, then a play and a playlist
// added while it is shown.
TEST_F(InspectorFixture, OneSongShowsItsTagsAndTheFactsOfItsRealFile)
{
    const Track song = import("Blue.mp3", tags("Blue", "Ann Lee", "Colours",
                                               {"-metadata", "date=2004", "-metadata", "track=3", "-ar", "44100", "-c:a",
                                                "libmp3lame", "-b:a", "128k"}));
    // The form is there as soon as the selection is set; settle then waits for what is read from
    // the file.
    model->browseController().setSelection({song});
    ASSERT_NE(shownSong(), nullptr);
    settle();
    SongInfo* info = shownSong();

    EXPECT_EQ(text(info, "title"), QStringLiteral("Blue"));
    EXPECT_EQ(text(info, "artist"), QStringLiteral("Ann Lee"));
    EXPECT_EQ(text(info, "album"), QStringLiteral("Colours"));
    EXPECT_EQ(songRow("Tags", "Year"), QStringLiteral("2004"));
    EXPECT_EQ(songRow("Tags", "Track"), QStringLiteral("3"));
    // The file has no disc or album artist tag, so these rows stay and show a dash. "Filed Under"
    // has a value all the same, taken from the artist.
    EXPECT_EQ(songRow("Tags", "Disc"), QStringLiteral("\u2014"));
    EXPECT_EQ(songRow("Tags", "Album Artist"), QStringLiteral("\u2014"));
    EXPECT_EQ(songRow("Tags", "Filed Under"), QStringLiteral("Ann Lee"));

    EXPECT_EQ(songRow("File", "Kind"), QStringLiteral("MP3"));
    EXPECT_EQ(songRow("File", "Bitrate"), QStringLiteral("128 kbps"));
    EXPECT_EQ(songRow("File", "Sample Rate"), QStringLiteral("44.1 kHz"));
    EXPECT_EQ(songRow("File", "Length"), QStringLiteral("0:02"));
    // Measured on the library's own copy through storePath, not on the source file, because that
    // copy is what the pane describes.
    const auto fileSize = int64_t(std::filesystem::file_size(model->libraryController().music().url(song.storePath)));
    EXPECT_EQ(songRow("File", "Size"), Format::bytes(fileSize));
    // The temporary folder lies outside the home folder: the full path.
    EXPECT_EQ(songRow("File", "Where"), QString::fromStdString(model->libraryController().music().url(song.storePath).string()));
    EXPECT_EQ(songRow("File", "Plays"), QStringLiteral("None"));
    // A song that was never played has no such row at all, unlike the tag rows, which show a dash
    // when empty.
    EXPECT_EQ(songRow("File", "Last Played"), QStringLiteral("<no row>"));

    ASSERT_NE(info->section("Imported From"), nullptr);
    EXPECT_EQ(songRow("Imported From", "Dropped in"), QString::fromStdString((dir / "sources" / "Blue.mp3").string()));
    EXPECT_EQ(info->section("In Playlists"), nullptr);
    EXPECT_EQ(songRow("Identity", "Audio ID"), QString::fromStdString(song.audioID));
    // Compares the length apart from the value, so an ID that is empty in both places cannot pass.
    EXPECT_EQ(songRow("Identity", "Audio ID").size(), 32);
    for (auto* row : info->section("Identity")->findChildren<InfoRow*>())
        EXPECT_TRUE(row->row().monospaced);

    // A play and a playlist reach the pane with the next change of the library.
    const int64_t playlist = createPlaylist(store(), "Road Trip", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    // The playlist entry and the play below are written to the store without the model knowing, so
    // the pane still shows the old facts until the version is bumped.
    addTracks(store(), {song.id}, playlist, std::nullopt);
    store().recordPlay(song.id, dateFromSeconds(1'700'000'000));
    ASSERT_TRUE(refreshAfter([&] { model->noticeBoard().bumpLibraryVersion(); }));
    // The finished refresh brings the new record, but the details load separately, so they are
    // waited for again. The info pointer from before is still used: a refresh of the same song
    // must keep its form and not replace it.
    ASSERT_TRUE(waitUntil([&] { return info->loaded(); }));
    ASSERT_NE(info->section("In Playlists"), nullptr);
    EXPECT_EQ(songRow("File", "Plays"), QStringLiteral("1"));
    // Checks only that the row now exists, since the wording of a date depends on the time zone
    // and the current day.
    EXPECT_NE(songRow("File", "Last Played"), QStringLiteral("<no row>"));
    EXPECT_EQ(text(info->section("In Playlists"), "playlists"), QStringLiteral("Road Trip"));
}

// The two files leave out different tags: the FLAC has neither artist nor album, the AAC file
// lacks only the album.
TEST_F(InspectorFixture, MissingNamesShowTheirStandInsAndOtherFormatsTheirFacts)
{
    const Track flac = import("Lone.flac", {"-metadata", "title=Lone", "-ar", "48000"});
    const Track aac = import("Small.m4a", tags("Small", "Cy", "", {"-ar", "22050", "-c:a", "aac", "-b:a", "64k"}));

    model->browseController().setSelection({flac});
    settle();
    EXPECT_EQ(songRow("File", "Kind"), QStringLiteral("FLAC"));
    EXPECT_EQ(songRow("File", "Sample Rate"), QStringLiteral("48 kHz"));
    // No artist tag: the Filed Under artist stands under the title, the row shows "—".
    EXPECT_EQ(songRow("Tags", "Artist"), QStringLiteral("\u2014"));
    EXPECT_EQ(text(shownSong(), "artist"), QString::fromStdString(flac.groupArtist));
    EXPECT_EQ(text(shownSong(), "album"), QStringLiteral("Unknown Album"));
    EXPECT_EQ(songRow("Tags", "Album"), QStringLiteral("\u2014"));

    model->browseController().setSelection({aac});
    settle();
    EXPECT_EQ(songRow("File", "Kind"), QStringLiteral("AAC"));
    // 22050 Hz is 22.05 kHz, shown with one decimal as 22.1, while 48000 Hz above loses its
    // decimal and reads "48 kHz".
    EXPECT_EQ(songRow("File", "Sample Rate"), QStringLiteral("22.1 kHz"));
    EXPECT_EQ(songRow("Tags", "Artist"), QStringLiteral("Cy"));
}

// The songs are chosen so that each part of the summary has something to merge or to tell apart.
TEST_F(InspectorFixture, SeveralSongsAreSummedUp)
{
    const Track a = import("One.mp3", tags("One", "Ann", "Blue"));
    const Track b = import("Two.flac", tags("Two", "Ann", "Blue"), 3.0);
    const Track c = import("Three.mp3", tags("Three", "Bob", "Blue"));
    model->browseController().setSelection({a, b, c});
    SeveralSongs* several = pane->severalSongs();
    ASSERT_NE(several, nullptr);
    // No wait is needed here: the summary comes from the selected records themselves.
    EXPECT_EQ(several->countLabel()->text(), QStringLiteral("3 songs"));
    // Albums are told apart by artist as well as title: "Blue" by Ann holds two songs and "Blue"
    // by Bob one, which makes 2. The lengths add up to 2 + 3 + 2 = 7 seconds, hence 0 minutes.
    // Each format is named once, FLAC before MP3 although an MP3 was selected first.
    EXPECT_EQ(several->summaryLabel()->text(), QStringLiteral("2 albums \u00B7 0 min \u00B7 ")
                                                   + Format::bytes(a.size + b.size + c.size)
                                                   + QStringLiteral(" \u00B7 FLAC, MP3"));
    const auto titles = several->listedTitles();
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0]->text(), QStringLiteral("One"));
    EXPECT_EQ(titles[2]->text(), QStringLiteral("Three"));
    // All three titles fit in the list, so there is no line for further songs.
    EXPECT_EQ(several->moreLabel(), nullptr);
    ASSERT_NE(several->section("Tags"), nullptr);
    EXPECT_EQ(several->footer()->firstButton()->text(), QStringLiteral("Clear Album Art from 3 Songs"));
    EXPECT_EQ(several->footer()->secondButton()->text(), QStringLiteral("Delete 3 Songs"));
}

// Uses bare records instead of audio files, because the list needs only what the store holds;
// making 41 files would take far longer.
TEST_F(InspectorFixture, AtMostFortySongsAreListed)
{
    std::vector<Track> songs;
    for (int i = 0; i < 41; ++i) {
        LibraryStore::NewTrack track;
        // Each record has its own audio ID, store path and source path, so none can be taken for a
        // duplicate of another.
        track.audioID = "audio" + std::to_string(i);
        track.storePath = "A/B/" + std::to_string(i) + ".mp3";
        track.tags.title = "Song " + std::to_string(i);
        track.groupArtist = "A";
        track.format = "MP3";
        LibraryStore::SourceRecord source;
        source.path = "/x/" + std::to_string(i) + ".mp3";
        store().insert(track, source);
    }
    model->noticeBoard().bumpLibraryVersion();
    model->browseController().setSelection(store().allTracks(""));
    ASSERT_NE(pane->severalSongs(), nullptr);
    // One song beyond the limit is the smallest case that shows the extra line: 41 selected, 40
    // listed, 1 left over.
    EXPECT_EQ(pane->severalSongs()->listedTitles().size(), 40u);
    ASSERT_NE(pane->severalSongs()->moreLabel(), nullptr);
    EXPECT_EQ(pane->severalSongs()->moreLabel()->text(), QStringLiteral("and 1 more"));
}

// A library song and a deleted song are selected together, and the pane must choose the deleted
// one.
TEST_F(InspectorFixture, DeletedSongsShowTheirOwnFormAndWinOverLibrarySongs)
{
    const Track kept = import("Kept.mp3", tags("Kept", "Ann", "Blue"));
    const Track gone = import("Gone.mp3", tags("Gone", "Ann", "Blue"));
    model->libraryController().deleteSongs({gone});
    // Deleting finishes in the background; until the count reaches 1 the store may have no deleted
    // record, and front() below would read an empty list.
    ASSERT_TRUE(waitUntil([&] { return model->libraryController().deletedCount() == 1; }));
    const DeletedTrack deleted = store().deletedTracks("").front();

    model->browseController().setSelection({kept});
    // Setting the deleted selection does not clear the other one here, so both are filled when the
    // form is read.
    model->browseController().setDeletedSelection({deleted});
    SongInfo* info = shownSong();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->track().id, gone.id);
    ASSERT_TRUE(info->deleted());
    // Only the start and the end are compared, since the date between them changes with the day of
    // the run.
    EXPECT_TRUE(text(info, "deletedNote").startsWith(QStringLiteral("Deleted ")));
    EXPECT_TRUE(text(info, "deletedNote").endsWith(QStringLiteral(". It's out of the library, and off phones at their next sync.")));
    // A deleted song can be neither edited nor marked as a favourite, so these buttons are absent,
    // not merely disabled.
    EXPECT_EQ(info->section("Tags")->actionButton(), nullptr);
    EXPECT_EQ(info->favoriteButton(), nullptr);
    EXPECT_EQ(info->footer()->firstButton()->text(), QStringLiteral("Put Back"));
    EXPECT_EQ(info->footer()->secondButton()->text(), QStringLiteral("Delete Permanently\u2026"));
    EXPECT_TRUE(info->footer()->firstButton()->isEnabled());
    // The import source comes with the details that load later, so the section has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return info->section("Imported From") != nullptr; }));

    // Put Back brings it back into the library and out of the deleted selection.
    info->footer()->firstButton()->click();
    // The selection is emptied within the click, before the store has put the song back, so this
    // line has no wait and the next one does.
    EXPECT_TRUE(model->browseController().deletedSelection().empty());
    ASSERT_TRUE(waitUntil([&] { return model->libraryController().deletedCount() == 0; }));
    // The song returns under its old id, so whatever refers to that id finds it again.
    EXPECT_EQ(store().tracks(std::vector<int64_t>{gone.id}).size(), 1u);
}

// Goes through the question twice, once with Cancel and once with the deletion confirmed.
TEST_F(InspectorFixture, DeletingPermanentlyAsksFirst)
{
    const Track a = import("A.mp3", tags("A", "Ann", "Blue"));
    const Track b = import("B.mp3", tags("B", "Ann", "Blue"));
    const Track c = import("C.mp3", tags("C", "Ann", "Blue"));
    model->libraryController().deleteSongs({a, b, c});
    // The selection below is read from the store, so all three songs must have arrived there
    // first.
    ASSERT_TRUE(waitUntil([&] { return model->libraryController().deletedCount() == 3; }));
    model->browseController().setDeletedSelection(store().deletedTracks(""));
    SeveralSongs* several = pane->severalSongs();
    ASSERT_NE(several, nullptr);
    EXPECT_EQ(several->section("Tags"), nullptr);
    EXPECT_EQ(several->favoriteButton(), nullptr);
    EXPECT_EQ(several->footer()->firstButton()->text(), QStringLiteral("Put Back 3 Songs"));
    EXPECT_EQ(several->footer()->secondButton()->text(), QStringLiteral("Delete 3 Permanently\u2026"));

    several->footer()->secondButton()->click();
    // The question is up as soon as the click returns and does not block it, which lets the test
    // press its buttons from the same function.
    QMessageBox* question = several->footer()->confirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("Delete 3 songs permanently?"));
    question->button(QMessageBox::Cancel)->click();
    // A cancelled question causes no event to wait for. Letting all background work end first
    // proves that nothing was deleted, rather than not deleted yet.
    ASSERT_TRUE(test::waitForBackgroundWork({model.get(), pane.get()}));
    EXPECT_EQ(model->browseController().deletedSelection().size(), 3u);
    EXPECT_EQ(store().deletedCount(), 3);

    several->footer()->secondButton()->click();
    // Fetched again after the second click, since the pointer from the cancelled question may no
    // longer be valid.
    question = several->footer()->confirmation();
    ASSERT_NE(question, nullptr);
    // This button is found by its text because, unlike Cancel, it is not looked up as a standard
    // button.
    for (auto* button : question->buttons()) {
        if (button->text() == QStringLiteral("Delete Permanently"))
            button->click();
    }
    EXPECT_TRUE(model->browseController().deletedSelection().empty());
    ASSERT_TRUE(waitUntil([&] { return store().deletedCount() == 0; }));
}

// Checks the buttons for one song and then for two, pressing the heart in both forms and Delete at
// the end.
TEST_F(InspectorFixture, LibraryActionsAreEnabledOnlyWhereTheAppCanCarryThemOut)
{
    const Track a = import("A.mp3", tags("A", "Ann", "Blue"));
    const Track b = import("B.mp3", tags("B", "Ann", "Blue"));
    model->browseController().setSelection({a});
    // Whether the file holds a picture is known only after the file was checked, so the art button
    // is read after settle.
    settle();
    SongInfo* info = shownSong();
    // A file without a picture has no art to clear.
    EXPECT_FALSE(info->hasArt());
    EXPECT_EQ(info->footer()->firstButton()->text(), QStringLiteral("Clear Album Art"));
    // The button stays visible but disabled, and its tooltip still tells what it would do.
    EXPECT_FALSE(info->footer()->firstButton()->isEnabled());
    EXPECT_EQ(info->footer()->firstButton()->toolTip(), QStringLiteral("Takes the art out of this song's file"));
    EXPECT_TRUE(info->footer()->secondButton()->isEnabled());
    // Tags can be edited in the library.
    ASSERT_NE(info->section("Tags")->actionButton(), nullptr);
    EXPECT_EQ(info->section("Tags")->actionButton()->text(), QStringLiteral("Edit"));
    EXPECT_TRUE(info->section("Tags")->actionButton()->isEnabled());

    // The heart marks the song shown.
    auto* heart = qobject_cast<QAbstractButton*>(info->favoriteButton());
    ASSERT_NE(heart, nullptr);
    heart->click();
    // Read straight after the click: the mark is in place when the click returns.
    EXPECT_TRUE(model->libraryController().isFavorite({a}));

    model->browseController().setSelection({a, b});
    SeveralSongs* several = pane->severalSongs();
    ASSERT_NE(several, nullptr);
    // For several songs, the heart marks them all.
    heart = qobject_cast<QAbstractButton*>(several->favoriteButton());
    ASSERT_NE(heart, nullptr);
    // The selection is mixed at this point, as a was marked above and b was not. One click must
    // mark both and not flip each, which would take the mark from a.
    heart->click();
    EXPECT_TRUE(model->libraryController().isFavorite({a, b}));
    ASSERT_NE(several->writeTagsButton(), nullptr);
    EXPECT_EQ(several->writeTagsButton()->text(), QStringLiteral("Write Tags into Files\u2026"));
    EXPECT_TRUE(several->writeTagsButton()->isEnabled());
    // Several songs may always have art to clear, now that the app clears art.
    EXPECT_TRUE(several->footer()->firstButton()->isEnabled());

    // Delete asks nothing: the songs leave the selection at once and go to Deleted Songs.
    several->footer()->secondButton()->click();
    // The selection is already empty before the songs are counted as deleted, so the pane never
    // offers actions on songs that are on their way out.
    EXPECT_TRUE(model->browseController().selection().empty());
    ASSERT_TRUE(waitUntil([&] { return model->libraryController().deletedCount() == 2; }));
}

// Separates "the library could not be read" from "the song is gone": the first must change
// nothing, the second must close the pane.
TEST_F(InspectorFixture, AFailedReadKeepsTheSelectionAndThePane)
{
    const Track song = import("Kept.mp3", tags("Kept", "Ann", "Blue"));
    model->browseController().setSelection({song});
    ASSERT_NE(shownSong(), nullptr);
    {
        // A temporary view shadows the songs table on this connection: every song query fails.
        auto guard = store().lock();
        // The connection is used directly, so the store's lock is held; the block ends before the
        // next query, which needs the store itself.
        store().database().execute("CREATE TEMP VIEW tracks AS SELECT 1 AS gone");
    }
    // Proves that the view really breaks song queries; otherwise the checks below would pass
    // without a failed read.
    ASSERT_THROW(store().tracks(std::vector<int64_t>{song.id}), std::exception);
    // Connected after the selection was made, so it counts only changes caused by the failed
    // refresh.
    Count changed(&model->browseController(), &BrowseController::selectionChanged);
    ASSERT_TRUE(refreshAfter([&] { model->noticeBoard().bumpLibraryVersion(); }));
    EXPECT_EQ(model->browseController().selection(), std::vector<Track>{song});
    EXPECT_EQ(changed.n, 0);
    EXPECT_NE(shownSong(), nullptr);
    // The pane was never put on screen in this test: shown() answers from the selections, not from
    // the widget's visibility.
    EXPECT_TRUE(TrackInspector::shown(uses()));

    {
        auto guard = store().lock();
        // The temp. prefix names the view's own schema, so the statement can only mean the view
        // and not the real table.
        store().database().execute("DROP VIEW temp.tracks");
    }
    // Once the library reads again, a song that really left it drops out and the pane closes.
    store().moveToDeleted(song.id, ".Deleted/Kept.mp3");
    // The song was moved in the store behind the controller's back, so its leaving the selection
    // can come only from this refresh.
    ASSERT_TRUE(refreshAfter([&] { model->noticeBoard().bumpLibraryVersion(); }));
    EXPECT_TRUE(model->browseController().selection().empty());
    EXPECT_FALSE(TrackInspector::shown(uses()));
    EXPECT_EQ(pane->content(), nullptr);
}

// First a refresh without any change, then one after a record was edited in the database.
TEST_F(InspectorFixture, RefreshBringsEditedRecordsAndLeavesUnchangedOnesAlone)
{
    const Track a = import("A.mp3", tags("A", "Ann", "Blue"));
    const Track b = import("B.mp3", tags("B", "Ann", "Blue"));
    // Selected in the reverse of the import order, so a refresh that took over the order of the
    // database would be noticed.
    model->browseController().setSelection({b, a});
    Count changed(&model->browseController(), &BrowseController::selectionChanged);
    ASSERT_TRUE(refreshAfter([&] { model->noticeBoard().bumpLibraryVersion(); }));
    // Equal records must not count as a new selection, or each library change would make all
    // listeners rebuild for nothing.
    EXPECT_EQ(changed.n, 0);

    {
        auto guard = store().lock();
        // The title is changed by SQL alone, so the selected record is out of date until the next
        // refresh. Only b is touched; a must come through unchanged.
        store().database().run("UPDATE tracks SET title=? WHERE id=?", {std::string("B, edited"), b.id});
    }
    ASSERT_TRUE(refreshAfter([&] { model->noticeBoard().bumpLibraryVersion(); }));
    ASSERT_EQ(model->browseController().selection().size(), 2u);
    EXPECT_EQ(model->browseController().selection()[0].title, "B, edited");  // the order of the selection stays
    EXPECT_EQ(model->browseController().selection()[1], a);
    EXPECT_EQ(pane->severalSongs()->listedTitles()[0]->text(), QStringLiteral("B, edited"));
}

// Builds a race on purpose: a refresh for a is held back by the store's lock until b has been
// selected.
TEST_F(InspectorFixture, AnAnswerForAnOlderSelectionIsDropped)
{
    const Track a = import("A.mp3", tags("A", "Ann", "Blue"));
    const Track b = import("B.mp3", tags("B", "Ann", "Blue"));
    model->browseController().setSelection({a});
    // Starts from a state without running work, so that the task counted below is the refresh and
    // not a leftover from loading.
    ASSERT_TRUE(test::waitForBackgroundWork({model.get(), pane.get()}));
    {
        // The library is busy: the refresh for the edited song waits while the user picks another.
        auto guard = store().lock();
        store().database().run("UPDATE tracks SET title=? WHERE id=?", {std::string("A, edited"), a.id});
        model->noticeBoard().bumpLibraryVersion();
        // Checked while the lock is still held. Without a waiting task the selection would change
        // after the refresh had ended, and the test would prove nothing.
        EXPECT_GE(test::backgroundTasks(*pane), 1) << "the refresh for the edited song waits for the library";
        model->browseController().setSelection({b});
    }
    // The lock is released at the end of the block above, so the late answer for a arrives during
    // this wait. Applying it would bring a back in place of b.
    ASSERT_TRUE(test::waitForBackgroundWork({model.get(), pane.get()}));
    EXPECT_EQ(model->browseController().selection(), std::vector<Track>{b});
    EXPECT_EQ(shownSong()->track(), b);
}

// The button acts on the selections, and the pane empties as a result of that.
TEST_F(InspectorFixture, CloseEmptiesBothSelections)
{
    const Track a = import("A.mp3", tags("A", "Ann", "Blue"));
    model->browseController().setSelection({a});
    pane->show();
    ASSERT_TRUE(TrackInspector::shown(uses()));
    EXPECT_EQ(pane->closeButton()->text(), QStringLiteral("Close"));
    pane->closeButton()->click();
    // All of these are checked without waiting: the click has cleared the selections and removed
    // the form when it returns.
    EXPECT_TRUE(model->browseController().selection().empty());
    EXPECT_TRUE(model->browseController().deletedSelection().empty());
    EXPECT_FALSE(TrackInspector::shown(uses()));
    EXPECT_EQ(pane->content(), nullptr);
}

// Here the window decides on the pane's visibility from the selection, with no call to show() on
// the pane.
TEST_F(InspectorFixture, TheMainWindowShowsThePaneWhileSongsAreSelected)
{
    const Track a = import("A.mp3", tags("A", "Ann", "Blue"));
    // The window has its own inspector. The fixture's pane is dropped first, so that only one of
    // them answers to the selection.
    pane.reset();
    MainWindow window(model.get());
    window.show();
    auto* inspector = window.findChild<TrackInspector*>();
    ASSERT_NE(inspector, nullptr);
    EXPECT_FALSE(inspector->isVisible());

    model->browseController().setSelection({a});
    EXPECT_TRUE(inspector->isVisible());
    // The limits are the pane's own constants, so the check holds whatever width the window's
    // layout picks between them.
    EXPECT_GE(inspector->width(), TrackInspector::minimumWidth);
    EXPECT_LE(inspector->width(), TrackInspector::maximumWidth);

    // Closing the pane, by its button or its shortcut, clears the selection and hides it.
    inspector->closeButton()->click();
    EXPECT_TRUE(model->browseController().selection().empty());
    EXPECT_FALSE(inspector->isVisible());

    model->browseController().setSelection({a});
    ASSERT_TRUE(inspector->isVisible());
    model->browseController().setSelection({});
    EXPECT_FALSE(inspector->isVisible());
}

// Opens and closes the pane twice, the second time with the window resized in between.
TEST_F(InspectorFixture, TheWidthThePaneAddedIsGivenBackWhenItCloses)
{
    const Track a = import("A.mp3", tags("A", "Ann", "Blue"));
    pane.reset();
    MainWindow window(model.get());
    // Small enough for the test screen, and narrower than its minimum and the pane.
    window.setMinimumWidth(400);
    window.resize(500, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window system may apply a size later than resize() returns, so the starting width is
    // waited for before anything is measured.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() == 500; }));
    const int screen = window.screen()->availableGeometry().width();
    // Without this much room the window could not grow as expected, so the test is skipped instead
    // of failing on a small screen.
    if (screen < 400 + TrackInspector::idealWidth)
        GTEST_SKIP() << "the test screen (" << screen << ") is too narrow to grow the window";
    auto* inspector = window.findChild<TrackInspector*>();
    ASSERT_NE(inspector, nullptr);

    // It grows by what its content needs beside the pane, not by its own minimum.
    const int needed = window.minimumSizeHint().width() + TrackInspector::idealWidth;
    // Makes sure that the window really is too narrow for page and pane together; if not, opening
    // the pane would change nothing and the next checks would be empty.
    ASSERT_GT(needed, 500);
    model->browseController().setSelection({a});
    ASSERT_TRUE(inspector->isVisible());
    // Growth ends at the width of the screen's free area, even if page and pane need more.
    EXPECT_EQ(window.width(), std::min(needed, screen));
    model->browseController().setSelection({});
    EXPECT_FALSE(inspector->isVisible());
    // Back to exactly the starting width, so opening and closing the pane repeatedly does not
    // widen the window step by step.
    EXPECT_EQ(window.width(), 500);

    // A window the user sized meanwhile keeps the user's width.
    model->browseController().setSelection({a});
    ASSERT_TRUE(inspector->isVisible());
    // Stands for a user dragging the window's edge while the pane is open. From then on the width
    // is no longer the one the pane caused, so closing must leave 760 and not go back to 500.
    window.resize(760, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() == 760; }));
    model->browseController().setSelection({});
    EXPECT_EQ(window.width(), 760);
}

// The window at the size it first opens with holds its page and the pane without growing: the
// now-playing strip gives up its meter rather than asking for more room.
TEST_F(InspectorFixture, AtItsFirstSizeTheWindowHoldsThePageAndThePaneWithoutGrowing)
{
    const Track a = import("A.mp3", tags("A", "Ann", "Blue"));
    pane.reset();
    MainWindow window(model.get());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int first = window.width();
    // The checks below are about this first size; a different default has to be weighed again
    // here.
    ASSERT_EQ(first, 1200);
    const int screen = window.screen()->availableGeometry().width();
    // A window without room to grow would keep its width for the wrong reason, so the test needs
    // 1200 plus the pane's greatest width.
    if (screen < first + TrackInspector::maximumWidth)
        GTEST_SKIP() << "the test screen (" << screen << " wide) leaves the window no room to grow; CTest runs "
                     << "this test on a desktop-sized screen";
    auto* inspector = window.findChild<TrackInspector*>();
    auto* strip = window.findChild<NowPlayingStrip*>();
    ASSERT_NE(inspector, nullptr);
    ASSERT_NE(strip, nullptr);

    model->browseController().setSelection({a});
    ASSERT_TRUE(inspector->isVisible());
    EXPECT_EQ(window.width(), first);
    // Layout requests are posted as events. Sending them now, for all receivers, gives the widgets
    // their final places before they are measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GE(inspector->width(), TrackInspector::minimumWidth);
    // The strip has all the room its shown parts ask for: they sit side by side inside it.
    EXPECT_GE(strip->width(), strip->minimumSizeHint().width());
    EXPECT_FALSE(strip->meter()->isVisible());
    // First free x position after the parts seen so far. QRect::right() is the last pixel inside,
    // so a part at x 0 with width 100 has right() 99 and the next may start at 100. The children
    // are taken in their own order, so the check counts on that order running from left to right.
    int right = 0;
    for (QWidget* part : strip->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Hidden parts, such as the meter here, keep an old geometry that says nothing about the
        // present layout.
        if (!part->isVisible())
            continue;
        EXPECT_GE(part->x(), right) << part->metaObject()->className();
        right = part->geometry().right() + 1;
    }
    EXPECT_LE(right, strip->width());

    model->browseController().setSelection({});
    EXPECT_FALSE(inspector->isVisible());
    EXPECT_EQ(window.width(), first);
    // The meter comes back only once the strip has been laid out at its new width, so it is waited
    // for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->meter()->isVisible(); })) << "the strip is " << strip->width() << " wide";
}

// Needs no window and no library, since roomFor works on rectangles alone.
TEST(TrackInspectorRoom, TheWindowGrowsToHoldThePane)
{
    // The window's frame before, the free area of its screen or nothing if it is on none, and the
    // frame expected after.
    struct Case {
        QRect frame;
        std::optional<QRect> visible;
        QRect expected;
    };
    // Each case passes 1100 as the width the page needs; with the pane's 300 the target is 1400.
    // At x 700 the right edge would be 2100, so on a screen 1920 wide the window moves to 1920 -
    // 1400 = 520. On one 1280 wide the target drops to 1280 and x to 0. A window of 1500 already
    // exceeds 1400 and stays as it is, even where it is wider than the screen.
    const Case cases[] = {
        // Grows to the minimum width and the pane.
        {{100, 50, 1150, 700}, QRect(0, 0, 1920, 1080), {100, 50, 1400, 700}},
        // Slides left to stay on the screen.
        {{700, 50, 1150, 700}, QRect(0, 0, 1920, 1080), {520, 50, 1400, 700}},
        // No wider than the screen's free area, at its left edge.
        {{60, 50, 1150, 700}, QRect(0, 0, 1280, 800), {0, 50, 1280, 700}},
        // Wide enough already.
        {{10, 10, 1500, 700}, QRect(0, 0, 1280, 800), {10, 10, 1500, 700}},
        // On no screen: grows in place.
        {{700, 50, 1150, 700}, std::nullopt, {700, 50, 1400, 700}},
        // Already wider than the screen's free area: never made narrower.
        {{0, 0, 1100, 700}, QRect(0, 0, 800, 600), {0, 0, 1100, 700}},
    };
    // The message names the frame's x and width, which together tell the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(TrackInspector::roomFor(c.frame, 1100, c.visible), c.expected) << c.frame.x() << "," << c.frame.width();
}

}
}
