/*
 * Drives the playlist pages through clicks, keys, menus and drops on real widgets over a real
 * library, then checks both what the widgets show and what the store holds. Much of the work runs
 * in the background, so a test acts, waits with waitUntil or settle, and then compares. named()
 * looks in the model's list while songsOf() reads the store, so after an edit the two may differ
 * until the model has reloaded. The fixture's helpers that write to the store directly need a
 * reload() before the model shows their changes.
 */
#include "app/browse/BrowseController.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "playlists/ui/AddSongsPane.h"
#include "playlists/ui/PlaylistDetail.h"
#include "playlists/ui/PlaylistDropTarget.h"
#include "playlists/ui/PlaylistMenu.h"
#include "playlists/ui/PlaylistRow.h"
#include "playlists/ui/PlaylistsView.h"
#include "playlists/ui/PlaylistsViews.h"

#include "app/AppTestSupport.h"
#include "app/playlists/PlaylistsController.h"
#include "app/SectionMemory.h"
#include "app/ui/MainWindow.h"
#include "store/SongDrag.h"
#include "playlists/M3U.h"
#include "playlists/PlaylistQueries.h"
#include "playlists/ui/EntryRow.h"
#include "store/LibraryStore.h"
#include "store/StoreTestSupport.h"
#include "support/BackgroundWork.h"
#include "support/Fixtures.h"
#include "support/LogCapture.h"
#include "widgets/UnavailableView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QHelpEvent>
#include <QToolTip>

using namespace folvia;

namespace {

struct PlaylistViews : testing::Test {
    // Has to be declared before the two references below, which are bound through it; members are
    // initialised in the order of their declaration.
    test::ModelFixture f;
    LibraryModel& model = *f.model;
    LibraryStore& store = *model.libraryController().store();

    // Gives the song a made-up source path under /source. A test that needs playable audio writes
    // the file itself, as the export test does.
    int64_t add(const test::SongSpec& spec)
    {
        auto track = test::newTrack(spec);
        return store.insert(track, test::sourceFor("/source/" + track.storePath));
    }

    // Makes a playlist in the library and waits until the model lists it.
    int64_t playlist(const std::string& name, const std::vector<int64_t>& songs = {})
    {
        int64_t id = createPlaylist(store, name, PlaylistOrigin::computer, std::nullopt, std::nullopt);
        if (!songs.empty())
            addTracks(store, songs, id, std::nullopt);
        // An ASSERT inside reload() returns from reload() alone, so after a timeout the failure is
        // recorded and the id is still returned.
        reload();
        return id;
    }

    // An entry at `position` of playlist `id` that names a file no song of the library is.
    void addMissing(int64_t id, int position, const std::string& title, const std::string& path)
    {
        // The statement leaves track_id out, which makes the entry one without a song. The caller
        // passes the next free position, such as 3 after three songs, and calls reload()
        // afterwards.
        auto locked = store.locked();
        locked.db.run("INSERT INTO playlist_items (playlist_id, position, title, artist, duration, path) "
                      "VALUES (?, ?, ?, 'Gone', 120, ?)",
                      {id, int64_t(position), title, path});
    }

    void reload()
    {
        // Read before the reload is asked for. Read afterwards, it might already be the new
        // version, and the wait for a higher one would run out.
        const int64_t before = model.playlistsController().playlistVersion();
        model.playlistsController().reloadPlaylists();
        ASSERT_TRUE(test::waitUntil([&] { return model.playlistsController().playlistVersion() > before; }));
    }

    // Reads the store and not the model, so it shows an edit as soon as it is written. An entry
    // without a song counts as 0, which keeps its place visible in the comparison.
    std::vector<int64_t> songsOf(int64_t id)
    {
        std::vector<int64_t> out;
        for (const auto& entry : playlistEntries(store, id))
            out.push_back(entry.track ? entry.track->id : 0);
        return out;
    }

    // Hands out a copy, which stays as it was when the model reloads. Call it again to see a later
    // name or count.
    std::optional<PlaylistSummary> named(const std::string& name)
    {
        for (const auto& p : model.playlistsController().playlists())
            if (p.name == name)
                return p;
        return std::nullopt;
    }

