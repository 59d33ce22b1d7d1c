/*
 * Builds the browsing pages as widgets over a fixture library and drives them as a user would,
 * through filter fields, sort menus, list choices, buttons and keys. The views share state through
 * the model: the section memory holds choices, filters and the path of opened albums, the settings
 * hold the sorts, and the browse controller holds the search and the selection. Loads and searches
 * finish in the event loop, so tests wait for a condition with waitUntil before they read rows;
 * filters and choices show at once.
 */
#include "app/browse/BrowseController.h"
#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/SectionMemory.h"
#include "app/AppTestSupport.h"
#include "art/ArtworkCache.h"
#include "store/SongDrag.h"
#include "browse/ui/BrowsePages.h"
#include "browse/ui/AlbumGridView.h"
#include "browse/ui/AlbumViews.h"
#include "browse/ui/ArtistsView.h"
#include "browse/ui/GenresView.h"
#include "browse/ui/TrackList.h"
#include "playback/Player.h"
#include "store/LibraryStore.h"
#include "store/StoreTestSupport.h"
#include "support/BackgroundWork.h"
#include "support/Fixtures.h"
#include "widgets/Look.h"
#include "widgets/UnavailableView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTest>

using namespace folvia;
using namespace folvia::test;

namespace {

struct BrowseViewsTest : testing::Test {
    // Stored sorts would leak from one test into the next, so the settings are emptied on both
    // sides. This body runs after the members are built but before a test makes its first view.
    BrowseViewsTest() { QSettings().clear(); }
    ~BrowseViewsTest() override { QSettings().clear(); }

    ModelFixture fixture;
    // Both this reference and uses below point into the fixture, so the fixture has to be declared
    // first: members are built in order and destroyed in reverse.
    LibraryModel& model = *fixture.model;
    const BrowseViewUses uses = BrowsePages::uses(&model);

    // With `audible`, the song's file is made in the music folder so that the player can open it.
    void song(std::string title, std::string group, std::string album, std::string genre = "Rock",
              std::optional<int> year = {}, bool audible = false)
    {
        SongSpec spec;
        // Done before the moves below, while title, group and album still hold their text. The
        // folder has to exist before the audio is written into it.
        if (audible) {
            spec.storePath = group + "/" + album + "/" + title + ".mp3";
            std::filesystem::create_directories(model.libraryController().music().url(spec.storePath).parent_path());
            makeAudio(model.libraryController().music().url(spec.storePath), 5.0);
        }
        spec.title = std::move(title);
        spec.artist = group;
        spec.groupArtist = std::move(group);
        spec.album = std::move(album);
        spec.genre = std::move(genre);
        spec.year = year;
        // Uses spec.title, because title itself has been moved from. The insert does not announce
        // itself: views that are already open need changed() afterwards, while a view made later
        // finds the song in its first load.
        model.libraryController().store()->insert(newTrack(spec), sourceFor("/in/" + spec.title + ".mp3"));
    }
    void changed() { model.noticeBoard().bumpLibraryVersion(); }

