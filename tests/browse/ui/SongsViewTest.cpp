/*
 * Exercises the song page, both as Songs and as Favorites, through its real table, header and
 * menu. What the page shows is held elsewhere: search and selection in the browse controller, the
 * sort order in the section memory and the column arrangement in the settings. Several tests
 * therefore close one page and open another to see what lasted. A new search or a changed library
 * starts a background load, so tests wait before they read the rows, while re-sorting and dropping
 * an unfavorited song are checked at once.
 */
#include "browse/ui/SongsView.h"
#include "app/NoticeBoard.h"
#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/SectionMemory.h"

#include "app/browse/BrowseController.h"
#include "BrowseUiFixture.h"
#include "app/ui/MainWindow.h"
#include "store/SongDrag.h"
#include "browse/ui/DeletedSongsView.h"
#include "browse/ui/PageHeader.h"
#include "playback/Player.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace folvia;
using namespace folvia::test;

namespace {

struct SongsViewTest : BrowseUiFixture {
    // The page gets a size and is shown because later clicks aim at cell and header positions,
    // which need a table that is laid out. It is returned with its first load done.
    std::unique_ptr<SongsView> open(bool favoritesOnly = false)
    {
        auto view = std::make_unique<SongsView>(uses(), favoritesOnly);
        view->resize(1000, 600);
        view->show();
        settle(*view);
        return view;
    }

    // Waits until the page's latest load is in place.
    static void settle(SongsView& view)
    {
        // Ends at once when no load is running. A change whose load may start later must be
        // awaited by its result, as the waits for a row count do.
        EXPECT_TRUE(waitUntil([&] { return !view.tableModel()->isLoading(); }));
    }

    static std::vector<std::string> rows(SongsView& view) { return titles(view.tableModel()->tracks()); }

