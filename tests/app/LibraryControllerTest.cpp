/*
 * Exercises a LibraryModel and the controllers it hands out, mostly against real library folders
 * in temporary directories. Some tests count Qt signals to pin which setters stay silent on an
 * equal value and which notify regardless. Others prepare a healthy, damaged, empty, truncated or
 * read-only library on disk, start a model on it, and check the store, the alert and the file's
 * bytes. The rest cover favorites, the matcher's roots and the CSV export. Start-up and saving go
 * on in the background, so a test waits with waitForBackgroundWork or waitUntil before it reads
 * what that work produces, or before it claims that nothing happened.
 */
#include "app/LibraryModel.h"
#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/SectionMemory.h"
#include "app/cleanup/CleanupController.h"
#include "app/import/ImportController.h"
#include "app/browse/BrowseController.h"
#include "app/phones/PhonesController.h"
#include "app/tagedit/TagEditController.h"
#include "app/art/ArtController.h"
#include "app/playlists/PlaylistsController.h"

#include "AppTestSupport.h"
#include "store/DamagedLibrary.h"
#include "store/LibraryStore.h"
#include "store/StoreTestSupport.h"
#include "playlists/PlaylistEntry.h"
#include "playlists/PlaylistQueries.h"
#include "support/Fixtures.h"
#include "support/BackgroundWork.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace folvia;
using folvia::test::ModelFixture;

namespace {

// Counts the notifications of one signal of the model or one of its controllers.
template <typename Object, typename Signal>
std::shared_ptr<int> count(Object& model, Signal signal)
{
    // The counter is shared between the caller and the connected lambda, so it stays valid
    // whichever of the two goes first.
    auto n = std::make_shared<int>(0);
    // The model is also the context object, so the connection ends with it. With the setter called
    // on the model's own thread the lambda runs inside the emit, and the count is current as soon
    // as the setter returns. The lambda takes no arguments, so it fits signals of any signature.
    QObject::connect(&model, signal, &model, [n] { ++*n; });
    return n;
}

// Assigns `a` twice, then `b`: a field with an equality notifies twice, one without three times.
template <typename Object, typename Signal, typename Setter, typename Value>
void expectNotifications(Object& model, Signal signal, Setter set, Value a, Value b, int expected, const char* name)
{
    // The totals hold only if `a` differs from the field's present value and `b` differs from `a`.
    // For a deleted count starting at 0, assigning 3, 3, 0 gives 2 with an equality and 3 without.
    // Starting from `a` itself would lose one notification and fail the check.
    auto n = count(model, signal);
    (model.*set)(a);
    (model.*set)(a);
    (model.*set)(b);
    EXPECT_EQ(*n, expected) << name;
}

// Builds a track with predictable identity: song(1) is "Song 1" with audio ID "a1", which is what
// the favorites tests put in their sets. An empty audioID counts as not given and gets the same
// default.
Track song(int64_t id, std::string audioID = {})
{
    Track t;
    t.id = id;
    t.title = "Song " + std::to_string(id);
    t.audioID = audioID.empty() ? "a" + std::to_string(id) : audioID;
    return t;
}

}

TEST(LibraryControllerTest, ANewModelStartsFromTheDefaults)
{
    ModelFixture f;
    auto& m = *f.model;
    EXPECT_TRUE(m.libraryController().hasStore());
    EXPECT_FALSE(m.libraryController().openError());
    EXPECT_EQ(m.noticeBoard().libraryVersion(), 0);
    EXPECT_EQ(m.playlistsController().playlistVersion(), 0);
    EXPECT_EQ(m.noticeBoard().historyVersion(), 0);
    EXPECT_EQ(m.cleanupController().cleanupVersion(), 0);
    EXPECT_EQ(m.artController().artVersion(), 0);
    EXPECT_TRUE(m.importController().importState().isIdle());
    EXPECT_TRUE(m.browseController().search().isEmpty());
    EXPECT_TRUE(m.browseController().selection().empty());
    EXPECT_TRUE(m.libraryController().favorites().empty());
    EXPECT_FALSE(m.noticeBoard().lastImportSummary());
    EXPECT_FALSE(m.noticeBoard().alert());
    EXPECT_FALSE(m.importController().pendingPlan());
    EXPECT_FALSE(m.playbackController().partyToast());
    EXPECT_FALSE(m.browseController().revealedSection());
    // The default is a date far in the past. An invalid QDateTime would pass as well, because its
    // year reads as 0.
    EXPECT_LT(m.libraryController().lastReload().date().year(), 1900);
    EXPECT_NE(m.memory(), nullptr);
}