    static QStringList rows(const QAbstractItemModel& list, int role = Qt::DisplayRole)
    {
        QStringList out;
        for (int r = 0; r < list.rowCount(); ++r)
            out << list.index(r, 0).data(role).toString();
        return out;
    }
    // Separators become "-", so their place is compared too. A missing menu reads as an empty list
    // instead of crashing the comparison.
    static QStringList entries(QMenu* menu)
    {
        QStringList out;
        if (!menu)
            return out;
        for (QAction* action : menu->actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }
};

}

TEST_F(BrowseViewsTest, AlbumsPageFiltersCountsAndNamesAnEmptySearch)
{
    song("a", "Björk", "Homogenic");
    song("b", "Radiohead", "Kid A");
    song("c", "Radiohead", "OK Computer");
    song("loose", "Radiohead", "");
    AlbumGridModel::Config config;
    config.filtersByName = true;
    AlbumGridView grid(uses, config);
    // The count of songs without an album has no value until the first load is in, so it marks the
    // moment when the rows may be read.
    ASSERT_TRUE(waitUntil([&] { return grid.gridModel()->unknownSongs().has_value(); }));
    ASSERT_TRUE(grid.sortMenu());
    // Radiohead's untitled album counts as an album, which makes 4 with the three named ones; the
    // leading tile of loose songs does not.
    EXPECT_EQ(grid.filterField()->placeholderText(), QStringLiteral("Filter 4 albums by name or artist"));
    EXPECT_TRUE(grid.countLabel()->isHidden());
    EXPECT_EQ(rows(*grid.gridModel(), AlbumGridModel::SubtitleRole).first(), QStringLiteral("1 song with no album"));

    // The filter lives in the section memory, so another grid starts with it.
    grid.filterField()->setText(QStringLiteral("bjork"));
    EXPECT_EQ(model.memory()->albumFilter(), QStringLiteral("bjork"));
    EXPECT_FALSE(grid.countLabel()->isHidden());
    EXPECT_EQ(grid.countLabel()->text(), QStringLiteral("1 album"));
    EXPECT_EQ(rows(*grid.gridModel()), (QStringList{"Unknown Album", "Homogenic"}));
    grid.filterField()->setText(QStringLiteral("jazz"));
    // The leading tile is still there, but no album is left, and that is what brings up the text.
    EXPECT_EQ(grid.emptyText(), QStringLiteral("No Results for \u201Cjazz\u201D"));
    EXPECT_EQ(grid.countLabel()->text(), QStringLiteral("0 albums"));

    // A search that finds nothing is named; with no search there is no placeholder.
    grid.filterField()->clear();
    model.browseController().setSearch(QStringLiteral("nowhere"));
    // Unlike the filter, a search loads the grid again, so the result has to be waited for, both
    // here and when the search is cleared.
    ASSERT_TRUE(waitUntil([&] { return grid.gridModel()->albums().empty(); }));
    EXPECT_EQ(grid.emptyText(), QStringLiteral("No Results for \u201Cnowhere\u201D"));
    model.browseController().setSearch({});
    ASSERT_TRUE(waitUntil([&] { return !grid.gridModel()->albums().empty(); }));
    EXPECT_EQ(grid.emptyText(), QString());
}

TEST_F(BrowseViewsTest, TheAlbumGridSpreadsItsColumnsOverTheWholeWidth)
{
    for (int i = 0; i < 12; ++i)
        song("s" + std::to_string(i), "Artist", "Album " + std::to_string(i));
    AlbumGridView grid(uses, AlbumGridModel::Config{});
    ASSERT_TRUE(waitUntil([&] { return grid.gridModel()->shownCount() == 12; }));
    grid.show();
    QListView* list = grid.listView();
    // Widths that leave up to most of a column's room over.
    for (int width : {640, 700, 790, 853, 1000, 1160, 1290}) {
        SCOPED_TRACE(width);
        // Tall enough that the twelve tiles need no scrolling, which the scroll bar check below
        // relies on.
        grid.resize(width, 2400);
        QCoreApplication::processEvents();
        // Forces the layout now; item views may otherwise put it off, and visualRect would report
        // places from the previous width.
        list->doItemsLayout();
        std::vector<QRect> firstRow;
        for (int row = 0; row < grid.gridModel()->rowCount(); ++row) {
            const QRect tile = list->visualRect(grid.gridModel()->index(row, 0));
            // Tiles with the same top as the first one form the first row.
            if (firstRow.empty() || tile.top() == firstRow.front().top())
                firstRow.push_back(tile);
        }
        // The gap is read from the first two tiles, so the test must stop here if there is only
        // one column.
        ASSERT_GE(firstRow.size(), 2u);
        // The list keeps room for its scroll bar, shown or not.
        ASSERT_FALSE(list->verticalScrollBar()->isVisible());
        const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list->verticalScrollBar());
        // The hidden scroll bar's width is taken off because the layout reserves it. With 700
        // points left, for example, 700 / 182 gives 3 columns and 154 points to spread.
        const int viewport = list->viewport()->width() - scrollBar;
        // As many columns as fit 160-point tiles 22 points apart.
        EXPECT_EQ(int(firstRow.size()), viewport / (160 + 22));
        // The room left over lies evenly on both sides and between the columns (but for the
        // pixels left when the width doesn't divide evenly).
        const int left = firstRow.front().left();
        // QRect::right() is the last pixel inside the tile, hence the + 1 here and the - 1 in the
        // gaps: a tile 160 wide at 24 ends at 183, and one starting at 206 leaves 206 - 183 - 1 =
        // 22.
        const int right = viewport - (firstRow.back().right() + 1);
        EXPECT_NEAR(left, right, double(firstRow.size()) + 1);
        const int gap = firstRow[1].left() - firstRow[0].right() - 1;
        EXPECT_GE(gap, 22);
        for (size_t i = 1; i < firstRow.size(); ++i)
            EXPECT_NEAR(firstRow[i].left() - firstRow[i - 1].right() - 1, gap, 1);
        // The outer margins are at least 24 points (with the list's own inset), never more
        // than half a column's room past that.
        const int inset = list->viewport()->geometry().left();
        EXPECT_GE(inset + left, 24);
        // The upper bound works out as 24 + 91 = 115 points.
        EXPECT_LE(inset + left, 24 + (160 + 22) / 2);
    }
}

