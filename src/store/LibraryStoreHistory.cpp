/*
 * Records import runs and their events, and reads them back for listing and counting. A run starts
 * with beginImportRun, whose ID logImport and finishImportRun then take; both build a
 * WaitingHistory entry and hand it to writeHistory. Entries that can't be written stay in
 * waitingHistory_, shared by these methods under the store's lock. The readers and beginImportRun
 * first try to write that queue, so what they show includes earlier leftovers once there is room.
 */
#include "store/LibraryStore.h"

#include "platform/Log.h"
#include "store/NumberText.h"
#include "store/TextMatch.h"

#include <algorithm>

namespace folvia {

namespace {

constexpr int keptRuns = 200;
constexpr int listedEvents = 25000;

// The run's summary no longer needs to point at the page that shows it.
std::string withoutHistoryPointer(std::string summary)
{
    // The bytes are a UTF-8 dash; the space after \x94 ends the hex escape, which would otherwise
    // take in any hex digits that follow.
    const std::string pointer = " \xE2\x80\x94 see Import History";
    // The search resumes at the same place because the erase moves the rest of the text there.
    for (size_t at = summary.find(pointer); at != std::string::npos; at = summary.find(pointer, at))
        summary.erase(at, pointer.size());
    return summary;
}

// The filter's conditions other than its outcomes, in their order, with their values.
std::string filterClause(const LibraryStore::ImportEventFilter& filter, SQLiteDatabase::Values& values)
{
    std::string sql = "1";
    if (filter.run) {
        sql += " AND e.run_id = ?";
        values.emplace_back(*filter.run);
    }
    if (filter.since) {
        sql += " AND e.at >= ?";
        values.emplace_back(secondsSince1970(*filter.since));
    }
    // COALESCE keeps a missing store path from turning its comparison into NULL.
    const std::pair<const std::string*, std::vector<std::string>> texts[] = {
        {&filter.title, {"e.title"}},
        {&filter.artist, {"e.artist"}},
        {&filter.album, {"e.album"}},
        {&filter.anything, {"e.title", "e.artist", "e.album", "e.source_path", "COALESCE(e.store_path, '')"}},
    };
    for (const auto& [text, columns] : texts)
        TextMatch::appendWordConditions(sql, values, TextMatch::wordsBetweenWhiteSpace(*text), columns);
    return sql;
}

}

// History lines and run ends that found no room (a full disk) wait here and go in with the next
// call on the history, in the order they were made, so a run's failures are not lost to the disk
// that caused them. Waiting ones are written only outside a caller's transaction, whose undoing
// would take them along.
void LibraryStore::writeWaitingHistory()
{
    if (waitingHistory_.empty() || db.inTransaction())
        return;
    // One transaction covers the whole queue: if an entry fails, none is stored, the exception
    // leaves before the clear below, and the full queue waits for another try. Clearing any
    // earlier would lose lines.
    db.transaction([&] {
        for (const WaitingHistory& waiting : waitingHistory_) {
            // A run pruned meanwhile takes its lines with it.
            bool runKept = false;
            db.stepAll("SELECT 1 FROM import_runs WHERE id=?", {waiting.run}, [&](const auto&) { runKept = true; });
            if (!runKept)
                continue;
            writeHistoryEntry(waiting);
        }
    });
    waitingHistory_.clear();
}

// For callers whose own work must go on when old lines still can't be written; the failure is only
// logged and the queue stays.
void LibraryStore::writeWaitingHistoryQuietly()
{
    try {
        writeWaitingHistory();
    } catch (const std::exception&) {
        logFailure(lcStore(), "Couldn't write the import history lines that are waiting for room");
    }
}

void LibraryStore::writeHistory(WaitingHistory entry)
{
    // Outside a transaction the entry joins the back of the queue and the whole queue is written,
    // which keeps older waiting lines ahead of it. If that fails the entry is already kept, and
    // the caller gets the exception.
    if (!db.inTransaction()) {
        keepWaiting(std::move(entry));
        writeWaitingHistory();
        return;
    }
    // Inside a caller's transaction the entry is written directly as part of it. On failure it is
    // kept before the exception goes on, since the caller's rollback can't bring it back.
    try {
        writeHistoryEntry(entry);
    } catch (...) {
        keepWaiting(std::move(entry));
        throw;
    }
}

// A line is kept once however often it is logged again (a batch that failed logs its lines
// anew); a run's later end replaces its earlier one.
void LibraryStore::keepWaiting(WaitingHistory entry)
{
    // An entry without an event is a run's end. A replaced end moves to the back, behind lines
    // logged since. For events the time is not compared, so a repeated line keeps the time of its
    // first logging.
    if (!entry.event)
        std::erase_if(waitingHistory_, [&](const WaitingHistory& w) { return w.run == entry.run && !w.event; });
    else if (std::any_of(waitingHistory_.begin(), waitingHistory_.end(),
                         [&](const WaitingHistory& w) { return w.run == entry.run && w.event == entry.event; }))
        return;
    waitingHistory_.push_back(std::move(entry));
}

void LibraryStore::writeHistoryEntry(const WaitingHistory& entry)
{
    if (entry.event)
        insertImportEvent(*entry.event, entry.run, entry.at);
    else
        db.run("UPDATE import_runs SET finished=?, summary=?, failed=? WHERE id=?",
               {entry.at, withoutHistoryPointer(entry.summary), entry.failed, entry.run});
}

void LibraryStore::insertImportEvent(const ImportEventRecord& event, int64_t run, double at)
{
    db.run("INSERT INTO import_events (run_id, outcome, source_path, store_path, track_id, title, artist, album, "
           "detail, at)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           {run, importOutcomeWord(event.outcome), event.sourcePath, SQLiteDatabase::Value::optional(event.storePath),
            SQLiteDatabase::Value::optional(event.trackID), event.title, event.artist, event.album, event.detail, at});
}

