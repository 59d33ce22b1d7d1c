/*
 * Turns numbers and dates into short display strings. The clock and length functions round through
 * one shared helper first and split into units afterwards, so a carry moves up into the next unit.
 * The album line and the relative dates are assembled from the count and length functions, which
 * keeps plurals and digit grouping the same in both. Nothing is stored between calls.
 */
#include "widgets/Format.h"

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <limits>

namespace folvia::Format {

namespace {

// Rounds half away from zero and keeps the result inside int64; callers pass finite,
// non-negative values, anything else reads as 0 rather than overflowing.
int64_t rounded(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double r = std::round(value);
    // The double nearest to the int64 maximum is 2^63, one more than the type holds, so the test
    // uses >= to stop that value before the cast.
    if (r >= double(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    if (r <= double(std::numeric_limits<int64_t>::min()))
        return std::numeric_limits<int64_t>::min();
    return int64_t(r);
}

}

QString time(double seconds)
{
    // Rounding precedes the choice of form: 3599.6 becomes 3600 and gives "1:00:00", not "59:60".
    const int64_t s = rounded(seconds);
    char text[64];
    if (s < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(s / 60), (long long)(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)(s / 3600), (long long)((s / 60) % 60),
                      (long long)(s % 60));
    return QString::fromLatin1(text);
}

QString length(double seconds)
{
    // 3590 seconds is 59.8 minutes, rounds to 60 and reads "1 hr 0 min".
    const int64_t m = rounded(seconds / 60);
    if (m < 60)
        return QString::number(m) + QStringLiteral(" min");
    return QString::number(m / 60) + QStringLiteral(" hr ") + QString::number(m % 60) + QStringLiteral(" min");
}

QString count(int64_t n, const QString& noun)
{
    return QLocale().toString(qlonglong(n)) + QLatin1Char(' ') + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

QString bytes(int64_t n)
{
    return QLocale().formattedDataSize(n, 1, QLocale::DataSizeSIFormat);
}

QString albumLine(const AlbumSummary& album)
{
    QStringList parts;
    if (album.year)
        parts << QString::number(*album.year);
    parts << count(album.trackCount, QStringLiteral("song"));
    parts << length(album.duration);
    if (!album.formats.empty())
        parts << QString::fromStdString(album.formats);
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString relativeDate(const QDateTime& when, const QDateTime& now)
{
    const int64_t seconds = when.secsTo(now);  // positive: in the past
    const bool past = seconds >= 0;
    const int64_t span = past ? seconds : -seconds;
    if (span < 1)
        return QStringLiteral("now");
    struct Unit {
        int64_t seconds;
        const char* noun;
        const char* last;
        const char* next;
    };
    static constexpr Unit units[] = {
        {365 * 86400, "year", "last year", "next year"},
        {30 * 86400, "month", "last month", "next month"},
        {7 * 86400, "week", "last week", "next week"},
        {86400, "day", "yesterday", "tomorrow"},
        {3600, "hour", nullptr, nullptr},
        {60, "minute", nullptr, nullptr},
        {1, "second", nullptr, nullptr},
    };
    // Division truncates, so 13 days is one week and reads "last week", while 364 days is "12
    // months ago" because months count as 30 days.
    for (const Unit& unit : units) {
        const int64_t n = span / unit.seconds;
        if (n < 1)
            continue;
        // Units without names fall through to the count, giving "1 hour ago".
        if (n == 1 && unit.last)
            return QString::fromLatin1(past ? unit.last : unit.next);
        const QString amount = count(n, QString::fromLatin1(unit.noun));
        return past ? amount + " ago" : "in " + amount;
    }
    return QStringLiteral("now");
}

}
