/*
 * Runs imports with real audio files, a real store and temporary folders, and checks the state,
 * notice, history and files they leave behind. An import is preparing from the call that starts
 * it, may then wait with a plan for confirmation, runs, and returns to idle. Whether a plan
 * appears depends on whether the volume can clone files, so tests that copy songs allow for both
 * paths. The work goes on in the background, so results are awaited through waitUntil. The last
 * tests put a MainWindow over the same kind of model and check drops, menus and buttons.
 */
#include "AppTestSupport.h"
#include "app/NoticeBoard.h"
#include "app/library/LibraryController.h"
#include "app/import/ImportController.h"
#include "app/Commands.h"
#include "app/playlists/PlaylistsController.h"
#include "app/ui/MainWindow.h"
#include "app/WindowRules.h"
#include "playlists/PlaylistEntry.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"
#include "support/Fixtures.h"
#include "support/BackgroundWork.h"
#include "support/ReadOnlyFolder.h"
#include "store/DamagedLibrary.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace folvia::test {
namespace {

namespace fs = std::filesystem;

// An audio file of a tone of its own, so that no two fixtures share their audio.
fs::path song(const fs::path& path, int tone, const std::vector<std::string>& codec = {})
{
    fs::create_directories(path.parent_path());
    std::vector<std::string> args = codec;
    // The caller's codec arguments come first and these follow. The tone sets the loudness, so
    // tone 1 gives volume 0.21 and tone 8 gives 0.28, which makes the audio differ; the title is
    // the file name without its extension.
    for (const std::string& arg : {std::string("-af"), "volume=" + std::to_string(0.2 + tone / 100.0), std::string("-metadata"),
                                   "title=" + path.stem().string(), std::string("-metadata"), std::string("artist=Band"),
                                   std::string("-metadata"), std::string("album=Record")})
        args.push_back(arg);
    makeAudio(path, 0.4, args);
    return path;
}

// A plan waiting for an answer leaves the import state idle, so the state alone would call an
// unanswered import finished.
bool idle(const LibraryModel& model) { return model.importController().importState().isIdle() && !model.importController().pendingPlan(); }

// Confirms the plan when the music folder's volume can't clone, then waits for the end.
bool confirmAndFinish(LibraryModel& model)
{
    // Call this right after starting an import: the state is preparing from then on, so idle here
    // means ended and not yet to begin. The wait ends on a plan or on idle, since a volume that
    // clones asks nothing. A timeout gives false.
    if (!waitUntil([&] { return model.importController().pendingPlan() || idle(model); }, 60000))
        return false;
    if (model.importController().pendingPlan())
        model.importController().confirmPendingPlan();
    return waitUntil([&] { return idle(model); }, 60000);
}

std::vector<ImportRun> runs(LibraryModel& model) { return model.libraryController().store()->importRuns(std::nullopt); }

// Waits for the run titled `title` to be closed in the history.
std::optional<ImportRun> closedRun(LibraryModel& model, const std::string& title)
{
    std::optional<ImportRun> found;
    waitUntil([&] {
        for (const auto& run : runs(model)) {
            if (run.title == title && run.finished)
                found = run;
        }
        return found.has_value();
    });
    return found;
}

// A file that blocks whoever opens it for reading until the test writes its content: it holds
// an import in its preparing step for as long as a test needs.
class HeldFile {
public:
    // A named pipe: opening it for reading blocks until a writer opens it, and once the writer
    // closes it the reader sees the end of the file.
    explicit HeldFile(fs::path path) : path_(std::move(path)) { mkfifo(path_.c_str(), 0600); }
    // Lets go of a reader that is still blocked, so its import can end. Tests declare the file
    // after the model fixture, which means it is destroyed, and the reader freed, before the model
    // goes.
    ~HeldFile() { release(""); }
    const fs::path& path() const { return path_; }

