/*
 * Builds track lists from hand-made or stored songs and checks their disc headers, artist lines,
 * clicks, menus and scrolling. Clicks on rows and calls to the BrowseController meet in the
 * controller's selection, which the rows, the menus and the scroll area then follow. Activating a
 * row goes to the Player instead, whose party state changes both what activation does and what the
 * menu offers. The selection tests take their songs from the fixture's add or addTunes, while the
 * header and artist tests use plain records, as they only look at how a list is laid out.
 */
#include "browse/ui/TrackList.h"

#include "app/browse/BrowseController.h"
#include "app/playback/PlaybackController.h"
#include "BrowseUiFixture.h"
#include "browse/ui/FollowsSelection.h"
#include "playback/Player.h"

#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace folvia;
using namespace folvia::test;

namespace {

struct TrackListTest : BrowseUiFixture {
    // Turns a menu into a list of its texts, with "-" for a separator, so that order and grouping
    // can be compared in one step.
    static QStringList texts(QMenu* menu)
    {
        QStringList list;
        for (QAction* action : menu->actions())
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    }
};

}

TEST_F(TrackListTest, DiscHeadersOnlyWhenTheSongsSpanSeveralDiscs)
{
    // A header appears where the disc changes from one song to the next, but only if more than one
    // disc occurs. Songs numbered none, 1, 2, 2 give "Disc 1" and "Disc 2", since none counts as
    // 1. For 1, 2, 1 the list keeps its order, and "Disc 1" appears twice.
    const struct {
        const char* name;
        std::vector<std::optional<int>> discs;
        QStringList headers;
    } cases[] = {
        {"all on disc 1", {1, 1, 1}, {}},
        {"no disc numbers", {std::nullopt, std::nullopt}, {}},
        {"missing counts as 1", {std::nullopt, 1}, {}},
        {"two discs", {std::nullopt, 1, 2, 2}, {"Disc 1", "Disc 2"}},
        {"back and forth", {1, 2, 1}, {"Disc 1", "Disc 2", "Disc 1"}},
    };
    for (const auto& c : cases) {
        std::vector<Track> songs;
        for (size_t i = 0; i < c.discs.size(); ++i) {
            Track t;
            // Ids start at 1 and differ within a list, as rows are told apart by them.
            t.id = int64_t(i) + 1;
            t.title = "Song";
            t.discNumber = c.discs[i];
            songs.push_back(t);
        }
        TrackList list(uses(), songs, false);
        EXPECT_EQ(list.discHeaders(), c.headers) << c.name;
        // Headers are not counted as rows, so a row's index is always the index of its song.
        EXPECT_EQ(list.rows().size(), c.discs.size()) << c.name;
    }
}

TEST_F(TrackListTest, ArtistLineShowsFeaturedArtistsOrEveryArtistWhenAsked)
{
    // Four songs filed under the same artist: tagged the same, tagged with a guest, not tagged,
    // and tagged in another case.
    Track same, featured, unknown, differentCase;
    same.id = 1, same.artist = "Nina", same.groupArtist = "Nina";
    featured.id = 2, featured.artist = "Nina & Friend", featured.groupArtist = "Nina";
    unknown.id = 3, unknown.groupArtist = "Nina";
    differentCase.id = 4, differentCase.artist = "nina", differentCase.groupArtist = "Nina";
    TrackList album(uses(), {same, featured, unknown, differentCase}, false);
    // An album list leaves the line empty when it would only repeat the artist the song is filed
    // under, or when there is no tag. The comparison is exact, so "nina" under "Nina" is still
    // shown.
    EXPECT_EQ(album.rows()[0]->artistLine(), "");
    EXPECT_EQ(album.rows()[1]->artistLine(), "Nina & Friend");
    EXPECT_EQ(album.rows()[2]->artistLine(), "");
    EXPECT_EQ(album.rows()[3]->artistLine(), "nina");
    TrackList loose(uses(), {same, unknown}, true);
    EXPECT_EQ(loose.rows()[0]->artistLine(), "Nina");
    EXPECT_EQ(loose.rows()[1]->artistLine(), "Unknown Artist");
}