TEST(LibraryControllerTest, ALibraryThatCannotBeOpenedLeavesItsErrorAndNoStore)
{
    folvia::test::TempDir dir;
    // A plain file stands where the parent folder of "support" would have to be, so the folder
    // cannot be created, whatever the user's permissions.
    folvia::test::writeFile(dir / "file", "x");
    // The capture has to exist before the model, since the warning is logged while the constructor
    // tries to open the library.
    folvia::test::LogCapture log;
    LibraryModel model(LibraryFolders{dir / "file" / "support", dir / "music"});
    ASSERT_TRUE(model.libraryController().openError().has_value());
    EXPECT_FALSE(model.libraryController().openError()->isEmpty());
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("folvia.app"), {QStringLiteral("Couldn't open the library"), *model.libraryController().openError()}));
    EXPECT_FALSE(model.libraryController().hasStore());
    EXPECT_FALSE(model.importController().canImport());
    // Start-up must come to an end without a store too, and leave the counts at their defaults
    // rather than fail on the way.
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({&model}));
    EXPECT_EQ(model.libraryController().stats(), LibraryStats{});
    EXPECT_TRUE(model.libraryController().favorites().empty());
    EXPECT_EQ(model.libraryController().deletedCount(), 0);
}

TEST(LibraryControllerTest, StartUpReadsTheLibrarysCounts)
{
    ModelFixture f;
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({f.model.get()}));
    EXPECT_EQ(f.model->libraryController().stats(), LibraryStats{});
}

TEST(LibraryControllerTest, StartUpReadsTheCountsFavoritesAndPlaylistsOfALibraryThatHasThem)
{
    folvia::test::TempDir dir;
    {
        // The inner scope closes this store before the model opens the same folder, so the model
        // reads what is on disk.
        LibraryStore store(dir / "support");
        for (const std::string title : {"One", "Two"})
            store.insert(folvia::test::newTrack({.title = title, .size = 1000, .audioID = "audio-" + title}),
                         folvia::test::sourceFor("/src/" + title));
        // A favorite is recorded by audio ID, not by track ID, so the model is expected to report
        // "audio-Two" below.
        store.setFavorite({"audio-Two"}, true, std::chrono::system_clock::now());
        createPlaylist(store, "Mix", PlaylistOrigin::computer, std::nullopt, std::nullopt);
    }
    folvia::test::useEnglishNumbers();
    LibraryModel model(LibraryFolders{dir / "support", dir / "music"}, folvia::test::nullPlayback());
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({&model}));
    EXPECT_EQ(model.libraryController().stats().trackCount, 2);
    // Two tracks of 1000 each.
    EXPECT_EQ(model.libraryController().stats().totalSize, 2000);
    EXPECT_EQ(model.libraryController().favorites(), std::set<QString>{"audio-Two"});
    ASSERT_EQ(model.playlistsController().playlists().size(), 1u);
    EXPECT_EQ(model.playlistsController().playlists()[0].name, "Mix");
}