TEST_F(BrowseViewsTest, TheSortMenuAndItsStoredChoice)
{
    // Artist and year order disagree on these two albums, so a changed sort can be seen in the
    // rows.
    song("old", "B", "Old", "Rock", 1970);
    song("new", "A", "New", "Rock", 2020);
    AlbumGridModel::Config albums;
    AlbumGridView grid(uses, albums);
    ASSERT_TRUE(waitUntil([&] { return grid.gridModel()->shownCount() == 2; }));
    EXPECT_EQ(rows(*grid.gridModel()), (QStringList{"New", "Old"}));
    QStringList items;
    for (int i = 0; i < grid.sortMenu()->count(); ++i)
        items << grid.sortMenu()->itemText(i);
    EXPECT_EQ(items, (QStringList{"Artist", "Title", "Year", "Date Added"}));
    grid.sortMenu()->setCurrentText(QStringLiteral("Year"));
    // A new sort loads the grid again, so the old order may still show for a moment.
    ASSERT_TRUE(waitUntil([&] { return rows(*grid.gridModel()) == QStringList{"Old", "New"}; }));
    EXPECT_EQ(QSettings().value("albumGridSort").toString(), QStringLiteral("Year"));
    EXPECT_EQ(AlbumGridView::chosenSort(), AlbumGridSort::year);

    // Recently Added and the Artists grid have their own order and no menu.
    AlbumGridModel::Config recent;
    // A fixed sort, or artistOrder below, takes the menu away; a genre filter alone leaves it.
    recent.fixedSort = AlbumSort::added;
    recent.limit = 200;
    EXPECT_EQ(AlbumGridView(uses, recent).sortMenu(), nullptr);
    AlbumGridModel::Config byArtist;
    byArtist.artistOrder = true;
    EXPECT_EQ(AlbumGridView(uses, byArtist).sortMenu(), nullptr);
    AlbumGridModel::Config genre;
    genre.filter = AlbumFilter::genre("Rock");
    EXPECT_NE(AlbumGridView(uses, genre).sortMenu(), nullptr);
}

TEST_F(BrowseViewsTest, AlbumTileMenu)
{
    song("a", "Band", "Record");
    song("loose", "Band", "");
    AlbumGridModel::Config config;
    config.filtersByName = true;
    AlbumGridView grid(uses, config);
    // Three rows are the leading tile, Band's untitled album and Record.
    ASSERT_TRUE(waitUntil([&] { return grid.gridModel()->rowCount() == 3; }));
    EXPECT_EQ(grid.menuFor(0, &grid), nullptr);  // the tile of the songs without an album
    // Declared after the grid, so the menu is deleted before the grid that was passed in as its
    // second argument.
    std::unique_ptr<QMenu> menu(grid.menuFor(2, &grid));
    EXPECT_EQ(entries(menu.get()), (QStringList{"Play", "Shuffle", "-", "Play Next", "Add to Queue", "Add to Playlist"}));
}

