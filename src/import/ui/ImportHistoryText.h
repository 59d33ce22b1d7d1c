#pragma once

#include "store/LibraryStore.h"
#include "store/Records.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

namespace folvia::history {

// The time range of the Import History page, in the order the picker lists them.
enum class When { hour,
                  today,
                  week,
                  all };

const std::vector<When>& allWhens();
QString rawValue(When when);
// A missing or unrecognised stored value reads as `all`.
When whenFromRawValue(const QString& raw);
QString label(When when);
// The range's start, computed from `now`; none for `all`.
std::optional<Date> since(When when, const QDateTime& now = QDateTime::currentDateTime());

QString shortLabel(ImportEvent::Outcome outcome);
QString longLabel(ImportEvent::Outcome outcome);
QColor color(ImportEvent::Outcome outcome);

// The text key of a filter: it changes exactly when the events must be reloaded. The last
// field names the time range rather than its start date, so the key stays put while the
// clock moves and still tells the ranges apart.
QString hashKey(const LibraryStore::ImportEventFilter& filter, When when);

// The "To" text of an event: its stored path, marked when the song was deleted since.
QString storePathText(const ImportEvent& event);
// The file an event came from, or none when it has no source path.
std::optional<std::filesystem::path> originalFile(const ImportEvent& event);
// The app's copy of the event's song in the music folder, or none when it has no store path.
std::optional<std::filesystem::path> copyFile(const ImportEvent& event, const std::filesystem::path& musicRoot);

// "~" in place of the home folder at the start of a path.
QString abbreviatingHome(const QString& path);

QDateTime localTime(Date date);
// "Mar 5, 2026, 2:07 PM" and "Mar 5, 2026, 2:07:09 PM" in the user's locale.
QString abbreviatedDateShortTime(Date date);
QString abbreviatedDateStandardTime(Date date);
// The table's "When" cell: month, day, hour and minute, without year or seconds.
QString monthDayTime(Date date);

// The text of the given lines: one block per event, blocks separated by an empty line.
QString report(const std::vector<ImportEvent>& events, const std::filesystem::path& musicRoot);
// The lines above Copy Report's text, each followed by a line break.
QString reportHeader(const std::optional<ImportRun>& run, When when);

// The count line under the page's header.
QString linesLine(size_t count, const QString& search);

}