    // Works once; a second call, such as the destructor's after a test's own, does nothing,
    // because opening for writing again would wait for a reader that may never come. The thread is
    // detached and may outlive this object, so it captures copies of the path and the content.
    void release(const std::string& content)
    {
        if (released_)
            return;
        released_ = true;
        // Opening for writing waits for the reader; a thread keeps the test's event loop going.
        std::thread([path = path_, content] { std::ofstream(path) << content; }).detach();
    }

private:
    fs::path path_;
    bool released_ = false;
};

// The defaults let a case name just the leading counts: counts(1, 0, 2, 3, 4) is 1 added, 0
// already had, 2 left out, 3 protected and 4 failed.
ImportProgress counts(int64_t added, int64_t alreadyHad = 0, int64_t leftOut = 0, int64_t protectedCount = 0,
                      int64_t failed = 0, bool cancelled = false)
{
    ImportProgress progress;
    progress.added = added;
    progress.alreadyHad = alreadyHad;
    progress.leftOut = leftOut;
    progress.protectedCount = protectedCount;
    progress.failed = failed;
    progress.cancelled = cancelled;
    return progress;
}

// A well-formed library with no tracks, so an import that reads it succeeds with 0 new songs and
// has nothing to copy or confirm.
const std::string emptyLibrary =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Tracks</key><dict/></dict></plist>\n";

}

TEST(ImportTexts, SummaryPartsInOrderWithPluralsGroupingStopAndNote)
{
    // The expected texts group digits with commas, as in 1,234, which would otherwise depend on
    // the locale.
    useEnglishNumbers();
    struct Case {
        ImportProgress progress;
        // Added to the songs the progress counts as already had: 1 there and 999 here read 1,000
        // already here.
        int64_t known;
        std::optional<QString> playlists;
        std::optional<QString> note;
        QString expected;
    };
    // A count of 0 drops its part, except for the new songs, which are named even when there are
    // none. The parts are joined by a middle dot, the note follows as a sentence of its own, and a
    // cancelled import puts Stopped in front.
    const std::vector<Case> cases{
        {counts(1), 0, {}, {}, "1 new song from Live"},
        {counts(2), 0, {}, {}, "2 new songs from Live"},
        {counts(0), 0, {}, {}, "0 new songs from Live"},
        {counts(1234, 1), 999, {}, {}, "1,234 new songs from Live \u00B7 1,000 already here"},
        {counts(1, 0, 2, 3, 4),
         0,
         "1 new playlist",
         "Skipped 2 smart playlists.",
         "1 new song from Live \u00B7 2 deleted, left out \u00B7 3 protected by Apple's DRM, left out \u00B7 "
         "4 failed \u2014 see Import History \u00B7 1 new playlist. Skipped 2 smart playlists."},
        {counts(1, 0, 0, 0, 0, true), 0, {}, {}, "Stopped. 1 new song from Live"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImportController::importSummary("Live", c.progress, c.known, c.playlists, c.note), c.expected);
}

TEST(ImportTexts, MusicAppNoteAndTitles)
{
    useEnglishNumbers();
    // The counts come in the order protected, not on this computer, smart playlists, playlists
    // without songs here. Zeros are left out, and four zeros give no note instead of an empty one.
    EXPECT_EQ(ImportController::musicAppNote(1, 0, 2, 0), "Skipped 1 protected songs, 2 smart playlists.");
    EXPECT_EQ(ImportController::musicAppNote(0, 1200, 1, 1),
              "Skipped 1,200 not on this computer, 1 smart playlist, 1 playlist with no songs on this computer.");
    EXPECT_EQ(ImportController::musicAppNote(0, 0, 0, 2), "Skipped 2 playlists with no songs on this computer.");
    EXPECT_FALSE(ImportController::musicAppNote(0, 0, 0, 0));
    EXPECT_EQ(ImportController::importTitle({"/a/Live"}, " items"), "Live");
    EXPECT_EQ(ImportController::importTitle({"/a/Live/"}, " folders"), "Live");
    EXPECT_EQ(ImportController::importTitle({"/a/One.mp3"}, " items"), "One.mp3");
    EXPECT_EQ(ImportController::importTitle({"/a", "/b", "/c"}, " items"), "3 items");
    EXPECT_EQ(ImportController::importTitle({"/a", "/b"}, " folders"), "2 folders");
}

// Every accepted extension goes from an added folder into the music folder, the library and
// the history; importing the folder again finds everything there already.
TEST(ImportFlow, AddedFolderOfEveryFormatEndsInTheLibraryAndIsKnownAfterwards)
{
    ModelFixture f;
    auto& model = *f.model;
    const fs::path source = f.dir / "Collected";
    const std::vector<std::pair<std::string, std::vector<std::string>>> formats{
        {"mp3", {}},
        {"m4a", {"-c:a", "aac"}},
        {"aac", {}},
        {"flac", {}},
        {"wav", {}},
        {"aif", {"-f", "aiff"}},
        {"aiff", {}},
        {"caf", {}},
    };
    // Counts up so that the eight files get a loudness from 0.21 to 0.28. The totals below depend
    // on this: files with equal audio could count as one song.
    int tone = 0;
    for (const auto& [ext, codec] : formats)
        song(source / ("Song " + ext + "." + ext), ++tone, codec);
    writeFile(source / "notes.txt", "not music");

    const auto history = model.noticeBoard().historyVersion();
    model.importController().importFolders({source});
    EXPECT_EQ(model.importController().importState().asPreparing() ? model.importController().importState().asPreparing()->title : QString(), "Collected");
    ASSERT_TRUE(confirmAndFinish(model));

    EXPECT_EQ(model.noticeBoard().lastImportSummary(), "8 new songs from Collected");
    EXPECT_FALSE(model.importController().historyRun());
    EXPECT_TRUE(waitUntil([&] { return model.noticeBoard().historyVersion() > history; }));
    ASSERT_TRUE(waitUntil([&] { return model.libraryController().stats().trackCount == 8; }));
    const auto songs = model.libraryController().store()->allTracks("");
    ASSERT_EQ(songs.size(), 8u);
    for (const auto& track : songs)
        EXPECT_TRUE(fs::is_regular_file(model.libraryController().music().root / track.storePath)) << track.storePath;
    EXPECT_FALSE(fs::exists(model.libraryController().music().root / ".staging"));
    EXPECT_EQ(model.libraryController().store()->folders(), std::vector<fs::path>{source});

    const auto run = closedRun(model, "Collected");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->summary, "8 new songs from Collected");
    EXPECT_FALSE(run->failed);
    // All outcomes are asked for, so a song that failed or was skipped would be listed too and
    // fail the checks on the number and kind of events.
    LibraryStore::ImportEventFilter filter;
    filter.run = run->id;
    filter.outcomes = {allImportOutcomes().begin(), allImportOutcomes().end()};
    const auto events = model.libraryController().store()->importEvents(filter);
    EXPECT_EQ(events.size(), 8u);
    for (const auto& event : events)
        EXPECT_EQ(event.outcome, ImportEvent::Outcome::added) << event.sourcePath << ": " << event.detail;

    // Known files: no question, two parts.
    model.importController().importFolders({source});
    // idle is false while a plan waits, so if the known files did bring up a question this wait
    // would time out.
    ASSERT_TRUE(waitUntil([&] { return idle(model) && model.noticeBoard().lastImportSummary(); }));
    EXPECT_EQ(model.noticeBoard().lastImportSummary(), "0 new songs from Collected \u00B7 8 already here");
    EXPECT_EQ(model.libraryController().store()->allTracks("").size(), 8u);
}