TEST_F(BrowseViewsTest, ArtistListShowsItsFixedRowsAndRemembersItsChoice)
{
    song("a", "The Cure", "Wish");
    song("b", "ABBA", "Gold");
    song("c", "ABBA", "Arrival");
    song("d", "Unknown Artist", "x");
    auto view = std::make_unique<ArtistsView>(uses);
    // Two fixed rows and two artists: the song filed under Unknown Artist belongs to the fixed row
    // and adds none of its own.
    ASSERT_TRUE(waitUntil([&] { return view->listModel()->rowCount() == 4; }));
    EXPECT_EQ(rows(*view->listModel()), (QStringList{"All Artists", "Unknown Artist", "ABBA", "The Cure"}));
    // ABBA, The Cure and Unknown Artist make 3; All Artists is not counted.
    EXPECT_EQ(view->filterField()->placeholderText(), QStringLiteral("Filter 3 artists"));
    // With no artist chosen, the right side shows the grid of albums.
    EXPECT_EQ(view->rightSide(), view->grid());

    // Choosing a row chooses the artist and shows its page.
    view->listView()->setCurrentIndex(view->listModel()->index(2, 0));
    EXPECT_EQ(model.memory()->artist(), QStringLiteral("ABBA"));
    ASSERT_EQ(view->rightSide(), view->detail());
    EXPECT_EQ(view->detail()->artist(), QStringLiteral("ABBA"));
    // Only the start is compared, since length and size follow it.
    ASSERT_TRUE(waitUntil([&] { return view->detail()->summaryText().startsWith("2 albums · 2 songs"); }));

    // The choice and the filter outlive the view.
    view->filterField()->setText(QStringLiteral("ab"));
    EXPECT_EQ(model.memory()->artistFilter(), QStringLiteral("ab"));
    // The old view is destroyed before the new one is made, so what the new one shows can come
    // only from the model's memory.
    view.reset();
    view = std::make_unique<ArtistsView>(uses);
    EXPECT_EQ(view->filterField()->text(), QStringLiteral("ab"));
    // The filter was set before the load: ABBA and the two fixed rows are left.
    ASSERT_TRUE(waitUntil([&] { return view->listModel()->rowCount() == 3; }));
    EXPECT_EQ(view->listView()->currentIndex().data(ArtistListModel::TagRole).toString(), QStringLiteral("ABBA"));
    EXPECT_EQ(view->detail()->artist(), QStringLiteral("ABBA"));

    // A filter that hides the chosen artist keeps it chosen.
    view->filterField()->setText(QStringLiteral("cure"));
    EXPECT_EQ(model.memory()->artist(), QStringLiteral("ABBA"));
    EXPECT_EQ(view->rightSide(), view->detail());

    // "All Artists" goes back to the grid, narrowed by the filter.
    view->listView()->setCurrentIndex(view->listModel()->index(0, 0));
    EXPECT_EQ(model.memory()->artist(), std::nullopt);
    ASSERT_EQ(view->rightSide(), view->grid());
    // The grid reloads in its own time; cure leaves one of the albums.
    ASSERT_TRUE(waitUntil([&] { return view->grid()->gridModel()->shownCount() == 1; }));
    EXPECT_EQ(rows(*view->grid()->gridModel()), QStringList{"Wish"});
}

TEST_F(BrowseViewsTest, AChosenArtistTheLibraryLostIsClearedButUnknownArtistStays)
{
    song("a", "ABBA", "Gold");
    // No song is filed under Gone, so the view's first load does not find it and clears the
    // choice.
    model.memory()->setArtist(QStringLiteral("Gone"));
    ArtistsView view(uses);
    ASSERT_TRUE(waitUntil([&] { return !model.memory()->artist(); }));
    EXPECT_EQ(view.rightSide(), view.grid());

    // Row 1 is Unknown Artist, which is listed even though no song is filed under it.
    view.listView()->setCurrentIndex(view.listModel()->index(1, 0));
    EXPECT_EQ(model.memory()->artist(), QStringLiteral("Unknown Artist"));
    changed();
    ASSERT_TRUE(waitUntil([&] { return view.detail()->pageModel()->albums().empty(); }));
    // The albums may have been empty before the reload, so the wait above proves little. Only when
    // the background work is done would a wrongly cleared choice show.
    ASSERT_TRUE(test::waitForBackgroundWork({&view, &model}));
    EXPECT_EQ(model.memory()->artist(), QStringLiteral("Unknown Artist"));
    EXPECT_EQ(view.detail()->summaryText(), QStringLiteral("0 albums · 0 songs · 0 min · 0 bytes"));
}

