/*
 * Checks the table model behind the song lists, from loading and sorting to cell texts and dropped
 * rows, and the JSON form of a column layout. Loads run in the background and end with the loaded
 * signal, which the fixture's load() waits for. Each load is named by a key made of a version, the
 * search, the favorites flag and a number of favorites. An equal key loads nothing, so the fixture
 * raises the version every time to be sure that a signal comes.
 */
#include "browse/SongTable.h"

#include "app/library/LibraryController.h"
#include "BrowseUiFixture.h"
#include "support/BackgroundWork.h"

using namespace folvia;
using namespace folvia::test;

namespace {

struct SongTableTest : BrowseUiFixture {
    SongTableModel table;

    // A SongSort holds the key, whether it ascends and whether names are compared by local rules.
    // The default is therefore Filed Under, ascending, by code points.
    void load(const QString& search = {}, std::vector<SongSort> sort = {{"groupArtist", true, false}},
              bool favoritesOnly = false)
    {
        table.setSort(sort);
        bool done = false;
        // Connected before the load starts, so that even an immediate signal is seen.
        auto c = QObject::connect(&table, &SongTableModel::loaded, [&] { done = true; });
        table.load(SongTableModel::key(++version_, search, favoritesOnly, model->libraryController().favorites().size()), model->libraryController().store(),
                   favoritesOnly, model->libraryController().favorites(), sort);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // The lambda refers to the local done, which is gone after this call, so a later load must
        // not reach it.
        QObject::disconnect(c);
    }

    std::vector<std::string> shown() { return titles(table.tracks()); }
    QString cell(int row, SongColumn::Id column) { return table.index(row, column).data().toString(); }

private:
    int64_t version_ = 0;
};

}

TEST_F(SongTableTest, CellsShowTheSongsFieldsAndLeaveMissingNumbersEmpty)
{
    addTunes({
        {.title = "Bare", .artist = "", .groupArtist = "Various Artists", .year = std::nullopt, .duration = 3725, .bitrate = 0, .playCount = 0, .size = 12'345'678, .added = 1'781'611'200},
        {.title = "Full", .artist = "Nina", .year = 1965, .duration = 59.5, .bitrate = 320, .playCount = 12},
    });
    load();
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.columnCount(), 11);
    // Filed Under "Nina" sorts before "Various Artists".
    EXPECT_EQ(cell(0, SongColumn::title), "Full");
    EXPECT_EQ(cell(0, SongColumn::year), "1965");
    // 59.5 seconds round to 60 and carry into the minute, giving 1:00 and not 0:60.
    EXPECT_EQ(cell(0, SongColumn::time), "1:00");
    EXPECT_EQ(cell(0, SongColumn::bitrate), "320 kbps");
    EXPECT_EQ(cell(0, SongColumn::plays), "12");
    // An empty artist shows the Filed Under one; no year, bitrate or plays shows nothing.
    EXPECT_EQ(cell(1, SongColumn::artist), "Various Artists");
    EXPECT_EQ(cell(1, SongColumn::year), "");
    // 3725 is 3600 + 2 * 60 + 5, and minutes get a leading zero once there are hours.
    EXPECT_EQ(cell(1, SongColumn::time), "1:02:05");
    EXPECT_EQ(cell(1, SongColumn::bitrate), "");
    EXPECT_EQ(cell(1, SongColumn::plays), "");
    // Megabytes are decimal: 12,345,678 / 1,000,000 is 12.3, where 1,048,576 as the divisor would
    // give 11.8.
    EXPECT_EQ(cell(1, SongColumn::size), "12.3 MB");
    // The time is noon UTC, so the date is the same in time zones less than twelve hours away.
    EXPECT_EQ(cell(1, SongColumn::added), "Jun 16, 2026");
    EXPECT_EQ(table.headerData(SongColumn::bitrate, Qt::Horizontal).toString(), "Bitrate");
    // Only the one flag is tested, because the value may hold a vertical alignment as well.
    EXPECT_TRUE(table.index(0, SongColumn::time).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignTrailing);
    EXPECT_TRUE(table.index(0, SongColumn::album).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignLeading);
}

