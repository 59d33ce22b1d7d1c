/*
 * Pins down the sidebar's fixed tables: the order and texts of its destinations, their grouping
 * into sections, and the raw strings that turn back into items. The expected values are written
 * out here, so a changed string, symbol or position fails a test.
 */
#include "app/SidebarItem.h"

#include <gtest/gtest.h>

using folvia::SidebarItem;

TEST(SidebarItem, ListsTheFourteenDestinationsInOrderWithTheirTables)
{
    struct Row {
        const char* raw;
        const char* title;
        const char* symbol;
        bool isLibrary;
    };
    // Row i is compared with allCases()[i], so the order of the rows counts as much as their
    // texts.
    const std::vector<Row> expected{
        {"artists", "Artists", "person.2", true},
        {"albums", "Albums", "square.stack", true},
        {"songs", "Songs", "music.note", true},
        {"favorites", "Favorites", "heart", true},
        {"genres", "Genres", "square.grid.2x2", true},
        {"playlists", "Playlists", "music.note.list", false},
        {"recentlyAdded", "Recently Added", "clock", true},
        {"phones", "All Phones", "iphone", false},
        {"manifests", "Manifests", "square.stack.3d.up", false},
        {"sharing", "Network Sharing", "network", false},
        {"cleanup", "Cleanup", "sparkles", false},
        {"quarantine", "Quarantine", "tray", false},
        {"deleted", "Deleted Songs", "trash", false},
        {"history", "Import History", "clock.arrow.circlepath", false},
    };
    const auto& all = SidebarItem::allCases();
    // This has to stop the test on a mismatch, because the loop below uses the index of one list
    // in the other.
    ASSERT_EQ(all.size(), expected.size());
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].raw);
        EXPECT_EQ(all[i].rawValue(), expected[i].raw);
        EXPECT_EQ(all[i].id(), expected[i].raw);
        EXPECT_EQ(all[i].title(), expected[i].title);
        EXPECT_EQ(all[i].symbol(), expected[i].symbol);
        EXPECT_EQ(all[i].isLibrary(), expected[i].isLibrary);
    }
}

TEST(SidebarItem, SectionsHoldEveryCaseOnceInDeclarationOrder)
{
    const auto& sections = SidebarItem::sections();
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0].title, "Library");
    EXPECT_EQ(sections[1].title, "Phones");
    EXPECT_EQ(sections[2].title, "Network");
    EXPECT_EQ(sections[3].title, "Tools");
    EXPECT_EQ(sections[0].items.size(), 7u);
    EXPECT_EQ(sections[1].items, (std::vector<SidebarItem>{SidebarItem::phones, SidebarItem::manifests}));
    EXPECT_EQ(sections[2].items, (std::vector<SidebarItem>{SidebarItem::sharing}));
    EXPECT_EQ(sections[3].items.back(), SidebarItem::history);

    std::vector<SidebarItem> flattened;
    for (const auto& section : sections)
        flattened.insert(flattened.end(), section.items.begin(), section.items.end());
    // One comparison rules out a missing item, a repeated one and a wrong order. With 7, 2 and 1
    // items in the first three sections, it also leaves 4 of the 14 for the last.
    EXPECT_EQ(flattened, SidebarItem::allCases());
}

TEST(SidebarItem, RawValuesRoundTripAndNothingElseMakesAnItem)
{
    for (const auto& item : SidebarItem::allCases())
        EXPECT_EQ(SidebarItem::fromRawValue(item.rawValue()), item);
    // The match is exact: other case, a space at either end, a title such as "Deleted Songs" and
    // empty text give no item.
    for (const char* other : {"Songs", "SONGS", "songs ", " songs", "recently added", "Deleted Songs", ""})
        EXPECT_FALSE(SidebarItem::fromRawValue(QString::fromUtf8(other)).has_value()) << other;
}