TEST_F(BrowseViewsTest, ArtistListMenusAndSort)
{
    song("a", "ABBA", "Gold");
    song("b", "Cure", "Wish");
    song("c", "Cure", "Disintegration");
    ArtistsView view(uses);
    ASSERT_TRUE(waitUntil([&] { return view.listModel()->rowCount() == 4; }));
    // Neither All Artists nor an empty list of tags has a menu.
    EXPECT_EQ(view.menuFor({ArtistListModel::allArtistsTag}, &view), nullptr);
    EXPECT_EQ(view.menuFor({}, &view), nullptr);
    for (const QString& tag : {QStringLiteral("Unknown Artist"), QStringLiteral("ABBA")}) {
        std::unique_ptr<QMenu> menu(view.menuFor({tag}, &view));
        EXPECT_EQ(entries(menu.get()), (QStringList{"Play", "Shuffle", "-", "Add to Playlist"})) << tag.toStdString();
    }

    // Sorts the loaded rows in place, so they are read without a wait. Cure with 2 songs passes
    // ABBA with 1, while the fixed rows stay on top.
    view.sortMenu()->setCurrentText(QStringLiteral("Most Songs"));
    EXPECT_EQ(rows(*view.listModel()), (QStringList{"All Artists", "Unknown Artist", "Cure", "ABBA"}));
    EXPECT_EQ(QSettings().value("artistSort").toString(), QStringLiteral("Most Songs"));
    EXPECT_EQ(ArtistsView(uses).sortMenu()->currentText(), QStringLiteral("Most Songs"));
}

TEST_F(BrowseViewsTest, ArtistPageOrdersAlbumsByItsStoredSort)
{
    song("a", "Band", "Zeta", "Rock", 1990);
    song("b", "Band", "Alpha", "Rock", 2000);
    // Without a title and without a year, this album ends the page under the order by year: 1990,
    // 2000, then undated.
    song("c", "Band", "", "Rock");
    ArtistDetail page(uses, QStringLiteral("Band"));
    page.resize(900, 700);
    ASSERT_TRUE(waitUntil([&] { return page.pageModel()->albums().size() == 3; }));
    EXPECT_EQ(page.summaryText(), QStringLiteral("3 albums · 3 songs · 9 min · 3.0 kB"));
    // Three short albums get all their blocks at this size; on a long page, blocks far down are
    // made later.
    EXPECT_EQ(page.blockCount(), 3);
    EXPECT_EQ(page.pageModel()->albums().front().album.title, "Zeta");
    EXPECT_EQ(page.pageModel()->albums().back().album.title, "");

    ArtistDetail::setStoredSort(AlbumSort::title);
    ArtistDetail another(uses, QStringLiteral("Band"));
    // The stored sort is read when the page is made, so no load has to finish first.
    EXPECT_EQ(another.pageModel()->sort(), AlbumSort::title);
    EXPECT_EQ(QSettings().value("artistAlbumSort").toString(), QStringLiteral("Title"));

    // Choosing another artist clears the song selection first.
    model.browseController().setSelection(page.pageModel()->songs());
    page.setArtist(QStringLiteral("Other"));
    EXPECT_TRUE(model.browseController().selection().empty());
}