    static QStringList menuTexts(QMenu* menu)
    {
        QStringList texts;
        // Separators become "-", so a test can compare the grouping of a menu along with its
        // texts.
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    // Selects the table rows of these songs as a user would, with Ctrl-clicks.
    static void clickRows(SongsView& view, const std::vector<Track>& songs)
    {
        bool first = true;
        for (const auto& song : songs) {
            // The songs must be listed: for others the row is -1, and there would be no cell to
            // click.
            const int row = view.tableModel()->rowOf(song.id);
            const QRect cell = view.tableView()->visualRect(view.tableModel()->index(row, 0));
            // The first click has no modifier and so replaces what was selected before; the others
            // add to it. They go to the viewport because visualRect() answers in its coordinates.
            QTest::mouseClick(view.tableView()->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                              cell.center());
            first = false;
        }
    }
};

}

TEST_F(SongsViewTest, ListsTheLibraryWithItsCountAndFollowsTheSearch)
{
    add({"Blue Moon", "Red Sky", "Blue Train"});
    auto view = open();
    EXPECT_EQ(view->header()->title(), "Songs");
    EXPECT_EQ(view->header()->subtitle(), "3 songs");
    EXPECT_EQ(rows(*view).size(), 3u);

    model->browseController().setSearch(QStringLiteral("red"));
    settle(*view);
    EXPECT_EQ(rows(*view), (std::vector<std::string>{"Red Sky"}));
    EXPECT_EQ(view->header()->subtitle(), "1 song");
    EXPECT_EQ(view->overlayText(), "");

    model->browseController().setSearch(QStringLiteral("purple"));
    settle(*view);
    EXPECT_EQ(view->header()->subtitle(), "0 songs");
    // The overlay names the search only when nothing matches, and is empty again as soon as there
    // are rows.
    EXPECT_EQ(view->overlayText(), QString::fromUtf8("No Results for \u201Cpurple\u201D"));

    model->browseController().setSearch({});
    settle(*view);
    EXPECT_EQ(rows(*view).size(), 3u);
    EXPECT_EQ(view->overlayText(), "");
}

TEST_F(SongsViewTest, FavoritesPageShowsTheHintAndDropsAnUnfavoritedSongAtOnce)
{
    const auto songs = add({"One", "Two"});
    auto view = open(true);
    EXPECT_EQ(view->header()->title(), "Favorites");
    EXPECT_EQ(view->overlayText(), QString::fromUtf8("❤️ songs to add them here."));

    model->libraryController().setFavorite(songs, true);
    settle(*view);
    // Settling alone could succeed before the reload for the new favorites has begun, so the two
    // rows are awaited as well.
    ASSERT_TRUE(waitUntil([&] { return view->tableModel()->rowCount() == 2; }));
    EXPECT_EQ(view->overlayText(), "");

    model->libraryController().setFavorite({songs[0]}, false);
    EXPECT_EQ(rows(*view), (std::vector<std::string>{"Two"})) << "removed before any reload";
}

TEST_F(SongsViewTest, HeaderClicksSortThroughTheSectionMemory)
{
    addTunes({{.title = "B", .artist = "Zed", .duration = 300}, {.title = "A", .artist = "Amy", .duration = 100}, {.title = "C", .artist = "Amy", .duration = 200}});
    auto view = open();
    // The order before any click is by artist: Amy's two songs, then Zed's.
    EXPECT_EQ(rows(*view), (std::vector<std::string>{"A", "C", "B"}));
    QHeaderView* header = view->tableView()->horizontalHeader();
    EXPECT_EQ(header->sortIndicatorSection(), SongColumn::artist);

    // Ten pixels inside the section, clear of its edge, where a press would start a resize.
    const QPoint timeHeader(header->sectionViewportPosition(SongColumn::time) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, timeHeader);
    EXPECT_EQ(model->memory()->songsSort().front(), (SongSort{"duration", true, true}));
    EXPECT_EQ(model->memory()->songsSort().size(), 2u) << "the earlier order breaks ties";
    // 100, 200, 300 happens to give the same rows as the artist order, so this click is proved by
    // the stored sort. The second click reverses them to B, C, A and shows that the rows really
    // move.
    EXPECT_EQ(rows(*view), (std::vector<std::string>{"A", "C", "B"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, timeHeader);
    EXPECT_EQ(rows(*view), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // The order outlives the page.
    view.reset();
    auto again = open();
    EXPECT_EQ(rows(*again), (std::vector<std::string>{"B", "C", "A"}));
}

TEST_F(SongsViewTest, TableAndModelSelectionsFollowEachOther)
{
    const auto songs = add({"A", "B", "C", "D"});
    auto view = open();
    clickRows(*view, {songs[2], songs[0]});
    // The model holds the selection in table order and the deleted selection is emptied.
    EXPECT_EQ(titles(model->browseController().selection()), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(model->browseController().deletedSelection().empty());

    model->browseController().setSelection({songs[3]});
    // Read without waiting, so the page must take over the controller's selection within the call.
    // D replaces A and C instead of joining them.
    EXPECT_EQ(view->selection(), (std::set<int64_t>{songs[3].id}));
    EXPECT_EQ(view->tableView()->selectionModel()->selectedRows().size(), 1);

    // A selection made elsewhere shows when all of it is listed; a reload drops songs no
    // longer listed.
    view.reset();
    model->browseController().setSelection({songs[1], songs[2]});
    auto again = open();
    EXPECT_EQ(again->selection(), (std::set<int64_t>{songs[1].id, songs[2].id}));
    // Changes the row straight in the store, not through the library controller. Raising the
    // library version afterwards is what makes the page load again.
    model->libraryController().store()->moveToDeleted(songs[1].id, ".Deleted/b.mp3");
    model->noticeBoard().bumpLibraryVersion();
    ASSERT_TRUE(waitUntil([&] { return again->tableModel()->rowCount() == 3; }));
    // B leaves both the page's selection and the controller's, while C, still listed, stays
    // selected in both.
    EXPECT_EQ(again->selection(), (std::set<int64_t>{songs[2].id}));
    EXPECT_EQ(titles(model->browseController().selection()), (std::vector<std::string>{"C"}));
}

TEST_F(SongsViewTest, ASelectionPartlyOutsideTheListIsNotTakenOver)
{
    const auto songs = add({"Blue", "Red"});
    model->browseController().setSearch(QStringLiteral("blue"));
    model->browseController().setSelection(songs);
    auto view = open();
    // The search hides Red. The page then selects nothing, not even Blue, and does not write its
    // own empty selection over the controller's two songs.
    EXPECT_TRUE(view->selection().empty());
    EXPECT_EQ(model->browseController().selection().size(), 2u);
}

TEST_F(SongsViewTest, TheDeleteKeyDeletesTheSelectedSongs)
{
    const auto songs = add({"A", "B", "C"});
    auto view = open();
    clickRows(*view, {songs[0], songs[2]});
    QTest::keyClick(view->tableView(), Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return model->libraryController().deletedCount() == 2; }));
    // The deleted count and the page's own reload arrive separately, so each has its own wait.
    ASSERT_TRUE(waitUntil([&] { return view->tableModel()->rowCount() == 1; }));
    EXPECT_EQ(rows(*view), (std::vector<std::string>{"B"}));
}

TEST_F(SongsViewTest, TheMenuActsOnTheSelectionOrOnTheClickedRowAlone)
{
    const auto songs = add({"A", "B", "C", "D"});
    auto view = open();
    clickRows(*view, {songs[0], songs[1], songs[2]});
    // Made without a parent, so the caller owns the menu and must delete it.
    std::unique_ptr<QMenu> many(view->contextMenu(view->selection(), nullptr));
    ASSERT_TRUE(many);
    const QStringList texts = menuTexts(many.get());
    EXPECT_EQ(texts.front(), "Play");
    EXPECT_EQ(texts.back(), "Delete 3 Songs from Library");
    // D is not among the selected songs. The menu is built from the ids it is given, so its last
    // entry has no count; an empty set gives no menu at all.
    std::unique_ptr<QMenu> one(view->contextMenu({songs[3].id}, nullptr));
    EXPECT_EQ(menuTexts(one.get()).back(), "Delete from Library");
    EXPECT_EQ(view->contextMenu({}, nullptr), nullptr);
    EXPECT_EQ(view->selection().size(), 3u) << "a menu does not change the selection";
}

TEST_F(SongsViewTest, DoubleClickPlaysTheListedSongsOrQueuesThemAtAParty)
{
    const auto songs = addTunes({{.title = "Blue A"}, {.title = "Red"}, {.title = "Blue B"}, {.title = "Blue C"}});
    model->browseController().setSearch(QStringLiteral("blue"));
    auto view = open();
    ASSERT_EQ(view->tableModel()->rowCount(), 3);
    Player* player = model->playbackController().player();
    ASSERT_NE(player, nullptr);
    // The searched list plays from the first activated song.
    view->primaryAction({songs[2].id, songs[3].id});
    EXPECT_EQ(titles(player->queue()), (std::vector<std::string>{"Blue A", "Blue B", "Blue C"}));
    // Both activated songs are listed, but only the first decides where to start: Blue B is at
    // index 1. The queue still holds the whole list, with Blue A before it and without Red.
    EXPECT_EQ(player->currentIndex(), 1);
    view->primaryAction({songs[1].id});
    EXPECT_EQ(player->currentIndex(), 1) << "a song not listed does nothing";

    player->startParty();
    ASSERT_TRUE(player->isPartying());
    const auto before = player->queue().size();
    view->primaryAction({songs[0].id, songs[3].id});
    // Blue A may be playing already or wait among the next songs, and either will do. Both songs
    // were in the queue before, so it need not grow and is only required not to shrink.
    EXPECT_TRUE(player->upNextPositions().count(songs[0].id) || player->currentTrack()->id == songs[0].id);
    EXPECT_GE(player->queue().size(), before);
    EXPECT_TRUE(model->playbackController().partyToast().has_value());
    std::unique_ptr<QMenu> menu(view->contextMenu({songs[0].id}, nullptr));
    const QStringList texts = menuTexts(menu.get());
    // During a party these two entries lead the menu in place of the plain Play.
    EXPECT_EQ(texts.mid(0, 3), (QStringList{"Play Now", "Add to Party Queue", "-"}));
}

TEST_F(SongsViewTest, ColumnArrangementIsRememberedUnderSongsColumns)
{
    add({"A"});
    auto view = open();
    QHeaderView* header = view->tableView()->horizontalHeader();
    EXPECT_TRUE(header->isSectionHidden(SongColumn::genre));
    EXPECT_TRUE(header->isSectionHidden(SongColumn::size));
    EXPECT_EQ(header->sectionSize(SongColumn::album), 180);

    header->resizeSection(SongColumn::album, 222);
    // moveSection() takes positions on screen, while the SongColumn values are logical numbers
    // that stay with a column wherever it is moved. Hence the conversion for the source and the
    // plain 0 for the target.
    header->moveSection(header->visualIndex(SongColumn::time), 0);
    header->resizeSection(SongColumn::year, 10);  // below its minimum of 36
    EXPECT_EQ(header->sectionSize(SongColumn::year), 36);
    SongColumnLayout wanted = view->columnLayout();
    wanted.columns[3].visible = true;  // Genre shown again
    view->applyColumnLayout(wanted);
    // One pixel wider than before, because Qt reports nothing when a section is set to the size it
    // already has, and then nothing would be stored.
    header->resizeSection(SongColumn::album, 223);  // a change by the user stores everything

    const auto stored = SongColumnLayout::fromJson(QSettings().value(SongsView::columnsKey).toByteArray());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->columns.front().id, "time");
    view.reset();

    auto again = open(true);  // Favorites shares the arrangement
    QHeaderView* shared = again->tableView()->horizontalHeader();
    EXPECT_EQ(shared->visualIndex(SongColumn::time), 0);
    EXPECT_EQ(shared->sectionSize(SongColumn::album), 223);
    // Compares the whole arrangement, so order, widths and visibility must all have come through
    // the settings.
    EXPECT_EQ(again->columnLayout(), *stored);

    // Bytes that are no arrangement leave the defaults.
    QSettings().setValue(SongsView::columnsKey, QByteArray("not json"));
    // The settings are overwritten while this page is still open, so closing it must not write its
    // arrangement back, or the next page would not find the bad bytes.
    again.reset();
    auto plain = open();
    EXPECT_EQ(plain->columnLayout(), SongColumnLayout::defaults());
}

TEST_F(SongsViewTest, TheMainWindowShowsTheSongPagesForTheirDestinations)
{
    add({"A"});
    model->libraryController().refreshStats();
    // The statistics are refreshed apart from the rows, so the added song counts only once they
    // have arrived. The window is made after that.
    ASSERT_TRUE(waitUntil([&] { return model->libraryController().stats().trackCount == 1; })) << "an empty library shows the welcome page";
    MainWindow window(model.get());
    window.show();
    window.select(SidebarItem::songs);
    // The cast gives null for a page of another class, so the check below tests which page is
    // shown as well as that there is one.
    auto* songs = qobject_cast<SongsView*>(window.currentPage());
    ASSERT_NE(songs, nullptr);
    EXPECT_FALSE(songs->favoritesOnly());
    window.select(SidebarItem::favorites);
    auto* favorites = qobject_cast<SongsView*>(window.currentPage());
    ASSERT_NE(favorites, nullptr);
    // Both destinations use the same class, and this flag is what tells them apart.
    EXPECT_TRUE(favorites->favoritesOnly());
    window.select(SidebarItem::deleted);
    EXPECT_NE(qobject_cast<DeletedSongsView*>(window.currentPage()), nullptr);
}
