#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The texts of the one-line notices and the numbers in them. Counts are written in the
// user's locale with its digit grouping; byte counts as a file-size formatter writes them.
namespace folvia::Notices {

// n with the locale's grouping separators (1,234 in English).
QString count(int64_t n);

// A file size in decimal units (1 KB = 1,000 bytes): "Zero KB", "1 byte", "999 bytes", "12 KB",
// "52.4 MB", "1.23 GB"; kilobytes without decimals, megabytes with one, larger units with two,
// trailing zeros dropped.
QString byteCount(int64_t bytes);

// `noun` followed by "s" unless n is exactly 1.
QString plural(int64_t n, const QString& noun);

// Notices of deleting, putting back and purging songs: one song is named between curly
// quotes; any other count is written out.
QString deleted(int64_t count, const QString& firstTitle);
QString putBack(int64_t count, const QString& firstTitle);
QString purged(int64_t count, const QString& firstTitle);

// "Exported 1,234 songs to Folvia Library 2025-03-07.csv"
QString exported(int64_t count, const QString& fileName);

// The library summary of the status bar; empty for an empty library.
QString statsLine(int64_t trackCount, int64_t totalSize, int64_t clonedSize);

// The party notice when the host ends a party that kept `kept` songs; none when it kept none.
std::optional<QString> partyEndedByHost(int64_t kept);
QString partyQueueRanOut();

}