    // Waits for every load the page and the model started.
    void settle(std::initializer_list<const QObject*> owners)
    {
        ASSERT_TRUE(test::waitForBackgroundWork(owners));
    }

    // The text has to match in full, including the single ellipsis character that some items end
    // with; null if no item has it.
    static QAction* action(QMenu& menu, const QString& text)
    {
        for (QAction* a : menu.actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // Flattens a menu for comparison: a separator becomes "-" and an item with a submenu is put in
    // brackets.
    static QStringList texts(const QMenu& menu)
    {
        QStringList list;
        for (QAction* a : menu.actions())
            list << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? "[" + a->text() + "]"
                                                                        : a->text());
        return list;
    }
};

}

TEST_F(PlaylistViews, NewPlaylistOpensRenamesAndDeletesWithConfirmation)
{
    playlist("Older");
    PlaylistsView page(PlaylistsViews::uses(&model));
    page.show();
    // "old" matches "Older" but not "Untitled Playlist", so the new row would stay hidden if New
    // Playlist left the filter in place.
    model.memory()->setPlaylistFilter("old");
    EXPECT_EQ(page.filterField()->placeholderText(), "Filter 1 playlists");

    // New Playlist clears the filter, opens the new playlist and starts renaming its row.
    page.newButton()->click();
    // Waits for both the listed playlist and the start of the rename, since the checks below need
    // the two together.
    ASSERT_TRUE(test::waitUntil([&] { return named("Untitled Playlist") && model.playlistsController().renamingPlaylist(); }));
    const int64_t fresh = named("Untitled Playlist")->id;
    EXPECT_EQ(page.openPlaylist(), fresh);
    EXPECT_EQ(model.memory()->playlistFilter(), "");
    EXPECT_EQ(model.playlistsController().renamingPlaylist(), fresh);
    PlaylistRow* row = nullptr;
    for (int i = 0; i < page.list()->count(); ++i)
        if (page.list()->row(i)->playlist().id == fresh)
            row = page.list()->row(i);
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->renameField()->isVisible());
    EXPECT_EQ(row->renameField()->text(), "Untitled Playlist");

    // Escape drops the typed name.
    row->renameField()->setText("Dropped");
    QTest::keyClick(row->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(model.playlistsController().renamingPlaylist());
    // Lets any work still under way finish first. A rename sent by mistake would have reached the
    // model by then and would show in the next check.
    settle({&model, &page});
    EXPECT_TRUE(named("Untitled Playlist"));

    // Rename from the menu, type a name with spaces around it, Return: the model trims it.
    std::unique_ptr<QMenu> menu(page.menuFor(*named("Untitled Playlist")));
    EXPECT_EQ(texts(*menu), (QStringList{"Play", "Shuffle", "-", "Play Next", "Add to Queue", "-", "Rename", "Duplicate",
                                         QString::fromUtf8("Export Playlist\u2026"), "-",
                                         QString::fromUtf8("Delete Playlist\u2026")}));
    action(*menu, "Rename")->trigger();
    // Looks the row up by id again, because the earlier pointer is good only for as long as the
    // list keeps that widget.
    for (int i = 0; i < page.list()->count(); ++i)
        if (page.list()->row(i)->playlist().id == fresh)
            row = page.list()->row(i);
    ASSERT_TRUE(row->isRenaming());
    row->renameField()->setText("  Road Trip ");
    QTest::keyClick(row->renameField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return named("Road Trip").has_value(); }));
    // The same id shows that the playlist was renamed and not replaced by a new one.
    EXPECT_EQ(named("Road Trip")->id, fresh);

    // Delete asks first; the first listed playlist opens afterwards.
    action(*page.menuFor(*named("Road Trip")), QString::fromUtf8("Delete Playlist\u2026"))->trigger();
    // The trigger returns while the question is still open, so the test can reach the box here and
    // click its button without a nested event loop.
    QMessageBox* box = page.deleteConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QString::fromUtf8("Delete \u201CRoad Trip\u201D?"));
    EXPECT_EQ(box->informativeText(), "Its songs stay in the library.");
    QPushButton* remove = nullptr;
    for (QAbstractButton* button : box->buttons())
        if (button->text() == "Delete Playlist")
            remove = qobject_cast<QPushButton*>(button);
    ASSERT_TRUE(remove);
    remove->click();
    ASSERT_TRUE(test::waitUntil([&] { return !named("Road Trip"); }));
    // Checked without a further wait: by the time the model's list lacks the deleted playlist, the
    // page must have moved on to another.
    EXPECT_EQ(page.openPlaylist(), named("Older")->id);

    // The last one gone: the page offers to make one.
    page.confirmDelete(*named("Older"));
    for (QAbstractButton* button : page.deleteConfirmation()->buttons())
        if (button->text() == "Delete Playlist")
            button->click();
    ASSERT_TRUE(test::waitUntil([&] { return model.playlistsController().playlists().empty(); }));
    // 0 stands for no open playlist.
    EXPECT_EQ(page.openPlaylist(), 0);
    EXPECT_TRUE(page.placeholder()->isVisible());
    // It points to this app's own import, not to another platform's music app.
    auto* empty = page.placeholder()->findChild<UnavailableView*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->description(), "Make one with New Playlist, or bring one in with File \u25B8 Import Playlist\u2026.");
}

