/*
 * Turns import events, runs and time ranges into the text, colours, paths and dates that the
 * history page, its table and its copied report show. The functions keep no state of their own
 * beyond a fixed list of ranges; the results depend on the arguments and on the system's locale,
 * time zone, clock and home folder. Dates pass through localTime before formatting, and a report
 * is built from one block per event, with the header made separately.
 */
#include "import/ui/ImportHistoryText.h"

#include <QDir>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace folvia::history {

// The page makes one button per entry in this order, and whenFromRawValue searches only this list,
// so a new range has to be added here as well as to the enum.
const std::vector<When>& allWhens()
{
    static const std::vector<When> whens{When::hour, When::today, When::week, When::all};
    return whens;
}

// These words are saved in the settings, form part of the reload keys and name the range buttons.
// Changing one makes a previously saved choice read back as `all`.
QString rawValue(When when)
{
    switch (when) {
    case When::hour: return QStringLiteral("hour");
    case When::today: return QStringLiteral("today");
    case When::week: return QStringLiteral("week");
    case When::all: break;
    }
    return QStringLiteral("all");
}

When whenFromRawValue(const QString& raw)
{
    for (When when : allWhens()) {
        if (rawValue(when) == raw)
            return when;
    }
    return When::all;
}

QString label(When when)
{
    switch (when) {
    case When::hour: return QStringLiteral("Last Hour");
    case When::today: return QStringLiteral("Today");
    case When::week: return QStringLiteral("7 Days");
    case When::all: break;
    }
    return QStringLiteral("All");
}

std::optional<Date> since(When when, const QDateTime& now)
{
    QDateTime start;
    switch (when) {
    // At 14:30 the hour range starts at 13:30, while `today` starts at local midnight. The week is
    // 604800 seconds, 7 times 24 hours back from this moment, and not from a midnight.
    case When::hour: start = now.addSecs(-3600); break;
    case When::today: start = QDateTime(now.date(), QTime(0, 0)); break;
    case When::week: start = now.addSecs(-604800); break;
    case When::all: return std::nullopt;
    }
    return dateFromSeconds(double(start.toMSecsSinceEpoch()) / 1000.0);
}

QString shortLabel(ImportEvent::Outcome outcome)
{
    using O = ImportEvent::Outcome;
    switch (outcome) {
    case O::added: return QStringLiteral("Added");
    case O::alreadyHad: return QStringLiteral("Already here");
    case O::deleted: return QStringLiteral("Deleted here");
    case O::protectedFile: return QStringLiteral("Protected");
    case O::failed: return QStringLiteral("Failed");
    // `skipped` leaves the switch and shares the final return, so the function has a result for an
    // unexpected value too.
    case O::skipped: break;
    }
    return QStringLiteral("Not imported");
}

QString longLabel(ImportEvent::Outcome outcome)
{
    using O = ImportEvent::Outcome;
    switch (outcome) {
    case O::added: return QStringLiteral("Added");
    case O::alreadyHad: return QStringLiteral("Already here");
    case O::deleted: return QStringLiteral("Deleted here, left out");
    case O::protectedFile: return QStringLiteral("Protected, left out");
    case O::failed: return QStringLiteral("Failed");
    case O::skipped: break;
    }
    return QStringLiteral("Not imported");
}

// The same colour marks an outcome in the table's dots, the filter panel and the runs list, which
// also borrows the `skipped` colour for its count of problems.
QColor color(ImportEvent::Outcome outcome)
{
    using O = ImportEvent::Outcome;
    switch (outcome) {
    case O::added: return QColor(52, 199, 89);
    case O::alreadyHad: return QColor(0, 122, 255);
    case O::deleted: return QColor(142, 142, 147);
    case O::protectedFile: return QColor(175, 82, 222);
    case O::failed: return QColor(255, 59, 48);
    case O::skipped: break;
    }
    return QColor(255, 149, 0);
}

// With no run, two outcomes whose words are x and y, the title Blue and the week range, the key is
// 0|["x", "y"]|Blue||||week. Empty filters keep their place between the bars.
QString hashKey(const LibraryStore::ImportEventFilter& filter, When when)
{
    QStringList names;
    for (auto outcome : filter.outcomes)
        names << QString::fromStdString(importOutcomeWord(outcome));
    // Sorting the words makes the key independent of the order in which the outcomes are iterated.
    names.sort();
    QStringList quoted;
    for (const auto& name : names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return QStringList{
        QString::number(filter.run.value_or(0)),
        QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']'),
        QString::fromStdString(filter.title),
        QString::fromStdString(filter.artist),
        QString::fromStdString(filter.album),
        QString::fromStdString(filter.anything),
        rawValue(when),
    }
        .join(QLatin1Char('|'));
}

// This text is for display and sorting only. The added suffix makes it useless as a path, so file
// access goes through copyFile.
QString storePathText(const ImportEvent& event)
{
    if (!event.storePath)
        return {};
    QString text = QString::fromStdString(*event.storePath);
    if (event.storePathIsDeleted)
        text += QStringLiteral(" (in Deleted Songs)");
    return text;
}

std::optional<std::filesystem::path> originalFile(const ImportEvent& event)
{
    if (event.sourcePath.empty())
        return std::nullopt;
    return std::filesystem::path(event.sourcePath);
}