TEST(LibraryControllerTest, FieldsWithAnEqualityNotifyOnlyOnARealChange)
{
    ModelFixture f;
    auto& m = *f.model;
    using L = LibraryController;
    auto& library = m.libraryController();
    using Pb = PlaybackController;
    auto& playback = m.playbackController();
    using OptText = std::optional<QString>;
    using OptID = std::optional<int64_t>;
    using N = NoticeBoard;
    auto& notices = m.noticeBoard();
    // Fields that start out empty can use an empty optional as the second value: the first
    // assignment moves them away from it, the last one back, and both count as changes.
    expectNotifications(notices, &N::lastImportSummaryChanged, &N::setLastImportSummary, OptText("a"), OptText(), 2, "lastImportSummary");
    expectNotifications(notices, &N::alertChanged, &N::setAlert, OptText("boom"), OptText("bang"), 2, "alert");
    using I = ImportController;
    auto& import = m.importController();
    expectNotifications(import, &I::pendingNoteChanged, &I::setPendingNote, OptText("x"), OptText(), 2, "pendingNote");
    using P = PlaylistsController;
    auto& p = m.playlistsController();
    expectNotifications(p, &P::revealedPlaylistChanged, &P::setRevealedPlaylist, OptID(3), OptID(), 2, "revealedPlaylist");
    expectNotifications(p, &P::renamingPlaylistChanged, &P::setRenamingPlaylist, OptID(3), OptID(4), 2, "renamingPlaylist");
    expectNotifications(m.phonesController(), &PhonesController::revealedManifestChanged,
                        &PhonesController::setRevealedManifest, OptID(3), OptID(), 2, "revealedManifest");
    expectNotifications(import, &I::historyRunChanged, &I::setHistoryRun, OptID(3), OptID(), 2, "historyRun");
    expectNotifications(library, &L::deletedCountChanged, &L::setDeletedCount, int64_t(3), int64_t(0), 2, "deletedCount");
    expectNotifications(playback, &Pb::showingNowPlayingChanged, &Pb::setShowingNowPlaying, true, false, 2, "showingNowPlaying");
    expectNotifications(playback, &Pb::confirmingPartyEndChanged, &Pb::setConfirmingPartyEnd, true, false, 2, "confirmingPartyEnd");
    expectNotifications(library, &L::favoritesChanged, &L::setFavorites, std::set<QString>{"a"}, std::set<QString>{"a", "b"}, 2, "favorites");
    // One differing member is enough to make these stats unequal to the default ones, both on the
    // way in and on the way back.
    LibraryStats stats;
    stats.trackCount = 2;
    expectNotifications(library, &L::statsChanged, &L::setStats, stats, LibraryStats{}, 2, "stats");
    expectNotifications(library, &L::lastReloadChanged, &L::setLastReload, QDateTime::fromSecsSinceEpoch(10),
                        QDateTime::fromSecsSinceEpoch(20), 2, "lastReload");
    using B = BrowseController;
    auto& b = m.browseController();
    expectNotifications(b, &B::searchChanged, &B::setSearch, QString("abc"), QString(), 2, "search");
    expectNotifications(b, &B::selectionCursorChanged, &B::setSelectionCursor, OptID(3), OptID(), 2, "selectionCursor");
    expectNotifications(b, &B::revealedSectionChanged, &B::setRevealedSection, std::optional<SidebarItem>(SidebarItem::history),
                        std::optional<SidebarItem>(), 2, "revealedSection");
    // Lists are compared by their contents: the helper passes the same one-song list twice and the
    // second assignment must stay silent.
    expectNotifications(b, &B::selectionChanged, &B::setSelection, std::vector<Track>{song(1)}, std::vector<Track>{}, 2, "selection");
    DeletedTrack gone;
    gone.track = song(9);
    expectNotifications(b, &B::deletedSelectionChanged, &B::setDeletedSelection, std::vector<DeletedTrack>{gone},
                        std::vector<DeletedTrack>{}, 2, "deletedSelection");
}

TEST(LibraryControllerTest, TextsCompareAsCanonicallyEquivalent)
{
    ModelFixture f;
    auto n = count(f.model->noticeBoard(), &NoticeBoard::lastImportSummaryChanged);
    // Here the letter is one code point, U+00F6; in the next assignment it is an "o" followed by
    // the combining U+0308. QString's own == compares code units and would call them different,
    // giving 2 notifications, so the setter has to compare normalized text.
    f.model->noticeBoard().setLastImportSummary(QString::fromUtf8("Bj\u00F6rk"));
    f.model->noticeBoard().setLastImportSummary(QString::fromUtf8("Bjo\u0308rk"));
    EXPECT_EQ(*n, 1);
}