TEST(ImportFlow, APlaylistCountsOnlyTheSongsTheLibraryHasNotGotAndAsksNothingWhenItHasThemAll)
{
    ModelFixture f;
    auto& model = *f.model;
    const auto a = song(f.dir / "Songs" / "A.mp3", 1);
    const auto b = song(f.dir / "Songs" / "B.mp3", 2);
    const auto c = song(f.dir / "Other" / "C.mp3", 3);
    model.importController().importFolders({f.dir / "Songs"});
    ASSERT_TRUE(confirmAndFinish(model));
    ASSERT_EQ(model.libraryController().store()->allTracks("").size(), 2u);

    int asked = 0;
    // The signal can also come when a plan is taken away, so it is counted only if a plan is
    // there.
    QObject::connect(&model.importController(), &ImportController::pendingPlanChanged, [&] { asked += model.importController().pendingPlan() ? 1 : 0; });
    auto playlist = [&](const std::string& name, const std::vector<fs::path>& songs) {
        std::string text = "#EXTM3U\n";
        for (const auto& file : songs)
            text += "#EXTINF:1,Band - " + file.stem().string() + "\n" + file.string() + "\n";
        writeFile(f.dir / name, text);
        return f.dir / name;
    };

    // Every song it names came in with the folder: nothing to copy, so nothing to ask.
    model.importController().importDropped({playlist("Mix.m3u", {a, b})});
    ASSERT_TRUE(waitUntil([&] { return idle(model) && model.noticeBoard().lastImportSummary(); }, 60000));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(model.noticeBoard().lastImportSummary(), "0 new songs from Mix.m3u \u00B7 2 already here \u00B7 1 new playlist");

    // One new song among them: only it is counted, and only its bytes.
    model.importController().importDropped({playlist("More.m3u", {a, c, b})});
    // Ends on a plan or on a finished import. Where the volume clones, no plan comes and the
    // counts inside the branch go unchecked; the summary afterwards is the same on both paths.
    ASSERT_TRUE(waitUntil([&] { return model.importController().pendingPlan() || (idle(model) && model.noticeBoard().lastImportSummary()); }, 60000));
    if (model.importController().pendingPlan()) {
        EXPECT_EQ(model.importController().pendingPlan()->plan.candidates.size(), 1u);
        EXPECT_EQ(model.importController().pendingPlan()->plan.alreadyKnown, 2);
        EXPECT_EQ(model.importController().pendingPlan()->plan.copyBytes, int64_t(fs::file_size(c)));
        model.importController().confirmPendingPlan();
    }
    ASSERT_TRUE(waitUntil([&] { return idle(model) && model.noticeBoard().lastImportSummary(); }, 60000));
    EXPECT_EQ(model.noticeBoard().lastImportSummary(), "1 new song from More.m3u \u00B7 2 already here \u00B7 1 new playlist");
    EXPECT_EQ(model.libraryController().store()->allTracks("").size(), 3u);
}

