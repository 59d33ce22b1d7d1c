/*
 * Builds the user-facing sentences about songs, sizes and parties from plain numbers and titles.
 * The notices share the small formatters for counts, sizes, plurals and quotes, so wording and
 * digit grouping come from one place. Nothing is stored; each call reads the default locale afresh
 * where it needs one.
 */
#include "app/Notices.h"

#include <QLocale>

#include <array>
#include <cmath>

namespace folvia::Notices {

namespace {

const QString openQuote = QStringLiteral("\u201C");
const QString closeQuote = QStringLiteral("\u201D");

QString quoted(const QString& title) { return openQuote + title + closeQuote; }

}

QString count(int64_t n)
{
    return QLocale().toString(qlonglong(n));
}

QString byteCount(int64_t bytes)
{
    QLocale locale;
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const int64_t magnitude = bytes < 0 ? -bytes : bytes;
    // The sign is kept in the number, but the noun follows the magnitude, so -1 reads "-1 byte".
    if (magnitude < 1000)
        return locale.toString(qlonglong(bytes)) + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

    static constexpr std::array<const char*, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr std::array<int, 6> decimals{0, 1, 2, 2, 2, 2};
    size_t unit = 0;
    double value = double(bytes) / 1000.0;
    // Stops at the last unit even if the value is still large. For example, 1,234,567,890 bytes
    // starts as 1,234,567.89 KB, is divided twice and ends as 1.2345... GB, written "1.23 GB".
    while (unit + 1 < units.size() && std::fabs(value) >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    // Rounding may carry into the next unit (999,999 bytes is "1 MB", not "1,000 KB").
    const double scale = std::pow(10.0, decimals[unit]);
    double rounded = std::round(value * scale) / scale;
    if (std::fabs(rounded) >= 1000.0 && unit + 1 < units.size()) {
        ++unit;
        const double nextScale = std::pow(10.0, decimals[unit]);
        // Starts again from the unrounded value, with the decimals of the larger unit: 999,960,000
        // bytes rounds to 1,000.0 MB, then becomes 0.99996 GB and is written "1 GB".
        rounded = std::round(value / 1000.0 * nextScale) / nextScale;
    }
    QString number = locale.toString(rounded, 'f', decimals[unit]);
    // Kilobytes are skipped because they have no decimals: trimming zeros there would turn "100"
    // into "1". With decimals, "1.50" becomes "1.5" and "2.00" loses its decimal point too.
    if (decimals[unit] > 0) {
        const QString point = locale.decimalPoint();
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(point))
            number.chop(point.size());
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString plural(int64_t n, const QString& noun)
{
    return n == 1 ? noun : noun + QLatin1Char('s');
}

QString deleted(int64_t n, const QString& firstTitle)
{
    // The title is used only for a single song; zero takes the plural wording.
    if (n == 1)
        return QStringLiteral("Deleted ") + quoted(firstTitle) + QStringLiteral(" \u00B7 it's in Deleted Songs");
    return QStringLiteral("Deleted ") + count(n) + QStringLiteral(" songs \u00B7 they're in Deleted Songs");
}

QString putBack(int64_t n, const QString& firstTitle)
{
    if (n == 1)
        return QStringLiteral("Put ") + quoted(firstTitle) + QStringLiteral(" back in the library");
    return QStringLiteral("Put ") + count(n) + QStringLiteral(" songs back in the library");
}

QString purged(int64_t n, const QString& firstTitle)
{
    if (n == 1)
        return QStringLiteral("Deleted ") + quoted(firstTitle) + QStringLiteral(" for good \u00B7 Folvia's copy is in the Trash");
    return QStringLiteral("Deleted ") + count(n) + QStringLiteral(" songs for good \u00B7 Folvia's copies are in the Trash");
}

QString exported(int64_t n, const QString& fileName)
{
    return QStringLiteral("Exported ") + count(n) + QLatin1Char(' ') + plural(n, QStringLiteral("song"))
           + QStringLiteral(" to ") + fileName;
}

QString statsLine(int64_t trackCount, int64_t totalSize, int64_t clonedSize)
{
    if (trackCount <= 0)
        return {};
    QString line = count(trackCount) + QLatin1Char(' ') + plural(trackCount, QStringLiteral("song"))
                   + QStringLiteral(" \u00B7 ") + byteCount(totalSize);
    // Equality is tested first, so the mixed wording is reached only when the clones are a nonzero
    // part. With 10 MB in total and 4 MB cloned it names 4 MB shared and 6 MB as Folvia's own.
    if (clonedSize == totalSize)
        line += QStringLiteral(", all shared as clones");
    else if (clonedSize == 0)
        line += QStringLiteral(", all Folvia's own");
    else
        line += QStringLiteral(" \u2014 ") + byteCount(clonedSize) + QStringLiteral(" shared as clones, ")
                + byteCount(totalSize - clonedSize) + QStringLiteral(" Folvia's own");
    return line;
}

std::optional<QString> partyEndedByHost(int64_t kept)
{
    if (kept == 0)
        return std::nullopt;
    // The verb is chosen together with the noun, so "is" and "are" agree with the count.
    const QString songs = kept == 1 ? QStringLiteral("song is") : QString::number(kept) + QStringLiteral(" songs are");
    return QStringLiteral("Party's over. Its ") + songs + QStringLiteral(" kept: start a party again to pick up where it left off.");
}

QString partyQueueRanOut()
{
    return QStringLiteral("The queue ran out, so the party's over.");
}

}