TEST(LibraryControllerTest, ImportStateComparesCaseTitleAndEveryCounter)
{
    ModelFixture f;
    auto n = count(f.model->importController(), &ImportController::importStateChanged);
    // The state is idle already, so even the first assignment is silent.
    f.model->importController().setImportState(ImportState::idle());
    EXPECT_EQ(*n, 0);
    ImportProgress progress;
    progress.total = 10;
    f.model->importController().setImportState(ImportState::running("Live", progress));
    f.model->importController().setImportState(ImportState::running("Live", progress));
    EXPECT_EQ(*n, 1);
    // The changes pile up on the same progress object, so each new state differs from the one
    // before in just one member. A member left out of the comparison would swallow its
    // notification: 1 from the first running state plus 4 changes gives the 5 expected below.
    for (auto change : std::vector<std::function<void(ImportProgress&)>>{
             [](ImportProgress& p) { p.processed = 1; },
             [](ImportProgress& p) { p.current = "01 Song.mp3"; },
             [](ImportProgress& p) { p.cancelled = true; },
             [](ImportProgress& p) { p.failedFiles.push_back("/x.mp3"); },
         }) {
        change(progress);
        f.model->importController().setImportState(ImportState::running("Live", progress));
    }
    EXPECT_EQ(*n, 5);
    // The title stays "Live" and only the case changes from running to preparing, which is worth
    // one notification; the repeat adds none.
    f.model->importController().setImportState(ImportState::preparing("Live"));
    f.model->importController().setImportState(ImportState::preparing("Live"));
    EXPECT_EQ(*n, 6);
}

TEST(LibraryControllerTest, FieldsWithoutAnEqualityNotifyOnEveryAssignment)
{
    ModelFixture f;
    auto& m = *f.model;
    using T = TagEditController;
    // The expected count is 3 here: the repeated value notifies again. Whatever listens to these
    // signals must therefore cope with being called although nothing differs.
    expectNotifications(m.tagEditController(), &T::tagWritingChanged, &T::setTagWriting,
                        std::optional<T::TagWriting>(T::TagWriting{false, 1, 2}), std::optional<T::TagWriting>(), 3,
                        "tagWriting");
    using I = ImportController;
    expectNotifications(m.importController(), &I::pendingPlanChanged, &I::setPendingPlan,
                        std::optional<I::PendingPlan>(I::PendingPlan{"x", {}}), std::optional<I::PendingPlan>(), 3, "pendingPlan");
    using L = LibraryController;
    // The same goes for the undoable delete: a second one with identical text and IDs is still
    // announced.
    expectNotifications(m.libraryController(), &L::undoableDeleteChanged, &L::setUndoableDelete,
                        std::optional<L::UndoableDelete>(L::UndoableDelete{"x", {1}}), std::optional<L::UndoableDelete>(), 3,
                        "undoableDelete");
}

TEST(LibraryControllerTest, CountersBumpedInPlaceAlwaysNotify)
{
    ModelFixture f;
    auto& m = *f.model;
    // There is no value to compare when a counter is raised in place, so two bumps give two
    // signals and the version goes from 0 to 2.
    auto library = count(m.noticeBoard(), &NoticeBoard::libraryVersionChanged);
    m.noticeBoard().bumpLibraryVersion();
    m.noticeBoard().bumpLibraryVersion();
    EXPECT_EQ(*library, 2);
    EXPECT_EQ(m.noticeBoard().libraryVersion(), 2);
}

TEST(LibraryControllerTest, PartyToastsMadeSeparatelyDifferEvenWithTheSameText)
{
    ModelFixture f;
    auto n = count(f.model->playbackController(), &PlaybackController::partyToastChanged);
    // Two toasts with equal text must still compare as different, so that a message said twice
    // shows twice. Comparing the text alone would lose the second one. Assigning `first` again is
    // no change, since it is the same toast.
    PartyToast first;
    first.text = "hello";
    PartyToast second;
    second.text = "hello";
    f.model->playbackController().setPartyToast(first);
    f.model->playbackController().setPartyToast(first);
    EXPECT_EQ(*n, 1);
    f.model->playbackController().setPartyToast(second);
    EXPECT_EQ(*n, 2);
}