TEST_F(TrackListTest, ClicksSelectThroughTheModelWithTheirModifiers)
{
    const auto songs = add({"A", "B", "C", "D"});
    TrackList list(uses(), songs, false);
    list.show();
    QTest::mouseClick(list.rows()[1], Qt::LeftButton);
    EXPECT_EQ(titles(model->browseController().selection()), (std::vector<std::string>{"B"}));
    EXPECT_TRUE(list.rows()[1]->isSelected());
    // The plain click on B set the start of the range, so Shift on D takes in C as well.
    QTest::mouseClick(list.rows()[3], Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(titles(model->browseController().selection()), (std::vector<std::string>{"B", "C", "D"}));
    // Control flips the one row and leaves the others, here taking C out of the middle.
    QTest::mouseClick(list.rows()[2], Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(titles(model->browseController().selection()), (std::vector<std::string>{"B", "D"}));
    EXPECT_FALSE(list.rows()[2]->isSelected());
    // The cursor moves to the row clicked last even though that click removed it from the
    // selection.
    EXPECT_EQ(model->browseController().selectionCursor(), songs[2].id);
}

TEST_F(TrackListTest, RowMenuIsForTheSelectionOnlyWhenTheRowIsPartOfIt)
{
    const auto songs = add({"A", "B", "C", "D"});
    TrackList list(uses(), songs, false);
    model->browseController().setSelection({songs[0], songs[1], songs[2]});

    // The menu has no parent, so the test owns it and has to delete it. Row 1 is B, one of the
    // three selected songs, so the menu speaks for all three.
    std::unique_ptr<QMenu> forSelection(list.menuFor(1, nullptr));
    const QStringList many = texts(forSelection.get());
    EXPECT_EQ(many.mid(0, 3), (QStringList{"Play", "Shuffle", "-"}));
    EXPECT_TRUE(many.contains("Write Tags into Files…"));
    EXPECT_EQ(many.back(), "Delete 3 Songs from Library");

    // Row 3 is D, outside the selection: its menu covers that song alone and has no Shuffle.
    std::unique_ptr<QMenu> forRow(list.menuFor(3, nullptr));
    const QStringList one = texts(forRow.get());
    EXPECT_EQ(one.mid(0, 3), (QStringList{"Play", "-", "Play Next"}));
    EXPECT_FALSE(one.contains("Shuffle"));
    EXPECT_EQ(one.back(), "Delete from Library");
    EXPECT_EQ(model->browseController().selection().size(), 3u) << "the menu leaves the selection alone";

    model->browseController().setSelection({songs[0]});
    std::unique_ptr<QMenu> single(list.menuFor(0, nullptr));
    // A selection of one song gets the wording without a number.
    EXPECT_EQ(texts(single.get()).back(), "Delete from Library");

    // A double click plays the album on from the row; at a party it queues the song alone.
    list.activate(2);
    EXPECT_EQ(titles(model->playbackController().player()->queue()), (std::vector<std::string>{"A", "B", "C", "D"}));
    // The whole list is queued in its own order, and the index points at the activated row, so
    // earlier songs stay reachable.
    EXPECT_EQ(model->playbackController().player()->currentIndex(), 2);
    model->playbackController().player()->startParty();
    std::unique_ptr<QMenu> party(list.menuFor(3, nullptr));
    EXPECT_EQ(texts(party.get()).mid(0, 3), (QStringList{"Play Now", "Add to Party Queue", "-"}));
    list.activate(3);
    // Looks for the song's id among the waiting songs, as activation during a party must add it
    // there.
    EXPECT_TRUE(model->playbackController().player()->upNextPositions().count(songs[3].id));
}

TEST_F(TrackListTest, PageScrollsToTheCursorAndEmptySpaceClearsTheSelection)
{
    // Sixty rows are far taller than the area of 300 pixels, so row 40 starts out of sight.
    std::vector<Tune> tunes;
    for (int i = 0; i < 60; ++i)
        tunes.push_back({.title = "Song " + std::to_string(i)});
    const auto songs = addTunes(tunes);
    QScrollArea area;
    area.setWidgetResizable(true);
    // Without a parent at first; setWidget below hands the page, and with it the list, to the
    // scroll area.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    auto* list = new TrackList(uses(), songs, false, page);
    column->addWidget(list);
    // Takes up spare height below the list, so the rows are not stretched.
    column->addStretch(1);
    area.setWidget(page);
    followsSelection(&area, uses());
    clearsSelection(page, uses());
    area.resize(400, 300);
    area.show();
    // Lets the layout place the rows first, since scrolling to one needs its final position.
    QCoreApplication::processEvents();

    QScrollBar* bar = area.verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    // Calls the controller instead of clicking with the mouse, so the scrolling can come only from
    // the changed cursor. Row 1 is already in view.
    model->browseController().click(songs[1], songs, false, false);
    EXPECT_EQ(bar->value(), 0) << "a visible row does not scroll";
    model->browseController().click(songs[40], songs, false, false);
    const int scrolled = bar->value();
    EXPECT_GT(scrolled, 0);
    // Only as far as needed: the row sits at the bottom edge.
    const QRect row = list->rows()[40]->geometry().translated(list->pos());
    // The row's rectangle is in page coordinates; taking off the scroll value gives its place in
    // the viewport. With a viewport 300 high and rows 30 high, the bottom must lie above 268 and
    // at most at 300, so the row is fully visible and not scrolled further than needed.
    EXPECT_LE(row.bottom() - scrolled, area.viewport()->height());
    EXPECT_GT(row.bottom() - scrolled, area.viewport()->height() - row.height() - 2);

    // A press in the margin clears; clearing does not scroll.
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, QPoint(5, list->y() + list->rows()[40]->y() + 4));
    // The press was at x 5, inside the page's left margin of 20, and level with row 40, so it hit
    // the page and no row.
    EXPECT_TRUE(model->browseController().selection().empty());
    EXPECT_EQ(model->browseController().selectionCursor(), std::nullopt);
    // With the cursor gone there is no row to follow, so the page stays where the user was
    // reading.
    EXPECT_EQ(bar->value(), scrolled);
    // A press on a row selects rather than clears.
    QTest::mouseClick(list->rows()[40], Qt::LeftButton);
    // The row handles its own press; if the page got it as well, the new selection would be
    // cleared at once.
    EXPECT_EQ(model->browseController().selection().size(), 1u);
}