// The path is only put together, not looked up on disk, so the file may be missing.
std::optional<std::filesystem::path> copyFile(const ImportEvent& event, const std::filesystem::path& musicRoot)
{
    if (!event.storePath)
        return std::nullopt;
    return musicRoot / *event.storePath;
}

QString abbreviatingHome(const QString& path)
{
    const QString home = QDir::homePath();
    // The slash after the home folder keeps a longer name from matching: with /home/me,
    // "/home/me/a.mp3" becomes "~/a.mp3" but "/home/media/a.mp3" stays whole. The length test
    // leaves paths alone when the home folder is just "/".
    if (home.size() > 1 && (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QDateTime localTime(Date date)
{
    // Fractions of a second survive down to milliseconds, and the result is in the system's local
    // time zone.
    return QDateTime::fromMSecsSinceEpoch(int64_t(secondsSince1970(date) * 1000.0));
}

namespace {

// The locale's short time with seconds added after the minutes.
QString withSeconds(const QTime& time)
{
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // "h:mm AP" becomes "h:mm:ss AP" and "HH:mm" becomes "HH:mm:ss". A format that already has
    // seconds is used unchanged.
    if (!format.contains(QLatin1Char('s')))
        format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return locale.toString(time, format);
}

}

QString abbreviatedDateShortTime(Date date)
{
    const QDateTime time = localTime(date);
    const QLocale locale;
    // The order of month, day and year is fixed in every locale; the month's name and the time
    // follow the locale.
    return locale.toString(time.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
           + locale.toString(time.time(), QLocale::ShortFormat);
}

QString abbreviatedDateStandardTime(Date date)
{
    const QDateTime time = localTime(date);
    const QLocale locale;
    return locale.toString(time.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
           + withSeconds(time.time());
}

QString monthDayTime(Date date)
{
    const QDateTime time = localTime(date);
    const QLocale locale;
    return locale.toString(time.date(), QStringLiteral("MMM d")) + QStringLiteral(", ")
           + locale.toString(time.time(), QLocale::ShortFormat);
}

namespace {

QString numericDateStandardTime(Date date)
{
    const QDateTime time = localTime(date);
    const QLocale locale;
    return locale.toString(time.date(), QLocale::ShortFormat) + QStringLiteral(", ")
           + withSeconds(time.time());
}

// Gives a heading such as "Added: Song — Artist · Album (date, time)", followed by indented lines
// for the source, the copy and the note. A part the event lacks gets no line.
QString block(const ImportEvent& event, const std::filesystem::path& musicRoot)
{
    QStringList lines;
    lines << longLabel(event.outcome) + QStringLiteral(": ") + QString::fromStdString(event.title)
                 + QStringLiteral(" — ") + QString::fromStdString(event.artist) + QStringLiteral(" · ")
                 + QString::fromStdString(event.album) + QStringLiteral(" (") + numericDateStandardTime(event.at)
                 + QLatin1Char(')');
    if (!event.sourcePath.empty())
        lines << QStringLiteral("  From: ") + QString::fromStdString(event.sourcePath);
    // The report gives the copy's path joined to the music folder, where the table shows the
    // stored path alone.
    if (auto copy = copyFile(event, musicRoot))
        lines << QStringLiteral("  To: ") + QString::fromStdString(copy->string());
    if (!event.detail.empty())
        lines << QStringLiteral("  ") + QString::fromStdString(event.detail);
    return lines.join(QLatin1Char('\n'));
}

}

QString report(const std::vector<ImportEvent>& events, const std::filesystem::path& musicRoot)
{
    QStringList blocks;
    for (const auto& event : events)
        blocks << block(event, musicRoot);
    // There is no line break after the last block, and an empty list gives an empty string.
    return blocks.join(QStringLiteral("\n\n"));
}

QString reportHeader(const std::optional<ImportRun>& run, When when)
{
    // A chosen run gives its title with the start time, then its summary, and the time range is
    // not mentioned. An empty summary still leaves its blank line.
    if (run) {
        return QString::fromStdString(run->title) + QStringLiteral(" — ") + abbreviatedDateStandardTime(run->started)
               + QLatin1Char('\n') + QString::fromStdString(run->summary) + QLatin1Char('\n');
    }
    QString line = QStringLiteral("Import History — all imports");
    // The week range, for example, gives "Import History — all imports, 7 days".
    if (when != When::all)
        line += QStringLiteral(", ") + label(when).toLower();
    return line + QLatin1Char('\n');
}

QString linesLine(size_t count, const QString& search)
{
    const QLocale locale;
    const QString number = locale.toString(qlonglong(count));
    QString line;
    if (count == 1) {
        line = QStringLiteral("1 line");
    } else {
        line = number + QStringLiteral(" lines");
        // With English number formatting, 24999 gives "24,999 lines", while 25000 gives "25,000
        // lines — the first 25,000; narrow the filters to see the rest".
        if (count >= 25000)
            line += QStringLiteral(" — the first ") + number + QStringLiteral("; narrow the filters to see the rest");
    }
    if (!search.isEmpty())
        line += QStringLiteral(" matching “") + search + QStringLiteral("”");
    return line;
}

}