TEST(Favorites, AListIsFavoriteOnlyWhenEverySongIs)
{
    ModelFixture f;
    auto& m = *f.model;
    // An empty list is not a favorite, although "every song in it is" would hold for it trivially;
    // the empty case needs its own answer.
    EXPECT_FALSE(m.libraryController().isFavorite({}));
    m.libraryController().setFavorites({"a1", "a2"});
    EXPECT_TRUE(m.libraryController().isFavorite({song(1), song(2)}));
    // song(3) has the audio ID "a3", which is not in the set, and one such song is enough to make
    // the whole list no favorite.
    EXPECT_FALSE(m.libraryController().isFavorite({song(1), song(3)}));
}

TEST(StartUp, AnUpkeepThatChangedSongsBumpsTheLibraryVersionOnce)
{
    ModelFixture f;
    // The start-up's own work has to be over first, or it could raise the version between the
    // reading of `before` and the checks.
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({f.model.get()}));
    const auto before = f.model->noticeBoard().libraryVersion();
    // The argument tells whether the upkeep changed songs. With false the version must stay put,
    // so that views depending on it don't reload for nothing.
    f.model->libraryController().upkeepFinished(false);
    EXPECT_EQ(f.model->noticeBoard().libraryVersion(), before);
    f.model->libraryController().upkeepFinished(true);
    EXPECT_EQ(f.model->noticeBoard().libraryVersion(), before + 1);
}

TEST(StartUp, TheNewLibraryGetsItsUpkeepFlagsAndAFirstBackup)
{
    ModelFixture f;
    // Both entries are written by background work after the constructor has returned, so they are
    // polled for rather than read once.
    ASSERT_TRUE(folvia::test::waitUntil([&] { return f.model->libraryController().store()->meta("recheckedBareArt").has_value(); }));
    ASSERT_TRUE(folvia::test::waitUntil([&] { return f.model->libraryController().store()->meta("lastBackup").has_value(); }));
}

TEST(StartUp, ADamagedLibraryIsToldOfWithSQLitesReportAndOpenForReadingOnly)
{
    folvia::test::TempDir dir;
    folvia::test::makeDamagedLibrary(dir / "support");
    LibraryModel model(LibraryFolders{dir / "support", dir / "music"}, folvia::test::nullPlayback());
    // The damage is reported some time after the model is built, so the alert has to be waited
    // for.
    ASSERT_TRUE(folvia::test::waitUntil([&] { return model.noticeBoard().alert().has_value(); }));
    EXPECT_TRUE(model.noticeBoard().alert()->contains(QStringLiteral("damaged"))) << model.noticeBoard().alert()->toStdString();
    EXPECT_TRUE(model.noticeBoard().alert()->contains(QStringLiteral("page"))) << model.noticeBoard().alert()->toStdString();
    EXPECT_TRUE(model.noticeBoard().alert()->contains(QStringLiteral("reading only"))) << model.noticeBoard().alert()->toStdString();
    // Only once the work has ended does the missing flag below prove anything; earlier it could
    // simply not have been written yet.
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({&model}));
    // The start-up upkeep left it alone.
    EXPECT_FALSE(model.libraryController().store()->meta("recheckedBareArt"));

    // Every change asked for is refused with the notice, before anything is touched.
    const QString notice = QString::fromStdString(model.libraryController().store()->readOnlyNotice());
    const auto file = dir / "support" / "library.sqlite";
    // Taken after start-up has finished and before the changes, so a difference at the end could
    // only come from one of them.
    const auto bytes = folvia::test::readFile(file);
    // This local hides the helper function of the same name for the rest of the test.
    Track song;
    song.id = 1;
    song.audioID = "a";
    // The four changes go through four different controllers, as each has to refuse by itself.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"a new playlist", [&] { model.playlistsController().newPlaylist(QStringLiteral("Mine"), {}); }},
        {"a heart", [&] { model.libraryController().setFavorite({song}, true); }},
        {"an import", [&] { model.importController().importFolders({dir / "music"}); }},
        {"a new manifest", [&] { model.phonesController().newManifest(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Cleared before each change, otherwise the notice left by the previous one would satisfy
        // the check.
        model.noticeBoard().setAlert(std::nullopt);
        change();
        // Read without waiting: the refusal has to come before the call returns, not from
        // background work.
        EXPECT_EQ(model.noticeBoard().alert(), notice);
    }
    EXPECT_TRUE(model.importController().importState().isIdle());
    // A heart normally shows at once, ahead of being saved, so a refused one must not have reached
    // the set in memory either.
    EXPECT_TRUE(model.libraryController().favorites().empty());
    // Gives any write that slipped through the time to happen before the playlists and the file
    // are examined.
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({&model}));
    EXPECT_EQ(folvia::playlists(*model.libraryController().store()).size(), 0u);
    EXPECT_EQ(folvia::test::readFile(file), bytes);
}