TEST_F(BrowseViewsTest, GenresPageChoosesAGenreAndShowsItsAlbums)
{
    song("a", "A", "Blue Train", "Jazz");
    song("b", "B", "Nevermind", "Rock");
    song("c", "C", "Loose", "");
    GenresView page(uses);
    // Nobody has chosen a genre yet: the page picks the first listed one, Jazz, once its list is
    // loaded, and writes it to the memory.
    ASSERT_TRUE(waitUntil([&] { return model.memory()->genre().has_value(); }));
    EXPECT_EQ(rows(*page.listModel()), (QStringList{"Jazz", "No Genre", "Rock"}));
    EXPECT_EQ(*model.memory()->genre(), QStringLiteral("Jazz"));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Jazz"));
    ASSERT_TRUE(page.grid());
    ASSERT_TRUE(waitUntil([&] { return rows(*page.grid()->gridModel()) == QStringList{"Blue Train"}; }));
    EXPECT_NE(page.grid()->sortMenu(), nullptr);

    // Row 1 is No Genre, the name given to songs whose genre is empty; choosing it has to find the
    // song stored with "".
    page.listView()->setCurrentIndex(page.listModel()->index(1, 0));
    EXPECT_EQ(*model.memory()->genre(), QStringLiteral("No Genre"));
    ASSERT_TRUE(waitUntil([&] { return rows(*page.grid()->gridModel()) == QStringList{"Loose"}; }));

    // A search that excludes the chosen genre moves the choice to the first listed one.
    model.browseController().setSearch(QStringLiteral("Nevermind"));
    ASSERT_TRUE(waitUntil([&] { return model.memory()->genre() == QStringLiteral("Rock"); }));
    model.browseController().setSearch(QStringLiteral("nothing at all"));
    // With no genre listed there is nothing to move the choice to, so it is cleared and the title
    // falls back to that of the section.
    ASSERT_TRUE(waitUntil([&] { return !model.memory()->genre(); }));
    EXPECT_EQ(page.windowTitle(), QStringLiteral("Genres"));
    // The page is never shown, so isVisible() would be false whatever its state; isVisibleTo asks
    // whether the placeholder would show along with the page.
    EXPECT_TRUE(page.placeholder()->isVisibleTo(&page));
}

TEST_F(BrowseViewsTest, AlbumPagesFollowTheSectionsPath)
{
    song("a", "Band", "Record");
    song("b", "Band", "");
    // The section gets its root page from this function, which wires the grid's openAlbum to the
    // callback handed in; activating a tile then leads to the section's openAlbum.
    BrowseSection section(uses, SidebarItem::albums, [&](std::function<void(const AlbumSummary&)> open) {
        AlbumGridModel::Config config;
        config.filtersByName = true;
        auto* grid = new AlbumGridView(uses, config);
        QObject::connect(grid, &AlbumGridView::openAlbum, grid, std::move(open));
        grid->setWindowTitle(QStringLiteral("Albums"));
        return grid;
    });
    EXPECT_EQ(section.albumPage(), nullptr);
    EXPECT_EQ(section.windowTitle(), QStringLiteral("Albums"));
    AlbumSummary record;
    record.artist = "Band";
    record.title = "Record";
    section.openAlbum(record);
    // The path lives in the memory under the sidebar item, and the page on show is its last album.
    EXPECT_EQ(model.memory()->path(SidebarItem::albums), std::vector<AlbumSummary>{record});
    ASSERT_TRUE(section.albumPage());
    EXPECT_EQ(section.windowTitle(), QStringLiteral("Record"));
    // The page exists at once, but its block is made only when the songs are loaded.
    ASSERT_TRUE(waitUntil([&] { return section.albumPage()->block() != nullptr; }));
    EXPECT_EQ(section.albumPage()->block()->headerTexts(), (QStringList{"Record", "Band", "1 song · 3 min · MP3"}));
    ASSERT_TRUE(section.albumPage()->block()->findChild<TrackList*>());
    EXPECT_FALSE(section.albumPage()->block()->findChild<TrackList*>()->showsEveryArtist());

    // The songs without an album: no artist line, the "?" cover, no menu.
    section.openAlbum(AlbumSummary());
    ASSERT_TRUE(waitUntil([&] { return section.albumPage()->block() != nullptr; }));
    AlbumBlock* block = section.albumPage()->block();
    EXPECT_EQ(section.windowTitle(), QStringLiteral("Unknown Album"));
    EXPECT_EQ(block->headerTexts(), (QStringList{"Unknown Album", "1 song · 3 min · MP3"}));
    EXPECT_TRUE(block->showsPlaceholderCover());
    EXPECT_EQ(block->coverMenu(&section), nullptr);
    // These songs may come from different artists, so each row names its own; on Record the list
    // leaves that out.
    EXPECT_TRUE(block->findChild<TrackList*>()->showsEveryArtist());

    section.goBack();
    EXPECT_EQ(section.albumPage()->title(), QStringLiteral("Record"));
    section.goBack();
    EXPECT_EQ(section.albumPage(), nullptr);
    EXPECT_EQ(section.windowTitle(), QStringLiteral("Albums"));
}

