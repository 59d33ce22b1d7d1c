/*
 * Drives the selection rules of a BrowseController with no library or window behind it. The song
 * list is handed to the controller with each click or move, so a song needs no more than an id and
 * a title. Selection, anchor and cursor carry over from one call to the next, so the order of
 * steps within a test matters.
 */
#include "app/browse/BrowseController.h"

#include <gtest/gtest.h>

using namespace folvia;

namespace {

Track song(int64_t id)
{
    Track t;
    t.id = id;
    t.title = "Song " + std::to_string(id);
    return t;
}

std::vector<int64_t> ids(const std::vector<Track>& songs)
{
    std::vector<int64_t> result;
    for (const auto& s : songs)
        result.push_back(s.id);
    return result;
}

}

TEST(Selection, CommandClickTogglesAndKeepsTheAnchorShiftClickExtendsFromIt)
{
    BrowseController m;
    const std::vector<Track> list{song(1), song(2), song(3), song(4), song(5)};
    m.click(list[1], list, false, false);
    EXPECT_EQ(ids(m.selection()), (std::vector<int64_t>{2}));
    EXPECT_EQ(m.selectionAnchor(), 2);
    m.click(list[3], list, true, false);
    EXPECT_EQ(ids(m.selection()), (std::vector<int64_t>{2, 4}));
    EXPECT_EQ(m.selectionAnchor(), 4);
    m.click(list[3], list, true, false);  // removes it, the anchor stays
    EXPECT_EQ(ids(m.selection()), (std::vector<int64_t>{2}));
    EXPECT_EQ(m.selectionAnchor(), 4);
    // The anchor is song 4 although it is no longer selected. The range from 1 to 4 meets the
    // selection {2}, which keeps its place in front, and 1, 3 and 4 are added behind it.
    m.click(list[0], list, false, true);  // range from the old anchor, appended without repeats
    EXPECT_EQ(ids(m.selection()), (std::vector<int64_t>{2, 1, 3, 4}));
    EXPECT_EQ(m.selectionCursor(), 1);
    EXPECT_EQ(m.selectionAnchor(), 4);

    m.clearSelection();
    m.click(list[2], list, false, true);  // shift without an anchor selects just the song
    EXPECT_EQ(ids(m.selection()), (std::vector<int64_t>{3}));
    EXPECT_EQ(m.selectionAnchor(), 3);
}

TEST(Selection, KeyboardMovesClampAndExtendFromTheAnchor)
{
    BrowseController m;
    const std::vector<Track> list{song(1), song(2), song(3), song(4)};
    m.moveSelection(1, list, false);
    EXPECT_EQ(ids(m.selection()), (std::vector<int64_t>{1}));
    m.clearSelection();
    // With nothing selected, a step back enters the list at its end, as the step forward above
    // entered it at its start.
    m.moveSelection(-1, list, false);
    EXPECT_EQ(ids(m.selection()), (std::vector<int64_t>{4}));
    m.moveSelection(5, list, false);
    EXPECT_EQ(ids(m.selection()), (std::vector<int64_t>{4}));
    // The result is in list order, although the cursor moved upwards from 4 to 2.
    m.moveSelection(-2, list, true);  // the anchor is 4
    EXPECT_EQ(ids(m.selection()), (std::vector<int64_t>{2, 3, 4}));
    EXPECT_EQ(m.selectionAnchor(), 4);
    EXPECT_EQ(m.selectionCursor(), 2);
    m.moveSelection(-9, list, false);
    EXPECT_EQ(ids(m.selection()), (std::vector<int64_t>{1}));
    EXPECT_EQ(m.selectionAnchor(), 1);
    m.moveSelection(1, {}, false);
    EXPECT_EQ(ids(m.selection()), (std::vector<int64_t>{1}));
}

TEST(Selection, AnyClickEmptiesTheDeletedSelection)
{
    BrowseController m;
    DeletedTrack gone;
    gone.track = song(9);
    m.setDeletedSelection({gone});
    m.click(song(1), {song(1)}, false, false);
    EXPECT_TRUE(m.deletedSelection().empty());
}