int64_t LibraryStore::beginImportRun(const std::string& title)
{
    auto guard = lock();
    writeWaitingHistoryQuietly();
    int64_t run = db.run("INSERT INTO import_runs (title, started) VALUES (?, ?)", {title, nowSeconds()});
    // The new run is inserted first and so counts among those kept: with runs 1 to 200 stored,
    // adding 201 removes run 1. Waiting entries of a removed run are then dropped by
    // writeWaitingHistory.
    db.run("DELETE FROM import_runs WHERE id NOT IN\n(SELECT id FROM import_runs ORDER BY id DESC LIMIT ?)",
           {keptRuns});
    return run;
}

void LibraryStore::finishImportRun(int64_t run, const std::string& summary, bool failed)
{
    auto guard = lock();
    // The time is taken now and travels with the entry, so an end written later still shows when
    // the run really finished.
    writeHistory({run, std::nullopt, summary, failed, nowSeconds()});
}

void LibraryStore::logImport(const ImportEventRecord& event, int64_t run)
{
    auto guard = lock();
    writeHistory({run, event, {}, false, nowSeconds()});
}

std::vector<ImportRun> LibraryStore::importRuns(std::optional<Date> since)
{
    auto guard = lock();
    writeWaitingHistoryQuietly();
    // A run with no finish time counts as ending at 1e18, so it passes any `since`. With since at
    // 1000, a run that lasted from 500 to 1200 is listed and one that ended at 900 is not. The
    // words 'failed' and 'skipped' must match what importOutcomeWord stores.
    return db.query(
        "SELECT r.id, r.title, r.started, r.finished, r.summary, r.failed,\n"
        "(SELECT COUNT(*) FROM import_events e WHERE e.run_id = r.id AND e.outcome IN ('failed', 'skipped'))\n"
        "FROM import_runs r WHERE COALESCE(r.finished, 1e18) >= ? ORDER BY r.id DESC",
        {since ? secondsSince1970(*since) : 0.0}, [](const SQLiteDatabase::Row& row) {
            ImportRun run;
            run.id = row.int64(0);
            run.title = row.text(1);
            run.started = dateFromSeconds(row.real(2));
            if (auto finished = row.optionalReal(3))
                run.finished = dateFromSeconds(*finished);
            run.summary = row.text(4);
            run.failed = row.int64(5) != 0;
            run.problems = int(row.int64(6));
            return run;
        });
}