TEST(ImportFlow, ASecondImportIsIgnoredWhileOneWaitsForConfirmationAndDecliningIsRecorded)
{
    ModelFixture f;
    auto& model = *f.model;
    const auto file = song(f.dir / "in" / "One.mp3", 1);
    model.importController().importDropped({file});
    ASSERT_TRUE(waitUntil([&] { return model.importController().pendingPlan() || idle(model); }, 60000));
    if (!model.importController().pendingPlan())
        GTEST_SKIP() << "the temporary folder's volume clones, so nothing needs confirming";
    EXPECT_EQ(model.importController().pendingPlan()->title, "One.mp3");
    EXPECT_TRUE(model.importController().importState().isIdle());

    // The state reads idle here, yet the waiting plan must block a new import; if this call went
    // through, the state would be preparing and the plan's title could change.
    model.importController().importFolders({f.dir / "in"});
    EXPECT_TRUE(model.importController().importState().isIdle());
    EXPECT_EQ(model.importController().pendingPlan()->title, "One.mp3");

    model.importController().cancelPendingPlan();
    EXPECT_FALSE(model.importController().pendingPlan());
    const auto run = closedRun(model, "One.mp3");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->summary, "Not imported: the copy wasn't wanted.");
    EXPECT_FALSE(model.noticeBoard().lastImportSummary());
    EXPECT_TRUE(model.libraryController().store()->allTracks("").empty());
}

TEST(ImportFlow, StopWhileRunningEndsBetweenFilesWithAStoppedSummary)
{
    ImportRig f;
    ImportController& imports = f.imports;
    const auto idle = [&] { return imports.importState().isIdle() && !imports.pendingPlan(); };
    std::vector<fs::path> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(song(f.dir / "in" / ("S" + std::to_string(i) + ".flac"), i));
    imports.importDropped(files);
    ASSERT_TRUE(waitUntil([&] { return imports.pendingPlan() || imports.importState().asRunning() || idle(); }, 60000));
    if (imports.pendingPlan())
        imports.confirmPendingPlan();
    // Nothing is awaited between the confirmation and this check, so confirmPendingPlan must have
    // set the running state before it returns.
    ASSERT_TRUE(imports.importState().asRunning());
    EXPECT_EQ(imports.importState().asRunning()->title, "4 items");
    EXPECT_EQ(imports.importState().asRunning()->progress.total, 4);
    imports.cancelImport();
    // Running keeps its state until the importer stops between two files.
    EXPECT_TRUE(imports.importState().asRunning());
    ASSERT_TRUE(waitUntil(idle, 60000));
    ASSERT_TRUE(f.notices.lastImportSummary());
    EXPECT_TRUE(f.notices.lastImportSummary()->startsWith("Stopped. ")) << f.notices.lastImportSummary()->toStdString();
    // How many songs got in before the stop depends on timing, so the test requires just that not
    // all four did.
    EXPECT_LT(f.library.store()->allTracks("").size(), 4u);
}