TEST(StartUp, AnEmptyLibraryFileIsNotOpenedAndTheAlertNamesItAndTheBackups)
{
    folvia::test::TempDir dir;
    std::filesystem::create_directories(dir / "support" / "Backups");
    // The backup is not a real database; its name is what the alert has to mention, and its
    // contents serve to show later that it was not touched.
    folvia::test::writeFile(dir / "support" / "Backups" / "library-2026-12-16.sqlite", "kept");
    // SQLite takes a file of zero length for a new, empty database. Opened as usual, it would
    // quietly become a library without songs, hiding the loss from its owner, so this case must be
    // caught before SQLite gets the file.
    folvia::test::writeFile(dir / "support" / "library.sqlite", "");
    folvia::test::LogCapture log;
    LibraryModel model(LibraryFolders{dir / "support", dir / "music"}, folvia::test::nullPlayback());
    EXPECT_FALSE(model.libraryController().hasStore());
    ASSERT_TRUE(model.libraryController().openError());
    // The same text serves as the controller's error and as the alert, with no waiting in between.
    EXPECT_EQ(model.noticeBoard().alert(), model.libraryController().openError());
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("folvia.app"), {QStringLiteral("Couldn't open the library"), *model.libraryController().openError()}));
    EXPECT_TRUE(model.noticeBoard().alert()->contains(QString::fromStdString((dir / "support" / "library.sqlite").string())));
    EXPECT_TRUE(model.noticeBoard().alert()->contains(QStringLiteral("library-2026-12-16.sqlite")));
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({&model}));
    // Still empty after all background work: no schema was written into it.
    EXPECT_EQ(folvia::test::readFile(dir / "support" / "library.sqlite"), "");
    EXPECT_EQ(folvia::test::readFile(dir / "support" / "Backups" / "library-2026-12-16.sqlite"), "kept");
}

// A library file its owner made read-only (as root too, which the system would let write it):
// opened for reading with its notice at once, no upkeep and no backup at start, a change
// refused with the notice, and nothing written in or beside the file.
TEST(StartUp, ALibraryFileThatCantBeWrittenOpensForReadingWithItsNotice)
{
    folvia::test::TempDir dir;
    const auto file = dir / "support" / "library.sqlite";
    {
        // Creates a valid library and closes it at the end of the scope, before the permissions
        // change.
        LibraryStore made(dir / "support");
    }
    // Replaces the whole set of permissions, which takes the write bit from the owner too.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read
                                           | std::filesystem::perms::others_read);
    const auto bytes = folvia::test::readFile(file);
    LibraryModel model(LibraryFolders{dir / "support", dir / "music"}, folvia::test::nullPlayback());
    ASSERT_TRUE(model.libraryController().hasStore());
    const QString notice = QString::fromStdString(model.libraryController().store()->readOnlyNotice());
    EXPECT_TRUE(notice.contains(QStringLiteral("Folvia may not write the library file"))) << notice.toStdString();
    EXPECT_EQ(model.noticeBoard().alert(), notice);
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({&model}));
    EXPECT_FALSE(model.libraryController().store()->meta("recheckedBareArt"));
    // A first backup is part of a normal start, so the folder's absence shows that this step was
    // skipped.
    EXPECT_FALSE(std::filesystem::exists(dir / "support" / "Backups"));

    // Without this the notice from start-up would still stand and the refusal would go unproved.
    model.noticeBoard().setAlert(std::nullopt);
    model.playlistsController().newPlaylist(QStringLiteral("Mine"), {});
    EXPECT_EQ(model.noticeBoard().alert(), notice);
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({&model}));
    EXPECT_EQ(folvia::test::readFile(file), bytes);
    // SQLite keeps these two files beside a database in WAL mode, and merely reading one can
    // create them, so the unchanged main file alone would not show that nothing was written.
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-shm"));
}