TEST_F(SongTableTest, SortsByEachColumnsKeyStablyWithNumbersInNamesByValue)
{
    addTunes({
        {.title = "Track 10", .artist = "zed", .year = 2001, .duration = 100, .playCount = 3},
        {.title = "track 9", .artist = "Abba", .year = std::nullopt, .duration = 300, .playCount = 1},
        {.title = "Éclair", .artist = "", .groupArtist = "Mid", .year = 1999, .duration = 200, .playCount = 3},
    });
    // The title cases show the two comparisons apart. By code points T (0x54) comes before t
    // (0x74) and É (0xC9) last; by local rules É sorts as an E, and 9 comes before 10 although the
    // character 1 is smaller than 9. In the last two cases Track 10 and Éclair tie on 3 plays.
    const struct {
        const char* name;
        std::vector<SongSort> sort;
        std::vector<std::string> titles;
    } cases[] = {
        // The default order compares code points: capitals before small letters.
        {"plain artist", {{"groupArtist", true, false}}, {"track 9", "Éclair", "Track 10"}},
        {"localized artist", {{"groupArtist", true, true}}, {"track 9", "Éclair", "Track 10"}},
        {"localized title", {{"title", true, true}}, {"Éclair", "track 9", "Track 10"}},
        {"plain title", {{"title", true, false}}, {"Track 10", "track 9", "Éclair"}},
        {"title descending", {{"title", false, true}}, {"Track 10", "track 9", "Éclair"}},
        // A song without a year sorts as year 0.
        {"year", {{"yearKey", true, true}}, {"track 9", "Éclair", "Track 10"}},
        {"time", {{"duration", true, true}}, {"Track 10", "Éclair", "track 9"}},
        // Equal play counts: the next comparator decides, else the store's order stays.
        {"plays then title", {{"playCount", false, true}, {"title", true, true}}, {"Éclair", "Track 10", "track 9"}},
        {"plays alone", {{"playCount", false, true}}, {"Éclair", "Track 10", "track 9"}},
    };
    for (const auto& c : cases) {
        load({}, c.sort);
        EXPECT_EQ(shown(), c.titles) << c.name;
    }
}