// A stopped import whose gather is still under way must end on its own: it closes its own
// history run and leaves the state, the history run and the playlists of the import started
// after it alone.
TEST(ImportFlow, AStoppedImportWindingDownLeavesTheNextImportAlone)
{
    ModelFixture f;
    auto& model = *f.model;
    HeldFile first(f.dir / "first.xml");
    HeldFile second(f.dir / "second.xml");

    model.importController().importMusicApp(first.path());
    ASSERT_TRUE(model.importController().importState().asPreparing());
    // Unlike a running import, a preparing one goes idle at once, though its gathering is still
    // blocked on the pipe. That is what lets the second import start while the first has yet to
    // wind down.
    model.importController().cancelImport();
    EXPECT_TRUE(model.importController().importState().isIdle());

    model.importController().importMusicApp(second.path());
    ASSERT_TRUE(model.importController().importState().asPreparing());
    ASSERT_TRUE(waitUntil([&] { return runs(model).size() == 2; }));

    // The old task wakes up while the new one prepares.
    first.release(emptyLibrary);
    // The second import is still held, so the one finished run must be the first import's.
    std::optional<ImportRun> stopped;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& run : runs(model))
            if (run.finished)
                stopped = run;
        return stopped.has_value();
    }));
    EXPECT_EQ(stopped->summary, "Stopped before any songs were read.");
    // The stopped import has wound down once the new import's gathering is the only work left.
    ASSERT_TRUE(waitUntil([&] { return backgroundTasks(model) == 1; }));
    ASSERT_TRUE(model.importController().importState().asPreparing());
    int open = 0;
    for (const auto& run : runs(model))
        open += run.finished ? 0 : 1;
    EXPECT_EQ(open, 1) << "the new import's history run is its own";

    second.release(emptyLibrary);
    ASSERT_TRUE(waitUntil([&] { return idle(model) && model.noticeBoard().lastImportSummary(); }));
    EXPECT_EQ(model.noticeBoard().lastImportSummary(), "0 new songs from Music app");
    ASSERT_TRUE(waitUntil([&] {
        const auto all = runs(model);
        return all.size() == 2 && all[0].finished && all[1].finished;
    }));
    // Counts the runs with the stopped text after both are closed, so the test would notice if the
    // second run had been closed in the first one's words, or the first one's summary overwritten.
    int stoppedRuns = 0;
    for (const auto& run : runs(model)) {
        stoppedRuns += run.summary == "Stopped before any songs were read." ? 1 : 0;
        if (run.id != stopped->id) {
            EXPECT_EQ(run.summary, "0 new songs from Music app");
        }
    }
    EXPECT_EQ(stoppedRuns, 1);
}

TEST(ImportFlow, FailuresEndWithAnAlertAndAFailedRun)
{
    ModelFixture f;
    auto& model = *f.model;
    // A missing file lets the import start and then fail. The failure is reported in two places:
    // the alert names the source, while the run's summary leaves it out, the source being the
    // run's title.
    model.importController().importMusicApp(f.dir / "missing.xml");
    ASSERT_TRUE(waitUntil([&] { return model.noticeBoard().alert().has_value(); }));
    EXPECT_TRUE(model.noticeBoard().alert()->startsWith("Couldn't import from Music app: ")) << model.noticeBoard().alert()->toStdString();
    EXPECT_TRUE(model.importController().importState().isIdle());
    const auto run = closedRun(model, "Music app");
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->failed);
    EXPECT_EQ(run->summary.rfind("Couldn't import: ", 0), 0u) << run->summary;

    // Cleared first, or the wait below would be met by the old alert. A rescan without folders
    // adds no history run, so the number of runs stays at 1.
    model.noticeBoard().setAlert(std::nullopt);
    model.importController().rescanFolders();
    ASSERT_TRUE(waitUntil([&] { return model.noticeBoard().alert().has_value(); }));
    EXPECT_EQ(model.noticeBoard().alert(), "No folders have been added yet.");
    EXPECT_EQ(runs(model).size(), 1u);
}