TEST_F(BrowseViewsTest, TheBackKeyLeavesAnAlbumPage)
{
    song("a", "Band", "Record");
    // The callback goes unused here, as the album is opened through the section directly.
    BrowseSection section(uses, SidebarItem::albums, [&](std::function<void(const AlbumSummary&)>) {
        auto* grid = new AlbumGridView(uses, AlbumGridModel::Config());
        grid->setWindowTitle(QStringLiteral("Albums"));
        return grid;
    });
    section.show();
    section.activateWindow();
    QApplication::setActiveWindow(&section);
    // Shortcuts reach only an active window, and activation is granted asynchronously, so the key
    // must wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&section));
    AlbumSummary record;
    record.artist = "Band";
    record.title = "Record";
    section.openAlbum(record);
    ASSERT_TRUE(section.albumPage());
    QTest::keyClick(&section, Qt::Key_Left, Qt::AltModifier);
    // The key clicks the Back button, which shows its press before it acts.
    ASSERT_TRUE(waitUntil([&] { return section.albumPage() == nullptr; }));
    EXPECT_TRUE(model.memory()->path(SidebarItem::albums).empty());
}

TEST_F(BrowseViewsTest, TheUnknownAlbumsPageWhenEverySongHasAnAlbum)
{
    song("a", "Band", "Record");
    AlbumDetailView page(uses, AlbumSummary());
    // The placeholder appears only after the load has found no such song. Record has an album, so
    // there is no block beside it.
    ASSERT_TRUE(waitUntil([&] { return page.placeholder() != nullptr; }));
    EXPECT_EQ(page.placeholder()->title(), QStringLiteral("Every Song Has an Album"));
    EXPECT_EQ(page.title(), QStringLiteral("Unknown Album"));
    EXPECT_EQ(page.block(), nullptr);
}

TEST_F(BrowseViewsTest, AlbumsUnderUnknownArtistOrWithoutTitleGetThePlaceholderCover)
{
    // An empty title, or an artist spelled exactly Unknown Artist, brings the placeholder cover;
    // the lower-case spelling counts as an ordinary artist.
    const struct {
        std::string artist;
        std::string title;
        bool placeholder;
    } cases[] = {
        {"Band", "Record", false},
        {"Band", "", true},
        {"Unknown Artist", "Record", true},
        {"unknown artist", "Record", false},
    };
    for (const auto& c : cases) {
        AlbumSummary album;
        album.artist = c.artist;
        album.title = c.title;
        // The block gets no songs, which shows that its cover is decided from the artist and the
        // title alone.
        AlbumBlock block(uses, album, {}, true);
        EXPECT_EQ(block.showsPlaceholderCover(), c.placeholder) << c.artist << "/" << c.title;
        // Every album except the entry of the songs without an album has the song menu.
        std::unique_ptr<QMenu> menu(block.coverMenu(&block));
        EXPECT_NE(menu, nullptr);
    }
}

TEST_F(BrowseViewsTest, RepaintingTheGridAsksForEachCoverOnce)
{
    song("a", "One", "First");
    song("b", "Two", "Second");
    song("c", "Three", "Third");
    AlbumGridModel::Config config;
    AlbumGridView grid(uses, config);
    grid.resize(900, 600);
    grid.show();
    ASSERT_TRUE(waitUntil([&] { return grid.gridModel()->shownCount() == 3; }));
    // The cache is shared by the whole process and may have loads from earlier tests behind it, so
    // only the difference counts.
    const int before = ArtworkCache::shared().loadsStarted();
    // Many repaints before any cover is found: one request per album.
    for (int i = 0; i < 5; ++i)
        grid.grab();
    ASSERT_TRUE(waitUntil([&] { return ArtworkCache::shared().loadsStarted() - before >= 3; }));
    ASSERT_TRUE(test::waitForBackgroundWork({&ArtworkCache::shared(), &grid}));
    // Repaints after the requests have been answered must not start new ones either: the total has
    // to stay at exactly 3.
    for (int i = 0; i < 3; ++i)
        grid.grab();
    ASSERT_TRUE(test::waitForBackgroundWork({&ArtworkCache::shared(), &grid}));
    EXPECT_EQ(ArtworkCache::shared().loadsStarted() - before, 3);
}

