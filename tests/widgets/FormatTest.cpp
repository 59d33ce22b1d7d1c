/*
 * Compares formatted times, lengths, album lines and relative dates with tables of inputs, many of
 * them on either side of a rounding step or a change of unit. The default locale is process-wide,
 * so a test that switches it does so after its English table.
 */
#include "widgets/Format.h"

#include "browse/BrowseTestSupport.h"

#include <gtest/gtest.h>

using namespace folvia;

// Seconds are rounded before they are split, so 59.5 gives 1:00 and 3599.5 gives 1:00:00. Hours
// appear only from 3600 on.
TEST(Format, Time)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},
        {0.49, "0:00"},
        {0.5, "0:01"},
        {59.4, "0:59"},
        {59.5, "1:00"},
        {61, "1:01"},
        {3599.4, "59:59"},
        {3599.5, "1:00:00"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {360000, "100:00:00"},
    };
    test::USEnglish english;
    for (const auto& c : cases)
        EXPECT_EQ(Format::time(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    // Clock readings never take the locale's digits or grouping.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(Format::time(3725), QStringLiteral("1:02:05"));
}

// Rounds to whole minutes first: 3570 seconds are 59.5 minutes, which become 60 and so "1 hr 0
// min".
TEST(Format, Length)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0 min"},
        {29.9, "0 min"},
        {30, "1 min"},
        {3569.9, "59 min"},
        {3570, "1 hr 0 min"},
        {3600, "1 hr 0 min"},
        {5400, "1 hr 30 min"},
        {36000 * 10, "100 hr 0 min"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format::length(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

// A missing year is left out together with its separator. 200 seconds round to 3 min.
TEST(Format, AlbumLine)
{
    test::USEnglish english;
    auto album = [](std::optional<int> year, int count, double duration, std::string formats) {
        AlbumSummary a;
        a.year = year;
        a.trackCount = count;
        a.duration = duration;
        a.formats = std::move(formats);
        return a;
    };
    const struct {
        AlbumSummary album;
        QString text;
    } cases[] = {
        {album(1999, 12, 2700, "MP3"), QStringLiteral("1999 · 12 songs · 45 min · MP3")},
        {album(std::nullopt, 1, 200, ""), QStringLiteral("1 song · 3 min")},
        {album(std::nullopt, 0, 0, ""), QStringLiteral("0 songs · 0 min")},
        {album(12000, 1234, 5400, "AAC, MP3"), QStringLiteral("12000 · 1,234 songs · 1 hr 30 min · AAC, MP3")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format::albumLine(c.album), c.text);
    // The count follows the user's locale; the year never takes grouping.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Format::albumLine(album(2001, 1234, 60, "")), QStringLiteral("2001 · 1.234 songs · 1 min"));
}

// The present is passed in, so the results don't depend on the clock. Units are cut off, not
// rounded: 20 days are "2 weeks ago". 3 * 365 days fall a day short of three calendar years, as
// 2024 is a leap year, and still give 3.
TEST(Format, RelativeDate)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    const struct {
        // Negative values lie in the future.
        int64_t secondsAgo;
        const char* text;
    } cases[] = {
        {0, "now"},
        {1, "1 second ago"},
        {59, "59 seconds ago"},
        {60, "1 minute ago"},
        {3 * 3600 + 59, "3 hours ago"},
        {86400, "yesterday"},
        {2 * 86400, "2 days ago"},
        {7 * 86400, "last week"},
        {20 * 86400, "2 weeks ago"},
        {45 * 86400, "last month"},
        {400 * 86400, "last year"},
        {3 * 365 * 86400, "3 years ago"},
        {-5 * 60, "in 5 minutes"},
        {-86400, "tomorrow"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format::relativeDate(now.addSecs(-c.secondsAgo), now), QString::fromLatin1(c.text)) << c.secondsAgo;
}