TEST_F(PlaylistViews, ExportWritesAFileTheReaderAndAPlayerTake)
{
    std::string version;
    // Playing the exported file needs mpv. Where it cannot be run, that part is skipped and the
    // file is checked by the reader alone.
    const bool haveMpv = test::runProgram("mpv", {"--version"}, &version) == 0;
    std::vector<int64_t> songs;
    // The second name has a letter outside ASCII, which has to survive in the title as well as in
    // the path.
    for (const char* name : {"01 One", "02 Tw\u00F6"}) {
        const std::string storePath = std::string("Ann/Al/") + name + ".wav";
        std::filesystem::create_directories((f.dir / "music" / storePath).parent_path());
        test::makeAudio(f.dir / "music" / storePath, 0.3);
        songs.push_back(add({.title = name, .artist = "Ann", .duration = 0.3, .storePath = storePath}));
    }
    const int64_t id = playlist("Rock/Pop", songs);
    // An entry whose song left the library is written with what the playlist remembers.

    {
        // Position 2 follows the two songs at 0 and 1. The braces end the lock before reload()
        // waits on the model, so that nothing the reload does can be held up by it.
        auto locked = store.locked();
        locked.db.run("INSERT INTO playlist_items (playlist_id, position, title, artist, duration, path) "
                      "VALUES (?, 2, 'Gone', 'Bo', 12, '/elsewhere/gone.mp3')",
                      {id});
    }
    reload();

    // Through the save panel, as the menu's item opens it.
    PlaylistsView page(PlaylistsViews::uses(&model));
    const auto target = f.dir / "Exported.m3u8";
    // Has to be queued before the menu item is triggered. The modal dialog runs its own event loop
    // inside trigger(), and this timer fires there to fill it in and close it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->selectedFiles().value(0).section('/', -1), "Rock-Pop.m3u8");
        dialog->selectFile(QString::fromStdString(target.string()));
        // accept() is protected in QFileDialog, but as a slot it can be called by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    std::unique_ptr<QMenu> menu(page.menuFor(*named("Rock/Pop")));
    action(*menu, QString::fromUtf8("Export Playlist\u2026"))->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(target); }));
    // The file may exist before all of it is written, so the model's work is waited for before
    // reading.
    settle({&model});

    const auto parsed = M3U::parse(test::readFile(target), "fallback");
    // Neither "fallback" nor the file's own name could give this, so the playlist's name, slash
    // included, was read from the content.
    EXPECT_EQ(parsed.name, "Rock/Pop");
    EXPECT_EQ(parsed.uuid, named("Rock/Pop")->uuid);
    ASSERT_EQ(parsed.entries.size(), 3u);
    EXPECT_EQ(parsed.entries[0].path, (f.dir / "music" / "Ann/Al/01 One.wav").string());
    EXPECT_EQ(parsed.entries[1].title, "02 Tw\u00F6");
    EXPECT_EQ(parsed.entries[2].path, "/elsewhere/gone.mp3");
    EXPECT_EQ(parsed.entries[2].artist, "Bo");
    EXPECT_FALSE(model.noticeBoard().alert());

    if (haveMpv) {
        std::string output;
        // The null outputs need no sound device or window, --no-config keeps the user's settings
        // out, and --end=0.1 cuts each song short. The message prints the path of each file that
        // starts to play, which is what the checks below look for.
        const int rc = test::runProgram("mpv", {"--no-config", "--ao=null", "--vo=null", "--end=0.1", "--term-playing-msg=PLAYED ${path}", "--playlist=" + target.string()},
                                        &output);
        // The two songs play; the entry whose file is gone cannot.
        EXPECT_NE(output.find("PLAYED " + (f.dir / "music" / "Ann/Al/01 One.wav").string()), std::string::npos) << output;
        EXPECT_NE(output.find("PLAYED " + (f.dir / "music" / "Ann/Al/02 Tw\u00F6.wav").string()), std::string::npos)
            << output;
        // The exit code need not be 0, as one entry cannot be played; only -1 is ruled out.
        EXPECT_NE(rc, -1);
    }

    // A folder that cannot be written: the alert says why.
    PlaylistExport::write(*named("Rock/Pop"), model.playlistsController(), model.noticeBoard(), f.dir / "no such folder" / "x.m3u8");
    // No alert was up after the first export, so the one awaited here belongs to this failed
    // write.
    ASSERT_TRUE(test::waitUntil([&] { return model.noticeBoard().alert().has_value(); }));
    EXPECT_TRUE(model.noticeBoard().alert()->startsWith("Couldn't save the playlist: ")) << model.noticeBoard().alert()->toStdString();
}