// Cut short, a library fails SQLite's opening: the alert names the file, the backups and how to
// put one back, not SQLite's words alone.
TEST(StartUp, ALibraryCutShortIsNotOpenedAndTheAlertSaysHowToPutABackupBack)
{
    folvia::test::TempDir dir;
    std::filesystem::create_directories(dir / "support" / "Backups");
    folvia::test::writeFile(dir / "support" / "Backups" / "library-2026-12-16.sqlite", "kept");
    folvia::test::makeDamagedLibrary(dir / "support");
    const auto file = dir / "support" / "library.sqlite";
    // Keeps the beginning of the file, where SQLite's header is, and drops the later pages. The
    // file is thus neither empty nor obviously foreign, which sets this case apart from the
    // zero-length one.
    const std::string half = folvia::test::readFile(file).substr(0, std::filesystem::file_size(file) / 2);
    folvia::test::writeFile(file, half);
    LibraryModel model(LibraryFolders{dir / "support", dir / "music"}, folvia::test::nullPlayback());
    // Unlike the damaged library that still opens for reading, this one gives no store at all.
    EXPECT_FALSE(model.libraryController().hasStore());
    ASSERT_TRUE(model.noticeBoard().alert());
    const QString alert = *model.noticeBoard().alert();
    EXPECT_TRUE(alert.contains(QString::fromStdString("\u201C" + file.string() + "\u201D is damaged"))) << alert.toStdString();
    EXPECT_TRUE(alert.contains(QStringLiteral("library-2026-12-16.sqlite"))) << alert.toStdString();
    EXPECT_TRUE(alert.contains(QStringLiteral("To put one back"))) << alert.toStdString();
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({&model}));
    // The failed opening must leave the remains as they were.
    EXPECT_EQ(folvia::test::readFile(file), half);
}

TEST(StartUp, TheMatcherAddsTheICloudFolderOnlyWhileItExists)
{
    ModelFixture f;
    // HOME is shared by the whole process, so the old value is kept to be put back at the end.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString((f.dir / "home").string()));
    // With HOME inside the temporary directory the lookup finds no iCloud folder, whatever the
    // machine running the test has. The store root is the music folder given to the model and does
    // not depend on HOME.
    auto matcher = f.model->libraryController().matcher();
    EXPECT_EQ(matcher.storeRoot, (f.dir / "music").string());
    EXPECT_TRUE(matcher.relativeRoots.empty());
    std::filesystem::create_directories(f.dir / "home/Library/Mobile Documents/iCloud~com~Zanth~Folvia/Documents");
    // The folder is looked for at each call, so a matcher asked for after it appears includes it
    // without a restart of the model.
    matcher = f.model->libraryController().matcher();
    ASSERT_EQ(matcher.relativeRoots.size(), 1u);
    EXPECT_EQ(matcher.relativeRoots[0], (f.dir / "home/Library/Mobile Documents/iCloud~com~Zanth~Folvia/Documents").string());
    qputenv("HOME", oldHome);
}