TEST_F(SongTableTest, ReSortingKeepsEqualSongsInTheirPreviousOrderAndMovesTheSelectionAlong)
{
    addTunes({{.title = "A", .duration = 100}, {.title = "B", .duration = 100}, {.title = "C", .duration = 50}});
    load({}, {{"title", false, true}});
    ASSERT_EQ(shown(), (std::vector<std::string>{"C", "B", "A"}));
    // Qt's views keep their selection as persistent indexes, so this one following B from row 1 to
    // row 0 stands for a selection that stays on its song.
    QPersistentModelIndex b = table.index(1, 0);
    // C is shortest and stays first. B and A tie at 100 and keep the order of the title sort;
    // starting again from the order they were added in would put A first.
    table.setSort({{"duration", true, true}});
    EXPECT_EQ(shown(), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(b.row(), 1);
    table.setSort({{"duration", false, true}});
    EXPECT_EQ(shown(), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(b.row(), 0);
    // Goes from row to id and back, so the lookup by id must match the new order too.
    EXPECT_EQ(table.rowOf(table.trackID(2)), 2);
}

TEST_F(SongTableTest, FollowsTheSearchAndTheFavorites)
{
    const auto songs = addTunes({{.title = "Blue Moon"}, {.title = "Red Sky"}, {.title = "Blue Train"}});
    load(QStringLiteral("blue"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"Blue Moon", "Blue Train"}));
    EXPECT_EQ(table.loadedSearch(), "blue");
    load(QStringLiteral("nothing like this"));
    EXPECT_EQ(table.rowCount(), 0);

    model->libraryController().setFavorite({songs[1], songs[2]}, true);
    load({}, {{"groupArtist", true, false}}, true);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Red Sky", "Blue Train"}));
    // Taking a favorite away drops its row at once, without a reload.
    std::set<QString> left = model->libraryController().favorites();
    // Favorites are held by audioID, not by the row's id. This set is a copy, so the controller
    // still counts both songs as favorites.
    left.erase(QString::fromStdString(songs[1].audioID));
    table.keepFavorites(left);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Blue Train"}));
    EXPECT_EQ(table.rowOf(songs[2].id), 0);
    // A song that is not shown has row -1, and the rows after a dropped one move up, which puts
    // Blue Train at 0.
    EXPECT_EQ(table.rowOf(songs[1].id), -1);
}

TEST_F(SongTableTest, OnlyTheNewestLoadIsPutInPlaceAndAnEqualKeyLoadsNothing)
{
    add({"One", "Two"});
    int loads = 0;
    QObject::connect(&table, &SongTableModel::loaded, [&] { ++loads; });
    const std::vector<SongSort> sort{{"title", true, true}};
    // Both loads start before the event loop runs again. The second replaces the first, so there
    // is one signal and only the rows for "two".
    table.load(SongTableModel::key(1, {}, false, 0), model->libraryController().store(), false, {}, sort);
    table.load(SongTableModel::key(1, QStringLiteral("two"), false, 0), model->libraryController().store(), false, {}, sort);
    ASSERT_TRUE(waitUntil([&] { return loads == 1; }));
    table.load(SongTableModel::key(1, QStringLiteral("two"), false, 0), model->libraryController().store(), false, {}, sort);
    // Without waiting for the background work to end, a second signal could still be on its way
    // and the count of 1 would prove nothing.
    ASSERT_TRUE(test::waitForBackgroundWork({&table}));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Two"}));
    // Without a store the list is empty.
    table.load(SongTableModel::key(2, {}, false, 0), nullptr, false, {}, sort);
    // The signal comes even when there is no store to read from; version 2 makes the key a new
    // one.
    ASSERT_TRUE(waitUntil([&] { return loads == 2; }));
    EXPECT_EQ(table.rowCount(), 0);
}

TEST_F(SongTableTest, ADragCarriesTheSelectionInTableOrderOnlyWhenItStartsOnASelectedRow)
{
    const auto songs = add({"A", "B", "C"});
    load({}, {{"title", false, true}});
    const std::set<int64_t> selection{songs[0].id, songs[2].id};
    // A set runs by id, but the answer follows the rows, which show C before A.
    EXPECT_EQ(table.dragged(songs[0].id, selection), (std::vector<int64_t>{songs[2].id, songs[0].id}));
    // B is not selected, so it is dragged alone and the selection is left out.
    EXPECT_EQ(table.dragged(songs[1].id, selection), (std::vector<int64_t>{songs[1].id}));
}

TEST(SongColumnLayout, RoundTripsAndToleratesWhatItDoesNotKnow)
{
    SongColumnLayout layout = SongColumnLayout::defaults();
    ASSERT_EQ(layout.columns.size(), 11u);
    EXPECT_EQ(layout.columns[3].id, "genre");
    EXPECT_FALSE(layout.columns[3].visible);
    EXPECT_EQ(layout.columns[0].width, 240);
    // Order, width and visibility are each changed once, so a round trip that lost any of them
    // would fail the comparison.
    std::swap(layout.columns[0], layout.columns[2]);
    layout.columns[1].width = 333;
    layout.columns[4].visible = false;
    EXPECT_EQ(SongColumnLayout::fromJson(layout.toJson()), layout);

    EXPECT_EQ(SongColumnLayout::fromJson(""), std::nullopt);
    // A wrong shape at the top or under columns gives no layout at all, unlike the odd entries
    // further down, which are mended one by one.
    EXPECT_EQ(SongColumnLayout::fromJson("[1,2]"), std::nullopt);
    EXPECT_EQ(SongColumnLayout::fromJson("{\"columns\":3}"), std::nullopt);
    // Unknown and repeated columns are dropped, missing ones come back at the end, widths
    // never go below a column's minimum.
    const auto odd = SongColumnLayout::fromJson(
        R"({"columns":[{"id":"time","width":5,"visible":true},{"id":"nonsense"},{"id":"time","width":90}]})");
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->columns.size(), 11u);
    // The first entry for time wins and its width of 5 is raised to 40; the repeated one with 90
    // is ignored. The other ten columns are added behind it, title first.
    EXPECT_EQ(odd->columns[0], (SongColumnLayout::Entry{"time", 40, true}));
    EXPECT_EQ(odd->columns[1].id, "title");
}