TEST_F(PlaylistViews, SongsComeInFromThePaneAndByDrops)
{
    const int64_t a1 = add({.title = "A1", .artist = "Ann", .album = "Alpha", .track = 1});
    const int64_t a2 = add({.title = "A2", .artist = "Ann", .album = "Alpha", .track = 2});
    const int64_t b1 = add({.title = "B1", .artist = "Bo", .album = "Beta", .track = 1});
    const int64_t c1 = add({.title = "C1", .artist = "Cy", .album = "Gamma", .track = 1});
    const int64_t id = playlist("Mix", {b1});
    const int64_t other = playlist("Other");

    PlaylistsView page(PlaylistsViews::uses(&model));
    page.show();
    page.setOpenPlaylist(id);
    page.setAddingSongs(true);
    AddSongsPane* pane = page.addSongsPane();
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->showsHint());
    pane->searchField()->setText("a");
    // Results and playlist contents are separate conditions, so both are awaited. C1 is not among
    // the two results although "Gamma" contains an a, so a letter inside a word is no match.
    ASSERT_TRUE(test::waitUntil([&] { return pane->results().size() == 2 && pane->inPlaylist().contains(b1); }));
    auto albums = pane->albums();
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0]->addButton()->text(), "Add Album");

    // One song by its plus button, then the rest of the album by the header's button.
    albums[0]->songButtons().at(1)->click();
    ASSERT_TRUE(test::waitUntil([&] { return songsOf(id).size() == 2; }));
    EXPECT_EQ(songsOf(id), (std::vector<int64_t>{b1, a2}));
    ASSERT_TRUE(test::waitUntil([&] { return pane->inPlaylist().contains(a2); }));
    // The albums are fetched again after the playlist changed. A2 has lost its button, which
    // leaves one for A1, and the header's button then adds only A1 and not A2 a second time.
    albums = pane->albums();
    ASSERT_EQ(albums[0]->songButtons().size(), 1u);
    albums[0]->addButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return songsOf(id).size() == 3; }));
    EXPECT_EQ(songsOf(id), (std::vector<int64_t>{b1, a2, a1}));
    ASSERT_TRUE(test::waitUntil([&] { return pane->inPlaylist().contains(a1); }));
    // With the whole album in the playlist there is nothing left to add, so the button is
    // disabled.
    EXPECT_FALSE(pane->albums()[0]->addButton()->isEnabled());

    // A drop on the open playlist lands between rows; a drop on another row appends there.
    PlaylistDetail* detail = page.detail();
    ASSERT_TRUE(test::waitUntil([&] { return detail->entries().size() == 3; }));
    std::unique_ptr<QMimeData> drag(SongDrag::tracks({c1}).toMimeData());
    // Row 1 with an invalid parent is Qt's way of saying between rows, before row 1. The wait
    // above matters because that row refers to the list the detail shows: b1, a2, a1 becomes b1,
    // c1, a2, a1.
    EXPECT_TRUE(detail->entriesModel()->dropMimeData(drag.get(), Qt::CopyAction, 1, 0, {}));
    ASSERT_TRUE(test::waitUntil([&] { return songsOf(id).size() == 4; }));
    EXPECT_EQ(songsOf(id), (std::vector<int64_t>{b1, c1, a2, a1}));
    // This drag names an artist and an album instead of song ids, so the songs have to be looked
    // up before they are appended.
    std::unique_ptr<QMimeData> album(SongDrag::album("Ann", "Alpha").toMimeData());
    EXPECT_TRUE(page.list()->takeDrop(album.get(), other));
    ASSERT_TRUE(test::waitUntil([&] { return songsOf(other).size() == 2; }));
    EXPECT_EQ(songsOf(other), (std::vector<int64_t>{a1, a2}));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/x.mp3")});
    // A plain file from outside is refused, since it carries neither songs nor an album of the
    // library.
    EXPECT_FALSE(page.list()->takeDrop(&files, other));
}