TEST(ImportFlow, FailuresTheFullDiskKeptFromTheHistoryReachItOnceThereIsRoomAndTheNoticeSaysSo)
{
    ModelFixture f;
    auto& model = *f.model;
    const fs::path source = f.dir / "Source";
    song(source / "One.mp3", 1);
    song(source / "Two.mp3", 2);
    // The library's disk fills up once the run has begun: songs and history lines find no room.
    const std::vector<std::string> full{
        "CREATE TRIGGER full_tracks BEFORE INSERT ON tracks BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END;",
        "CREATE TRIGGER full_events BEFORE INSERT ON import_events BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END;",
        "CREATE TRIGGER full_runs BEFORE UPDATE ON import_runs BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END;",
    };
    // import_runs refuses updates but not inserts, so the run can be opened and not closed.
    // RAISE(FAIL) makes the statement fail with the given text, which is the text expected in the
    // notice and later in the events.
    for (const auto& sql : full)
        model.libraryController().store()->locked().db.execute(sql);

    model.importController().importFolders({source});
    ASSERT_TRUE(confirmAndFinish(model));
    const QString told = QStringLiteral("0 new songs from Source \u00B7 2 failed \u2014 Import History couldn't record "
                                        "them yet: SQLite error: database or disk is full");
    ASSERT_TRUE(waitUntil([&] { return model.noticeBoard().lastImportSummary() == told; })) << model.noticeBoard().lastImportSummary()->toStdString();

    // Dropping the triggers stands for the disk getting room again. The test asks the import for
    // nothing further: closedRun waits until the closing of the run has reached the history.
    for (const char* name : {"full_tracks", "full_events", "full_runs"})
        model.libraryController().store()->locked().db.execute(std::string("DROP TRIGGER ") + name + ";");
    const auto run = closedRun(model, "Source");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->problems, 2);
    LibraryStore::ImportEventFilter filter;
    filter.run = run->id;
    filter.outcomes = {ImportEvent::Outcome::failed};
    const auto events = model.libraryController().store()->importEvents(filter);
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events)
        EXPECT_NE(event.detail.find("database or disk is full"), std::string::npos) << event.detail;
}

// A phone's sync waits for the songs it brought in to be imported: every way the import ends
// answers it, with the reason when the songs couldn't come in, and no notice is left.
TEST(ImportFlow, SongsFromAPhoneAnswerTheSyncOnEveryPathWithTheReason)
{
    struct Case {
        const char* name;
        bool damaged;           // the library is open for reading only
        bool musicReadOnly;     // the music folder can't be written
        QString reason;         // what the answer says; empty: the library's read-only notice
        bool recordedAsFailed;  // the history holds a failed "Songs from Kitchen"
    };
    const Case cases[] = {
        {"a library open for reading only", true, false, {}, false},
        {"a music folder that can't be written", false, true, QStringLiteral("Can't write to the music folder"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Must happen before the LibraryModel below opens the folder. The store still opens, but
        // for reading.
        if (c.damaged)
            makeDamagedLibrary(dir / "support");
        fs::create_directories(dir / "music");
        LibraryModel model(LibraryFolders{dir / "support", dir / "music"}, nullPlayback());
        ASSERT_TRUE(model.libraryController().store());
        const fs::path file = song(dir / "in" / "One.mp3", 1);
        // Optional, so that the folder is locked in one case and not the other. It is declared
        // after dir and therefore destroyed before it, ahead of the temporary folder's removal.
        std::optional<ReadOnlyFolder> locked;
        if (c.musicReadOnly) {
            locked.emplace(dir / "music");
            if (!locked->ok())
                GTEST_SKIP() << locked->why();
        }

        QObject sync;
        // Two layers keep three states apart: no answer yet, answered without a failure, and
        // answered with a reason. A single optional could not tell the first two apart.
        std::optional<std::optional<QString>> answer;
        PhoneReport::Song phoneSong;
        phoneSong.title = "One";
        model.importController().importFromPhone({{file, phoneSong}}, "Kitchen", {},
                                                 tasks::Completion(&sync, [&](std::optional<QString> failure) { answer = failure; }));
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 30000));
        ASSERT_TRUE(answer->has_value());
        // An empty reason stands for the store's own read-only notice, which can be read only now
        // that the model has opened the library.
        const QString expected = c.reason.isEmpty() ? QString::fromStdString(model.libraryController().store()->readOnlyNotice()) : c.reason;
        EXPECT_TRUE((*answer)->contains(expected)) << (*answer)->toStdString();
        EXPECT_FALSE(model.noticeBoard().lastImportSummary());
        if (c.recordedAsFailed) {
            const auto run = closedRun(model, "Songs from Kitchen");
            ASSERT_TRUE(run);
            EXPECT_TRUE(run->failed);
            EXPECT_EQ(run->summary, "Couldn't import: " + (*answer)->toStdString());
        }
        // The completion writes to answer, a local of this round, so the work has to end before
        // the round does.
        ASSERT_TRUE(waitForBackgroundWork({&model}));
    }
}