std::vector<ImportEvent> LibraryStore::importEvents(const ImportEventFilter& filter)
{
    auto guard = lock();
    writeWaitingHistoryQuietly();
    SQLiteDatabase::Values values;
    std::string clause = filterClause(filter, values);
    const auto& all = allImportOutcomes();
    // With every outcome chosen no condition is added, so rows whose outcome word isn't recognized
    // are listed too, and read as failed below. Two chosen outcomes give "IN (?,?)"; none chosen
    // adds "AND 0", which matches no row.
    if (!std::all_of(all.begin(), all.end(), [&](auto o) { return filter.outcomes.count(o) > 0; })) {
        std::string marks;
        for (auto outcome : all) {
            if (!filter.outcomes.count(outcome))
                continue;
            marks += marks.empty() ? "?" : ",?";
            values.emplace_back(importOutcomeWord(outcome));
        }
        clause += " AND e.outcome IN (" + marks + ")";
        if (marks.empty())
            clause += " AND 0";
    }
    // The path comes from the live track if there is one, then from the deleted track, then from
    // the event itself, so it follows a file moved since the import. The path counts as deleted
    // only when deleted_tracks alone knows the track. A single run reads oldest first and a mixed
    // list newest first; the limit therefore cuts off a run's last events but a mixed list's
    // oldest.
    std::string sql = "SELECT e.id, e.run_id, e.outcome, e.source_path,\n"
                      "COALESCE(t.store_path, d.store_path, e.store_path), d.id IS NOT NULL AND t.id IS NULL,\n"
                      "e.track_id, e.title, e.artist, e.album, e.detail, e.at\n"
                      "FROM import_events e\n"
                      "LEFT JOIN tracks t ON t.id = e.track_id\n"
                      "LEFT JOIN deleted_tracks d ON d.id = e.track_id\n"
                      "WHERE "
                      + clause + "\nORDER BY e.id " + (filter.run ? "" : "DESC") + "\nLIMIT " + decimalText(int64_t(listedEvents));
    return db.query(sql, values, [](const SQLiteDatabase::Row& row) {
        ImportEvent event;
        event.id = row.int64(0);
        event.runID = row.int64(1);
        event.outcome = importOutcomeFromWord(row.text(2)).value_or(ImportEvent::Outcome::failed);
        event.sourcePath = row.text(3);
        event.storePath = row.optionalText(4);
        if (event.storePath && event.storePath->empty())
            event.storePath.reset();
        event.storePathIsDeleted = row.int64(5) != 0;
        event.trackID = row.optionalInt(6);
        event.title = row.text(7);
        event.artist = row.text(8);
        event.album = row.text(9);
        event.detail = row.text(10);
        event.at = dateFromSeconds(row.real(11));
        return event;
    });
}

// filter.outcomes is ignored, so each outcome's count can be shown whichever ones are selected.
// Outcomes without events are absent from the map, unrecognized words are left out, and the
// listing's limit doesn't apply.
std::map<ImportEvent::Outcome, int> LibraryStore::importEventCounts(const ImportEventFilter& filter)
{
    auto guard = lock();
    writeWaitingHistoryQuietly();
    SQLiteDatabase::Values values;
    std::string sql = "SELECT e.outcome, COUNT(*) FROM import_events e WHERE " + filterClause(filter, values) + " GROUP BY e.outcome";
    std::map<ImportEvent::Outcome, int> counts;
    db.stepAll(sql, values, [&](const SQLiteDatabase::Row& row) {
        if (auto outcome = importOutcomeFromWord(row.text(0)))
            counts[*outcome] += int(row.int64(1));
    });
    return counts;
}

}