TEST_F(PlaylistViews, TheSidebarTileTakesDropsForTheEditedPlaylist)
{
    const int64_t a = add({.title = "A", .artist = "Ann"});
    const int64_t b = add({.title = "B", .artist = "Ann"});
    const int64_t id = playlist("Mix", {a});
    model.libraryController().refreshStats();
    ASSERT_TRUE(test::waitUntil([&] { return model.libraryController().stats().trackCount == 2; }));
    MainWindow window(&model);
    window.select(SidebarItem::playlists);
    auto* page = qobject_cast<PlaylistsView*>(window.currentPage());
    ASSERT_TRUE(page);
    // The tile exists only while a playlist is being edited, so there is none yet.
    EXPECT_FALSE(window.findChild<PlaylistDropTarget*>());

    page->setOpenPlaylist(id);
    ASSERT_TRUE(page->detail());
    EXPECT_EQ(page->detail()->editButton()->text(), "Edit in Sidebar");
    page->detail()->editButton()->click();
    // Starting to edit takes effect within the click, so the button's text and the tile are
    // checked without waiting.
    EXPECT_EQ(model.playlistsController().editingPlaylist(), id);
    EXPECT_EQ(page->detail()->editButton()->text(), "Done Editing");
    auto* tile = window.findChild<PlaylistDropTarget*>();
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->countText(), "1 song");

    // Repeats b and includes a, which the playlist already holds. Only one b may be added, so the
    // result is a, b and the tile counts 2 songs.
    std::unique_ptr<QMimeData> drag(SongDrag::tracks({b, a, b}).toMimeData());
    EXPECT_TRUE(tile->takeDrop(drag.get()));
    EXPECT_TRUE(tile->flashing());
    ASSERT_TRUE(test::waitUntil([&] { return songsOf(id).size() == 2; }));
    EXPECT_EQ(songsOf(id), (std::vector<int64_t>{a, b}));
    // Finds the tile afresh on each try, so the check holds even if the sidebar has put a new
    // widget in its place.
    ASSERT_TRUE(test::waitUntil([&] { return window.findChild<PlaylistDropTarget*>()->countText() == "2 songs"; }));
    // The flash has to end by itself, with no further input.
    ASSERT_TRUE(test::waitUntil([&] { return !window.findChild<PlaylistDropTarget*>()->flashing(); }));

    window.findChild<PlaylistDropTarget*>()->closeButton()->click();
    EXPECT_FALSE(model.playlistsController().editingPlaylist());
    EXPECT_FALSE(window.findChild<PlaylistDropTarget*>());
}