TEST(ImportFlow, WithoutALibraryNothingStarts)
{
    TempDir dir;
    writeFile(dir / "file", "x");
    LibraryModel model(LibraryFolders{dir / "file" / "support", dir / "music"});
    model.importController().importDropped({dir / "file"});
    model.importController().importFolders({dir.path()});
    // With a library open but no folders added, this call raises an alert; without a library it
    // must stay silent, which the last check covers.
    model.importController().rescanFolders();
    model.importController().importMusicApp(dir / "file");
    EXPECT_TRUE(model.importController().importState().isIdle());
    ASSERT_TRUE(waitForBackgroundWork({&model}));
    EXPECT_FALSE(model.noticeBoard().alert());
}

TEST(ImportFlow, TheICloudFolderImportsOnlyWhileItExists)
{
    ModelFixture f;
    auto& model = *f.model;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString((f.dir / "home").string()));
    model.importController().importICloudFolder();
    EXPECT_FALSE(model.libraryController().hasICloudFolder());
    EXPECT_TRUE(model.importController().importState().isIdle());

    const fs::path folder = f.dir / "home/Library/Mobile Documents/iCloud~com~Zanth~Folvia/Documents";
    // song creates the missing folders as well, so the iCloud folder comes into being here, and
    // the same model finds it on the next call.
    song(folder / "Phone" / "Kept.m4a", 3, {"-c:a", "aac"});
    EXPECT_TRUE(model.libraryController().hasICloudFolder());
    model.importController().importICloudFolder();
    ASSERT_TRUE(model.importController().importState().asPreparing());
    EXPECT_EQ(model.importController().importState().asPreparing()->title, "Folvia folder in iCloud");
    // The outcome is held back until HOME has been restored, because a failed ASSERT_TRUE returns
    // from the test at once.
    const bool finished = confirmAndFinish(model);
    qputenv("HOME", oldHome);
    ASSERT_TRUE(finished);
    EXPECT_EQ(model.noticeBoard().lastImportSummary(), "1 new song from Folvia folder in iCloud");
    const auto songs = model.libraryController().store()->allTracks("");
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs.front().title, "Kept");
}

// Puts a real MainWindow over a fixture's model. The members depend on their order: the settings
// folder and the model must exist before the window is built, and destruction runs in reverse, so
// the window goes before the model it was given.
class ImportWindowTest : public ::testing::Test {
protected:
    // The window's stored choices go into a folder of the test's own.
    TempDir settings;
    ModelFixture f;
    std::unique_ptr<MainWindow> windowHolder;
    // QSettings::setPath has to come first, as it does not affect QSettings objects that exist
    // already. windowHolder must be declared above this reference, since the lambda stores the
    // window in it and it stays the owner.
    MainWindow& window = *[this] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings.path().string()));
        windowHolder = std::make_unique<MainWindow>(f.model.get());
        return windowHolder.get();
    }();

    // Drops `urls` on the window as a file manager would; answers whether the drop was taken.
    bool drop(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        // A drop reaches the widget that took the drag when it entered.
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QDropEvent event(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
        return event.isAccepted();
    }

    std::vector<QAction*> importActions()
    {
        std::vector<QAction*> actions;
        for (QAction* action : window.importButton()->menu()->actions())
            if (!action->isSeparator() && action->isVisible())
                actions.push_back(action);
        return actions;
    }

    // The toolbar button, every import item and the welcome page's buttons agree.
    void expectImportsEnabled(bool enabled)
    {
        // The menu is not opened here, so the signal is sent by hand, giving the window the same
        // chance to bring its items up to date as a real opening.
        for (auto* menu : {window.importButton()->menu()})
            emit menu->aboutToShow();
        EXPECT_EQ(window.importButton()->isEnabled(), enabled);
        for (QAction* action : importActions())
            EXPECT_EQ(action->isEnabled(), enabled) << action->text().toStdString();
        // The welcome page's buttons are found by the start of their text, so a change to their
        // wording has to be made here too.
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->text().startsWith("Import Music") || button->text().startsWith("Add Folder")) {
                EXPECT_EQ(button->isEnabled(), enabled) << button->text().toStdString();
            }
        }
    }
};