TEST(Favorites, AChangeShowsAtOnceAndIsKeptInTheLibrary)
{
    ModelFixture f;
    // The start-up's own reading of the favorites is done.
    ASSERT_TRUE(folvia::test::waitForBackgroundWork({f.model.get()}));
    auto n = count(f.model->libraryController(), &LibraryController::favoritesChanged);
    f.model->libraryController().setFavorite({song(1), song(2)}, true);
    // Two songs in one call make one change of the set, hence one signal.
    EXPECT_EQ(*n, 1);
    EXPECT_EQ(f.model->libraryController().favorites(), (std::set<QString>{"a1", "a2"}));
    // The set in memory is checked straight away, but the store is written in the background and
    // has to be polled.
    ASSERT_TRUE(folvia::test::waitUntil([&] { return f.model->libraryController().store()->favoriteAudioIDs().size() == 2; }));
    f.model->libraryController().setFavorite({song(1)}, false);
    EXPECT_EQ(f.model->libraryController().favorites(), (std::set<QString>{"a2"}));
    // The removal must have reached the store before a second model starts, or that model could
    // load the older pair.
    ASSERT_TRUE(folvia::test::waitUntil([&] { return f.model->libraryController().store()->favoriteAudioIDs() == std::set<std::string>{"a2"}; }));

    // A later launch loads them.
    LibraryModel again(LibraryFolders{f.dir / "support", f.dir / "music"});
    // The second model opens the same folder while the first still exists, and its favorites
    // arrive from a background read.
    ASSERT_TRUE(folvia::test::waitUntil([&] { return again.libraryController().favorites() == std::set<QString>{"a2"}; }));
}

TEST(Export, WritesTheLibraryAndSaysHowManySongs)
{
    folvia::test::LibraryRig f;
    bool finished = false;
    const auto file = f.dir / "Folvia Library 2025-03-07.csv";
    f.library.exportLibraryCSV(file, [&] { finished = true; });
    ASSERT_TRUE(folvia::test::waitUntil([&] { return finished; }));
    // The notice gives the file's name without its folder, and an empty library is exported like
    // any other, with a count of 0.
    EXPECT_EQ(f.notices.lastImportSummary(), QString("Exported 0 songs to Folvia Library 2025-03-07.csv"));
    const std::string bytes = folvia::test::readFile(file);
    // The UTF-8 byte order mark, by which spreadsheet programs recognize the encoding.
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    // With no songs exported, the line break cannot come from a song's row; the file has to carry
    // a line of its own, ended with CR LF.
    EXPECT_NE(bytes.find("\r\n"), std::string::npos);
}

// Without a library there is nothing to export and nothing is said, but whoever waits for the
// export hears its end.
TEST(Export, WithoutALibraryTheExportEndsWithoutAWord)
{
    folvia::test::TempDir dir;
    folvia::test::writeFile(dir / "support", "a file where the library's folder should be");
    // Declared before the controller that is given it, so it is destroyed after it.
    NoticeBoard notices;
    LibraryController library(notices, LibraryFolders{dir / "support", dir / "music"});
    // A controller made by itself has to be opened explicitly, whereas the tests that build a
    // LibraryModel make no such call.
    library.open();
    ASSERT_FALSE(library.hasStore());
    // Opening may already have set an alert, so the export is judged by whether it alters this
    // value, not by its being empty.
    const std::optional<QString> alert = notices.alert();
    bool finished = false;
    library.exportLibraryCSV(dir / "x.csv", [&] { finished = true; });
    // No waiting here: with nothing to export, the callback has run by the time the call returns.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.csv"));
    EXPECT_FALSE(notices.lastImportSummary());
    EXPECT_EQ(notices.alert(), alert);
}

TEST(Export, AFailedWriteSetsTheAlertAndKeepsTheNotice)
{
    folvia::test::LibraryRig f;
    f.notices.setLastImportSummary(QString("Earlier"));
    bool finished = false;
    // The parent folder doesn't exist and the export doesn't create it, so the write fails. The
    // callback still has to run, or whoever waits for the export would wait forever.
    f.library.exportLibraryCSV(f.dir / "no such folder" / "x.csv", [&] { finished = true; });
    ASSERT_TRUE(folvia::test::waitUntil([&] { return finished; }));
    ASSERT_TRUE(f.notices.alert().has_value());
    EXPECT_TRUE(f.notices.alert()->startsWith("Couldn't export the library: "));
    // A failure is told through the alert alone; the summary of an earlier success is not
    // overwritten or cleared.
    EXPECT_EQ(f.notices.lastImportSummary(), QString("Earlier"));
}