TEST_F(PlaylistViews, TheDetailReordersByAMoveAndDescribesMissingEntries)
{
    const int64_t a = add({.title = "A", .artist = "Ann", .duration = 60});
    const int64_t b = add({.title = "B", .artist = "Ann", .duration = 60});
    const int64_t c = add({.title = "C", .artist = "Ann", .duration = 60});
    const int64_t id = playlist("Mix", {a, b, c});
    addMissing(id, 3, "", "/old/Lost Song.mp3");
    reload();
    PlaylistDetail detail(PlaylistsViews::uses(&model), *named("Mix"));
    ASSERT_TRUE(test::waitUntil([&] { return detail.loaded() && detail.entries().size() == 4; }));
    // Three songs of 60 seconds and the missing entry's 120 make 300 seconds, or 5 minutes.
    EXPECT_EQ(detail.summary(), QString::fromUtf8("4 songs \u00B7 5 min \u00B7 1 not in the library"));
    // Index 3 is shown as number 4: the list counts from 0, the rows from 1.
    const auto missing = EntryRow::texts(detail.entries()[3], 4);
    EXPECT_TRUE(missing.notInLibrary);
    EXPECT_EQ(missing.title, "Lost Song.mp3");
    EXPECT_EQ(missing.artist, "Gone");
    EXPECT_EQ(missing.length, "2:00");
    EXPECT_TRUE(detail.playButton()->isEnabled());

    // Rows 1 and 2 (B, C) to the end: shown at once, then stored.
    const int64_t before = model.playlistsController().playlistVersion();
    detail.move({1, 2}, 4);
    // Checked before any wait, to show that the list changes ahead of the store. The destination 4
    // counts in the old list, so A, B, C, missing becomes A, missing, B, C, and row 1 is the entry
    // with the empty title.
    EXPECT_EQ(detail.entries()[1].title, "");
    EXPECT_EQ(detail.entries()[2].track->id, b);
    ASSERT_TRUE(test::waitUntil([&] { return model.playlistsController().playlistVersion() > before; }));
    EXPECT_EQ(songsOf(id), (std::vector<int64_t>{a, 0, b, c}));

    // The rows dragged within the list move the same way.
    ASSERT_TRUE(test::waitUntil([&] { return detail.entries()[1].track == std::nullopt; }));
    // Row 3 is C by now. Dropped before row 0, it gives C, A, missing, B. The caller owns the data
    // that mimeData() returns.
    std::unique_ptr<QMimeData> rows(detail.entriesModel()->mimeData({detail.entriesModel()->index(3)}));
    const int64_t before2 = model.playlistsController().playlistVersion();
    // Returns false although the move is carried out. After an accepted move, Qt's item views
    // remove the dragged rows themselves, which must not happen to rows the model has already
    // moved.
    EXPECT_FALSE(detail.entriesModel()->dropMimeData(rows.get(), Qt::MoveAction, 0, 0, {}));
    ASSERT_TRUE(test::waitUntil([&] { return model.playlistsController().playlistVersion() > before2; }));
    EXPECT_EQ(songsOf(id), (std::vector<int64_t>{c, a, 0, b}));

    // The entry menu of the missing entry offers only its removal.
    std::unique_ptr<QMenu> menu(detail.entryMenu({detail.entries()[2].id}, nullptr));
    ASSERT_TRUE(test::waitUntil([&] { return detail.entries()[2].track == std::nullopt; }));
    // Built again once row 2 is known to be the missing entry, because the items offered depend on
    // what the ids stand for at that time.
    menu.reset(detail.entryMenu({detail.entries()[2].id}, nullptr));
    EXPECT_EQ(texts(*menu), QStringList{"Remove from Playlist"});
    // Two songs and the missing entry together: the items for songs are back, and the removal
    // counts all 3.
    menu.reset(detail.entryMenu({detail.entries()[0].id, detail.entries()[1].id, detail.entries()[2].id}, nullptr));
    EXPECT_EQ(texts(*menu).front(), "Play from Here");
    EXPECT_EQ(texts(*menu).back(), "Show in File Manager");
    EXPECT_TRUE(texts(*menu).contains("Remove 3 from Playlist"));

    // While the app's search filters the list, rows do not move.
    model.browseController().setSearch("nothing like it");
    // The search filters entries that are already loaded, so the rows are gone at once.
    EXPECT_EQ(detail.entriesModel()->rowCount(), 0);
    // These rows were dragged before the search began and are still refused: a row number in a
    // filtered list is not a position in the playlist.
    EXPECT_FALSE(detail.entriesModel()->canDropMimeData(rows.get(), Qt::MoveAction, 0, 0, {}));
}

