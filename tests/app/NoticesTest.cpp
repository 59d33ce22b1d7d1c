/*
 * Compares the sentences built for notices with their exact wording, including singular and
 * plural, number grouping and file sizes. The functions are called directly with plain values, so
 * no library or window is needed. Most tests are tables of an input and its text, to which a new
 * case is added as a row.
 */
#include "app/Notices.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

namespace Notices = folvia::Notices;

class NoticesTest : public testing::Test {
protected:
    // Grouping such as "1,234" depends on the locale, so it is fixed here to keep the expected
    // texts the same on every machine.
    void SetUp() override { folvia::test::useEnglishNumbers(); }
};

TEST_F(NoticesTest, OneSongIsNamedInCurlyQuotesAnyOtherCountIsWrittenWithGrouping)
{
    struct Case {
        QString got;
        QString expected;
    };
    // The title is used for a count of exactly 1. A count of 0 takes the plural form just as 2
    // does, and the title passed with it is ignored.
    const std::vector<Case> cases{
        {Notices::deleted(1, "Alpha"), QString::fromUtf8("Deleted \u201CAlpha\u201D \u00B7 it's in Deleted Songs")},
        {Notices::deleted(1234, "Alpha"), QString::fromUtf8("Deleted 1,234 songs \u00B7 they're in Deleted Songs")},
        {Notices::deleted(0, "Alpha"), QString::fromUtf8("Deleted 0 songs \u00B7 they're in Deleted Songs")},
        {Notices::putBack(1, "Alpha"), QString::fromUtf8("Put \u201CAlpha\u201D back in the library")},
        {Notices::putBack(2, "Alpha"), QString::fromUtf8("Put 2 songs back in the library")},
        {Notices::purged(1, "Beta"), QString::fromUtf8("Deleted \u201CBeta\u201D for good \u00B7 Folvia's copy is in the Trash")},
        {Notices::purged(2, "Beta"), QString::fromUtf8("Deleted 2 songs for good \u00B7 Folvia's copies are in the Trash")},
        {Notices::exported(1, "Folvia Library 2025-03-07.csv"), "Exported 1 song to Folvia Library 2025-03-07.csv"},
        {Notices::exported(0, "x.csv"), "Exported 0 songs to x.csv"},
        {Notices::exported(1234, "x.csv"), "Exported 1,234 songs to x.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST_F(NoticesTest, ByteCountsFollowTheFileSizeStyle)
{
    // Units step by 1000, not 1024. KB has no decimals (12,400 gives "12 KB"), MB has up to one
    // and GB up to two, with trailing zeros dropped. Rounding can carry into the next unit:
    // 999,999 bytes would round to 1000 KB and is written "1 MB".
    const std::vector<std::pair<int64_t, QString>> cases{
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {12'400, "12 KB"},
        {999'999, "1 MB"},
        {4'200'000, "4.2 MB"},
        {52'400'000, "52.4 MB"},
        {10'000'000, "10 MB"},
        {1'200'000'000, "1.2 GB"},
        {1'234'567'890, "1.23 GB"},
        {120'000'000'000, "120 GB"},
        {3'500'000'000'000, "3.5 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Notices::byteCount(bytes), text) << bytes;
}

TEST_F(NoticesTest, StatsLineNamesHowMuchIsSharedAsClones)
{
    EXPECT_EQ(Notices::statsLine(0, 0, 0), "");
    EXPECT_EQ(Notices::statsLine(1, 4'200'000, 0), QString::fromUtf8("1 song \u00B7 4.2 MB, all Folvia's own"));
    EXPECT_EQ(Notices::statsLine(1, 4'200'000, 4'200'000), QString::fromUtf8("1 song \u00B7 4.2 MB, all shared as clones"));
    // The shared bytes are a part of the total, not an addition to it: 3 GB with 1 GB shared
    // leaves 2 GB of Folvia's own.
    EXPECT_EQ(Notices::statsLine(1500, 3'000'000'000, 1'000'000'000),
              QString::fromUtf8("1,500 songs \u00B7 3 GB \u2014 1 GB shared as clones, 2 GB Folvia's own"));
}

TEST_F(NoticesTest, PartyEndTexts)
{
    // With no songs kept there is no text at all, which differs from an empty one.
    EXPECT_FALSE(Notices::partyEndedByHost(0).has_value());
    EXPECT_EQ(Notices::partyEndedByHost(1), "Party's over. Its song is kept: start a party again to pick up where it left off.");
    EXPECT_EQ(Notices::partyEndedByHost(12), "Party's over. Its 12 songs are kept: start a party again to pick up where it left off.");
    EXPECT_EQ(Notices::partyQueueRanOut(), "The queue ran out, so the party's over.");
}
