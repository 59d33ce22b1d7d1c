#pragma once

#include "store/Records.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace folvia {

// The short texts every view shows for times, lengths and albums, so each screen words them alike.
// Pure functions, safe on any thread.
namespace Format {

// A clock reading: "m:ss" below an hour, else "h:mm:ss"; seconds rounded half away from zero.
// ASCII digits whatever the locale.
QString time(double seconds);
// Whole minutes in words: "45 min" or "1 hr 30 min"; minutes rounded before the hour split.
QString length(double seconds);
// "1999 · 12 songs · 45 min · MP3": the year and formats only when present; the count
// in the user's locale.
QString albumLine(const AlbumSummary& album);

// A count in the user's locale with grouping, then the noun, with "s" unless the count is 1:
// "1 song", "1,234 songs".
QString count(int64_t n, const QString& noun);
// A byte count as a file size in the user's locale ("12.3 MB"), decimal units as file managers show them.
QString bytes(int64_t n);
// `when` relative to `now` in words, the largest whole unit first, with names for the
// nearest ones: "now", "42 seconds ago", "5 minutes ago", "yesterday", "last week",
// "3 months ago", "in 2 hours", "tomorrow". Counts in the user's locale.
QString relativeDate(const QDateTime& when, const QDateTime& now);

}

}