TEST_F(BrowseViewsTest, PlayActionsReachThePlayerAndJoinAPartyWhileOneRuns)
{
    song("one", "Band", "Record", "Rock", {}, true);
    song("two", "Band", "Record", "Rock", {}, true);
    song("three", "Band", "Other", "Rock", {}, true);
    Player* player = model.playbackController().player();
    ASSERT_TRUE(player);

    // The tile menu plays the whole album.
    AlbumGridModel::Config config;
    AlbumGridView grid(uses, config);
    ASSERT_TRUE(waitUntil([&] { return grid.gridModel()->shownCount() == 2; }));
    std::unique_ptr<QMenu> menu(grid.menuFor(1, &grid));
    // In artist order, Other comes before Record, so the tile at index 1 is the album with two
    // songs.
    ASSERT_EQ(grid.gridModel()->album(1).title, "Record");
    menu->actions().at(0)->trigger();
    ASSERT_TRUE(waitUntil([&] { return player->queue().size() == 2; }));

    // The artist page plays its songs in the page's order; at a party its first button queues.
    ArtistDetail page(uses, QStringLiteral("Band"));
    // The button stays disabled until the page has loaded songs to play.
    ASSERT_TRUE(waitUntil([&] { return page.playButton()->isEnabled(); }));
    EXPECT_EQ(page.playButton()->text(), QStringLiteral("Play"));
    page.playButton()->click();
    // Three songs, not five: Play replaces the two queued by the tile.
    ASSERT_TRUE(waitUntil([&] { return player->queue().size() == 3; }));
    player->startParty();
    EXPECT_EQ(page.playButton()->text(), QStringLiteral("Queue"));

    // The artist menu's Play adds the artist's songs to the party queue instead of replacing it.
    song("four", "Solo", "Single", "Rock", {}, true);
    // Announces the song inserted after the first pages were made.
    changed();
    ArtistsView artists(uses);
    // Band, Solo and the two fixed rows.
    ASSERT_TRUE(waitUntil([&] { return artists.listModel()->rowCount() == 4; }));
    std::unique_ptr<QMenu> artistMenu(artists.menuFor({QStringLiteral("Solo")}, &artists));
    bool toasted = false;
    // Keeps true once a notice has been seen, because the signal also comes when the notice
    // changes again and it may be gone by the time of the check.
    QObject::connect(&model.playbackController(), &PlaybackController::partyToastChanged, [&] { toasted = toasted || model.playbackController().partyToast(); });
    artistMenu->actions().at(0)->trigger();
    // The party notice tells where the songs landed; the songs reach the player's queue.
    ASSERT_TRUE(waitUntil([&] { return toasted; }));
    // Looks for the song by title and not by queue length, since the party queue also holds songs
    // from before.
    ASSERT_TRUE(waitUntil([&] {
        for (const Track& t : player->queue())
            if (t.title == "four")
                return true;
        return false;
    }));
}

TEST_F(BrowseViewsTest, AnArtistPageMakesTheBlockTheSelectionMovesInto)
{
    for (int i = 0; i < 40; ++i)
        song("song " + std::to_string(i), "Prolific", "Album " + std::to_string(100 + i), "Rock", 1960 + i);
    ArtistDetail page(uses, QStringLiteral("Prolific"));
    page.resize(900, 500);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.pageModel()->albums().size() == 40 && page.blockCount() > 0; }));
    // Lets pending work settle first; otherwise a block made late by the page itself could pass
    // for one made by the click.
    ASSERT_TRUE(test::waitForBackgroundWork({&page, &model}));
    QCoreApplication::processEvents();
    ASSERT_LT(page.blockCount(), 40);  // blocks far below the visible part wait
    const std::vector<Track> songs = page.pageModel()->songs();
    model.browseController().click(songs.back(), songs, false, false);
    // Read without a wait: the selection makes the missing blocks at once. The last song needs
    // block 40, and the blocks above it are made along with it.
    EXPECT_EQ(page.blockCount(), 40);
}