TEST_F(ImportWindowTest, ADroppedFolderAndPlaylistImportTheSongsAndThePlaylist)
{
    auto& model = *f.model;
    const auto a = song(f.dir / "Live" / "A.mp3", 1);
    const auto b = song(f.dir / "Elsewhere" / "B.flac", 2);
    // The playlist lists B before A, and A is also in the dropped folder, so A arrives twice and B
    // through the playlist alone.
    writeFile(f.dir / "Mix.m3u", "#EXTM3U\n#EXTINF:1,Band - B\n" + b.string() + "\n#EXTINF:1,Band - A\n" + a.string() + "\n");

    EXPECT_FALSE(drop({QUrl("https://example.com/song.mp3")}));
    EXPECT_TRUE(model.importController().importState().isIdle());

    // The web address is passed over and the two local paths are taken, which is why the title
    // counts 2 items. With no local path at all, as above, the drop is refused.
    EXPECT_TRUE(drop({QUrl("https://example.com/x.mp3"), QUrl::fromLocalFile(QString::fromStdString((f.dir / "Live").string())),
                      QUrl::fromLocalFile(QString::fromStdString((f.dir / "Mix.m3u").string()))}));
    ASSERT_TRUE(model.importController().importState().asPreparing());
    EXPECT_EQ(model.importController().importState().asPreparing()->title, "2 items");
    // While one import prepares, a drop is refused and the items are disabled.
    EXPECT_FALSE(drop({QUrl::fromLocalFile(QString::fromStdString(b.string()))}));
    expectImportsEnabled(false);

    ASSERT_TRUE(waitUntil([&] { return model.importController().pendingPlan() || idle(model); }, 60000));
    if (model.importController().pendingPlan()) {
        expectImportsEnabled(false);
        // Repeats are still counted at this point: A from the folder, then B and A from the
        // playlist. The second A is recognised during the import itself and shows as already here.
        EXPECT_EQ(model.importController().pendingPlan()->plan.candidates.size(), 3u);
        model.importController().confirmPendingPlan();
    }
    ASSERT_TRUE(waitUntil([&] { return idle(model); }, 60000));
    expectImportsEnabled(true);
    // A is reached through the folder and the playlist: the second time it is already here.
    EXPECT_EQ(model.noticeBoard().lastImportSummary(), "2 new songs from 2 items \u00B7 1 already here \u00B7 1 new playlist");
    EXPECT_EQ(model.libraryController().store()->allTracks("").size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return model.playlistsController().playlists().size() == 1; }));
    EXPECT_EQ(model.playlistsController().playlists().front().name, "Mix");
    const auto entries = playlistEntries(*model.libraryController().store(), model.playlistsController().playlists().front().id);
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries)
        EXPECT_TRUE(entry.track.has_value()) << entry.path;
}

TEST_F(ImportWindowTest, ItemsAreDisabledWhilePreparingAndTheStatusBarFollows)
{
    auto& model = *f.model;
    expectImportsEnabled(true);
    HeldFile held(f.dir / "Library.xml");
    model.importController().importMusicApp(held.path());
    expectImportsEnabled(false);
    EXPECT_EQ(statusLine(windowUses(model)).text, "Looking through Music app\u2026");
    EXPECT_TRUE(statusLine(windowUses(model)).stop);

    ImportProgress progress;
    progress.total = 1500;
    progress.processed = 1200;
    progress.current = "Song";
    held.release(emptyLibrary);
    // The real import has to end first, or its own state changes could overwrite the state set by
    // hand below, whose numbers the status line is checked for.
    ASSERT_TRUE(waitUntil([&] { return idle(model); }));
    model.importController().setImportState(ImportState::running("Live", progress));
    const auto line = statusLine(windowUses(model));
    EXPECT_EQ(line.text, "Importing from Live: 1,200 of 1,500");
    EXPECT_EQ(line.detail, "Song");
    model.importController().setImportState(ImportState::idle());
    expectImportsEnabled(true);
}

}