TEST_F(PlaylistViews, ThePlayButtonShowsItsTriangleAndTheGripItsTip)
{
    const int64_t a = add({.title = "A", .artist = "Ann", .duration = 60});
    const int64_t id = playlist("Mix", {a});
    addMissing(id, 1, "Lost", "/old/Lost.mp3");
    reload();
    PlaylistDetail detail(PlaylistsViews::uses(&model), *named("Mix"));
    detail.resize(900, 500);
    detail.show();
    // The picture of the button and the row rectangles used below need a window that has been laid
    // out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));
    ASSERT_TRUE(test::waitUntil([&] { return detail.loaded() && detail.entries().size() == 2; }));

    // The triangle stands out from the button it is drawn on.
    QPushButton* play = detail.playButton();
    ASSERT_TRUE(play->isEnabled());
    // On a screen with a higher pixel ratio the grabbed image is larger than the widget. Scaling
    // it to the widget's size lets the code below use widget coordinates.
    const QImage button = play->grab().toImage().scaled(play->size());
    // A point near the left edge at half height, outside the centred 16 by 16 square, gives the
    // button's own colour.
    const QColor face = button.pixelColor(5, button.height() / 2);
    const QRect icon(QPoint((button.width() - 16) / 2, (button.height() - 16) / 2), QSize(16, 16));
    int standsOut = 0;
    // Counts the pixels in the square whose lightness, from 0 to 255, is more than 80 away from
    // the face. An icon in the face's colour would give 0; over 20 of the 256 pixels must stand
    // out. The bounds are inclusive because QRect's bottom and right are its last pixels.
    for (int y = icon.top(); y <= icon.bottom(); ++y) {
        for (int x = icon.left(); x <= icon.right(); ++x)
            standsOut += std::abs(button.pixelColor(x, y).lightness() - face.lightness()) > 80;
    }
    EXPECT_GT(standsOut, 20) << "face lightness " << face.lightness();

    // Over the grip the tip says what it is for; elsewhere in a row the row's own tip applies.
    QListView* list = detail.list();
    // Sends the tooltip event directly, sparing the test the hover delay. It goes to the viewport,
    // where item views handle tooltips, and the answer is read from Qt's single shared tooltip.
    auto tipAt = [&](const QPoint& at) {
        QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        return QToolTip::text();
    };
    // Row 1 is the missing entry. Its row has a tip of its own, so this shows that the grip's tip
    // wins over it there.
    const QRect missing = list->visualRect(detail.entriesModel()->index(1));
    EXPECT_EQ(tipAt(EntryRow::gripCell(missing).center()), "Drag to reorder");
    EXPECT_EQ(tipAt(missing.center()), "Not in the library");
    EXPECT_EQ(tipAt(EntryRow::gripCell(list->visualRect(detail.entriesModel()->index(0))).center()), "Drag to reorder");
}

