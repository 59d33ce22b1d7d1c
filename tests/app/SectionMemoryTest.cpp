/*
 * Checks what a fresh SectionMemory holds, and that its change signals fire only when a setter
 * brings a different value. The second test connects one counter to each of five signals; such
 * connections call the lambda directly, so the counts are right as soon as a setter returns.
 */
#include "app/SectionMemory.h"

#include <gtest/gtest.h>

using folvia::SectionMemory;
using folvia::SongSort;

TEST(SectionMemory, StartsFromTheDefaults)
{
    SectionMemory memory;
    ASSERT_EQ(memory.songsSort().size(), 1u);
    EXPECT_EQ(memory.songsSort()[0], (SongSort{"groupArtist", true, false}));
    EXPECT_EQ(memory.historyRun(), 0);
    EXPECT_TRUE(memory.artistFilter().isEmpty());
    EXPECT_FALSE(memory.artist().has_value());
    EXPECT_FALSE(memory.genre().has_value());
    EXPECT_EQ(memory.historyOutcomes().size(), folvia::allImportOutcomes().size());
    EXPECT_TRUE(memory.paths().empty());
}

TEST(SectionMemory, NotifiesOnlyWhenAValueReallyChanges)
{
    SectionMemory memory;
    int runChanges = 0, filterChanges = 0, sortChanges = 0, outcomeChanges = 0, pathChanges = 0;
    QObject::connect(&memory, &SectionMemory::historyRunChanged, [&] { ++runChanges; });
    QObject::connect(&memory, &SectionMemory::artistFilterChanged, [&] { ++filterChanges; });
    QObject::connect(&memory, &SectionMemory::songsSortChanged, [&] { ++sortChanges; });
    QObject::connect(&memory, &SectionMemory::historyOutcomesChanged, [&] { ++outcomeChanges; });
    QObject::connect(&memory, &SectionMemory::pathsChanged, [&] { ++pathChanges; });

    // Each setter gets the value already held. The counters only go up, so a sum of 0 shows that
    // none of the five signals fired.
    memory.setHistoryRun(0);
    memory.setArtistFilter(QString());
    memory.setSongsSort({SongSort{"groupArtist", true, false}});
    memory.setHistoryOutcomes(memory.historyOutcomes());
    memory.setPaths({});
    EXPECT_EQ(runChanges + filterChanges + sortChanges + outcomeChanges + pathChanges, 0);

    memory.setHistoryRun(7);
    memory.setHistoryRun(7);
    memory.setArtistFilter("Bj\u00F6rk");
    // The two spellings differ as QString code units, so a plain comparison would count 2 changes;
    // the setter has to compare them as equivalent text.
    memory.setArtistFilter("Bjo\u0308rk");  // the same text, decomposed
    memory.setSongsSort({SongSort{"title", false, true}});
    memory.setHistoryOutcomes({folvia::ImportEvent::Outcome::failed});
    folvia::AlbumSummary album;
    album.artist = "A";
    album.title = "B";
    memory.setPath(folvia::SidebarItem::albums, {album});
    memory.setPath(folvia::SidebarItem::albums, {album});
    EXPECT_EQ(runChanges, 1);
    EXPECT_EQ(filterChanges, 1);
    EXPECT_EQ(sortChanges, 1);
    EXPECT_EQ(outcomeChanges, 1);
    EXPECT_EQ(pathChanges, 1);
    // Paths are kept per sidebar item: the album pushed under albums leaves the songs path empty.
    EXPECT_EQ(memory.path(folvia::SidebarItem::albums).size(), 1u);
    EXPECT_TRUE(memory.path(folvia::SidebarItem::songs).empty());
}