// A search that answers after the text changed must not replace what the newer text shows.
TEST_F(PlaylistViews, ALateSearchNeverReplacesANewerAnswer)
{
    add({.title = "Apple", .artist = "Ann"});
    add({.title = "Avocado", .artist = "Ann"});
    const int64_t id = playlist("Mix");
    AddSongsPane pane(PlaylistsViews::uses(&model), id);
    pane.show();
    // Lets the pane's first load finish, so that the lock taken below holds up nothing but the
    // search.
    settle({&pane});

    {
        // The library is busy: the search for "a" waits for it.
        auto busy = store.lock();
        pane.searchField()->setText("a");
        // The search must have started before the text is cleared. Otherwise clearing could cancel
        // it during the typing pause, and no late answer would ever come.
        ASSERT_TRUE(test::waitUntil([&] { return pane.searchesStarted() == 1; }));
        // Cleared meanwhile: the hint shows at once, and the results empty once typing pauses.
        QSignalSpy emptied(&pane, &AddSongsPane::resultsChanged);
        // The spy is set up just before this, so the one signal awaited comes from clearing the
        // field and not from the search.
        pane.searchField()->clear();
        EXPECT_TRUE(pane.showsHint());
        ASSERT_TRUE(test::waitUntil([&] { return emptied.count() == 1; }));
        // The lock is still held, so the search for "a" is waiting while the pane is already
        // empty.
        EXPECT_EQ(pane.searchesAnswered(), 0);
    }
    // With the lock gone, the late answer arrives. It would find Apple and Avocado, and the checks
    // below show that the pane drops it.
    ASSERT_TRUE(test::waitUntil([&] { return pane.searchesAnswered() == 1; }));
    settle({&pane});
    EXPECT_TRUE(pane.results().empty());
    EXPECT_TRUE(pane.showsHint());
    EXPECT_TRUE(pane.albums().empty());

    // Changed rather than cleared: only the newer text's songs show.
    {
        auto busy = store.lock();
        pane.searchField()->setText("a");
        // The count goes from 1 straight to 2, so clearing the field started no search of its own.
        ASSERT_TRUE(test::waitUntil([&] { return pane.searchesStarted() == 2; }));
        pane.searchField()->setText("zzz");
        // The newer search starts while the one for "a" is still held up, so two answers are
        // outstanding when the lock is released.
        ASSERT_TRUE(test::waitUntil([&] { return pane.searchesStarted() == 3; }));
    }
    // Dropped answers are counted too: one from the first part and two from here make 3. Waiting
    // for all of them gives the old answer its chance to do harm.
    ASSERT_TRUE(test::waitUntil([&] { return pane.searchesAnswered() == 3; }));
    settle({&pane});
    EXPECT_TRUE(pane.results().empty());
    // The field has text this time, so the pane says that nothing was found and does not show the
    // hint.
    EXPECT_TRUE(pane.showsNoResults());
}

// A read the views can't make leaves them empty, and says why in the playlists' log.
TEST_F(PlaylistViews, ReadsThatFailAreLogged)
{
    const int64_t id = playlist("Mix", {add({.title = "A1", .artist = "Ann"})});
    // Kept as a copy from before the table disappears, since the detail needs a summary to be
    // built.
    const auto mix = named("Mix");
    ASSERT_TRUE(mix);
    // Reads begun earlier have to end before the table is renamed, or they could fail outside the
    // log capture.
    settle({&model});
    // With the table under another name, each statement that uses playlist_items fails, while the
    // other tables still answer.
    store.locked().db.run("ALTER TABLE playlist_items RENAME TO playlist_items_gone");

    // Has to exist before the views, which start reading when they are built.
    test::LogCapture log;
    PlaylistsView page(PlaylistsViews::uses(&model));
    PlaylistDetail detail(PlaylistsViews::uses(&model), *mix);
    AddSongsPane pane(PlaylistsViews::uses(&model), id);
    // The model is waited for along with the views, because the list of playlists is its own read.
    settle({&page, &detail, &pane, &model});
    EXPECT_TRUE(detail.entries().empty());
    EXPECT_TRUE(pane.inPlaylist().empty());
    // One message for each of the three reads. The list of playlists fails too, so its read also
    // depends on the renamed table.
    for (const char* doing : {"Couldn't reload the playlists", "Couldn't read the playlist's entries",
                              "Couldn't read which songs the playlist holds"})
        EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("folvia.playlists"), {QString::fromUtf8(doing)})) << doing;
}
