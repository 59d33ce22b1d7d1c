/*
 * Exercises the import history of a LibraryStore. A test begins a run, logs lines under the ID it
 * got back, may finish the run, and then compares the runs, events or counts it reads with what
 * was logged. Filters start by letting every outcome through and are narrowed from there. For an
 * unknown outcome or a full disk the tests go to the database connection itself.
 */
#include "store/LibraryFixture.h"

using namespace folvia;
using Outcome = ImportEvent::Outcome;
using Filter = LibraryStore::ImportEventFilter;

namespace {

struct ImportHistoryTest : test::LibraryFixture {
    void log(int64_t run, Outcome outcome, const std::string& title, const std::string& artist = "",
             const std::string& album = "", const std::string& source = "/src/file.mp3",
             std::optional<std::string> storePath = std::nullopt, std::optional<int64_t> trackID = std::nullopt)
    {
        LibraryStore::ImportEventRecord record;
        record.outcome = outcome;
        record.sourcePath = source;
        record.storePath = std::move(storePath);
        record.trackID = trackID;
        record.title = title;
        record.artist = artist;
        record.album = album;
        store->logImport(record, run);
    }
    std::vector<std::string> titles(const Filter& filter)
    {
        std::vector<std::string> titles;
        for (const auto& e : store->importEvents(filter))
            titles.push_back(e.title);
        return titles;
    }
    // An empty set of outcomes lists nothing, so a filter has to name every outcome before another
    // field can be tested by itself.
    static Filter all()
    {
        Filter filter;
        const auto& outcomes = allImportOutcomes();
        filter.outcomes.insert(outcomes.begin(), outcomes.end());
        return filter;
    }
};

}

TEST_F(ImportHistoryTest, KeepsTheNewest200Runs)
{
    int64_t first = store->beginImportRun("first");
    log(first, Outcome::added, "old song");
    int64_t last = 0;
    // With the first run this makes 201, one more than the store keeps, so exactly the oldest has
    // to go.
    for (int i = 0; i < 200; ++i)
        last = store->beginImportRun("run " + std::to_string(i));
    EXPECT_EQ(last, first + 200);
    auto runs = store->importRuns(std::nullopt);
    ASSERT_EQ(runs.size(), 200u);
    EXPECT_EQ(runs.front().id, last);
    EXPECT_EQ(runs.back().id, first + 1);
    // The only line logged belonged to the dropped run and must go with it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_events"), 0);
    // Dropping a run does not disturb the numbering: the next ID follows the highest one.
    EXPECT_EQ(store->beginImportRun("next"), last + 1);
}

TEST_F(ImportHistoryTest, FinishingStoresTheSummaryWithoutItsPointer)
{
    // Only the exact ending with the em dash is cut off, together with the space before it. The
    // same words after a plain hyphen stay in the summary.
    struct Case {
        std::string summary, stored;
    } cases[] = {
        {"Added 3 songs \xE2\x80\x94 see Import History", "Added 3 songs"},
        {"Added 3 songs", "Added 3 songs"},
        {"Added 3 songs - see Import History", "Added 3 songs - see Import History"},
    };
    for (const auto& c : cases) {
        int64_t run = store->beginImportRun("t");
        store->finishImportRun(run, c.summary, true);
        auto runs = store->importRuns(std::nullopt);
        EXPECT_EQ(runs.front().summary, c.stored);
        EXPECT_TRUE(runs.front().failed);
        EXPECT_TRUE(runs.front().finished.has_value());
    }
}

TEST_F(ImportHistoryTest, ARunningRunPassesEveryDateFilter)
{
    int64_t done = store->beginImportRun("done");
    store->finishImportRun(done, "ok", false);
    int64_t running = store->beginImportRun("running");
    log(running, Outcome::failed, "a");
    log(running, Outcome::skipped, "b");
    log(running, Outcome::added, "c");

    // The cutoff is an hour ahead, so the finished run falls before it. The running one has no end
    // to compare and stays in the list.
    auto future = store->importRuns(dateFromSeconds(nowSeconds() + 3600));
    ASSERT_EQ(future.size(), 1u);
    EXPECT_EQ(future[0].id, running);
    EXPECT_FALSE(future[0].finished.has_value());
    // The failed and the skipped line count as problems, the added one does not: 2 of 3.
    EXPECT_EQ(future[0].problems, 2);
    EXPECT_EQ(store->importRuns(dateFromSeconds(0)).size(), 2u);
}

TEST_F(ImportHistoryTest, EventsShowWhereTheirSongIsNow)
{
    // One song is in the library under another path than the logged one, one lies among the
    // deleted, and one is gone for good, so only the path in its log line is left.
    int64_t refiled = addSong({.title = "Refiled", .storePath = "Now/Here.mp3"});
    int64_t deleted = addSong({.title = "Deleted"});
    store->moveToDeleted(deleted, ".Deleted/Gone.mp3");
    int64_t purged = addSong({.title = "Purged"});
    store->moveToDeleted(purged, ".Deleted/Purged.mp3");
    store->purgeDeleted(purged);

    int64_t run = store->beginImportRun("r");
    log(run, Outcome::added, "Refiled", "", "", "/a", "Old/Place.mp3", refiled);
    log(run, Outcome::added, "Deleted", "", "", "/b", "Was/Here.mp3", deleted);
    log(run, Outcome::added, "Purged", "", "", "/c", "Logged/Path.mp3", purged);
    log(run, Outcome::failed, "Nothing", "", "", "/d", "");
    db()->run("INSERT INTO import_events (run_id, outcome, source_path, at) VALUES (?, 'mystery', '/e', 0)", {run});

    Filter filter = all();
    filter.run = run;
    auto events = store->importEvents(filter);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].storePath, "Now/Here.mp3");
    EXPECT_FALSE(events[0].storePathIsDeleted);
    EXPECT_EQ(events[0].trackID, refiled);
    EXPECT_EQ(events[1].storePath, ".Deleted/Gone.mp3");
    EXPECT_TRUE(events[1].storePathIsDeleted);
    EXPECT_EQ(events[2].storePath, "Logged/Path.mp3");
    EXPECT_FALSE(events[2].storePathIsDeleted);
    EXPECT_FALSE(events[3].storePath.has_value());
    EXPECT_FALSE(events[3].trackID.has_value());
    // The unknown word reads as failed in the list, yet the counts below leave it out: five
    // events, but 3 added and 1 failed.
    EXPECT_EQ(events[4].outcome, Outcome::failed);

    auto counts = store->importEventCounts(filter);
    EXPECT_EQ(counts, (std::map<Outcome, int>{{Outcome::added, 3}, {Outcome::failed, 1}}));
}

TEST_F(ImportHistoryTest, FiltersByRunOutcomeWordsAndDate)
{
    int64_t r1 = store->beginImportRun("one");
    log(r1, Outcome::added, "Love Song", "The Band", "First", "/music/love.mp3");
    log(r1, Outcome::alreadyHad, "Song of Love", "\xC3\x89mile", "Second", "/music/other.mp3");
    log(r1, Outcome::protectedFile, "Lovely", "Someone", "Third", "/music/drm.m4p");
    int64_t r2 = store->beginImportRun("two");
    log(r2, Outcome::skipped, "Readme", "", "", "/music/readme.txt");

    auto with = [&](auto change) {
        Filter filter = all();
        change(filter);
        return filter;
    };
    // Across runs the latest line comes first; within one run the order is that of logging. Each
    // word searched for must be found, in any order: love and song find Love Song and Song of
    // Love, but not Lovely. With anything, the words may sit in different fields: third is in the
    // album and drm in the source path. Case is ignored beyond ASCII too, as with É and é.
    struct Case {
        const char* what;
        Filter filter;
        std::vector<std::string> titles;
    } cases[] = {
        {"all runs, newest first", all(), {"Readme", "Lovely", "Song of Love", "Love Song"}},
        {"one run, in logged order", with([&](Filter& f) { f.run = r1; }), {"Love Song", "Song of Love", "Lovely"}},
        {"title words in any order and case", with([](Filter& f) { f.title = "love  SONG"; }), {"Song of Love", "Love Song"}},
        {"words split at any white space", with([](Filter& f) { f.title = "love\tsong"; }), {"Song of Love", "Love Song"}},
        {"artist in lower case", with([](Filter& f) { f.artist = "\xC3\xA9mile"; }), {"Song of Love"}},
        {"artist in upper case", with([](Filter& f) { f.artist = "\xC3\x89MILE"; }), {"Song of Love"}},
        {"anything searches the source path", with([](Filter& f) { f.anything = "readme.txt"; }), {"Readme"}},
        {"anything with two fields", with([](Filter& f) { f.anything = "third drm"; }), {"Lovely"}},
        {"album", with([](Filter& f) { f.album = "sec"; }), {"Song of Love"}},
        {"chosen outcomes",
         with([](Filter& f) { f.outcomes = {Outcome::added, Outcome::protectedFile}; }),
         {"Lovely", "Love Song"}},
        {"no outcome lists nothing", with([](Filter& f) { f.outcomes.clear(); }), {}},
        {"since a future date", with([](Filter& f) { f.since = dateFromSeconds(nowSeconds() + 60); }), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(c.filter), c.titles) << c.what;

    Filter none = all();
    none.outcomes.clear();
    // Counts pass over the filter's choice of outcomes: with none chosen, all four outcomes logged
    // are still counted.
    auto counts = store->importEventCounts(none);
    EXPECT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts[Outcome::protectedFile], 1);
}

namespace {

// A library whose disk has no room left: SQLite may use no more pages than it has, so a write
// that needs a new page fails as it does on a full disk.
void leaveNoRoom(test::LibraryFixture& f)
{
    // One handle for both statements keeps the store's lock from reading the size to setting the
    // limit, so no other store call can add a page in between.
    auto held = f.db();
    const int64_t pages = held->query("PRAGMA page_count", {}, [](const auto& row) { return row.int64(0); }).at(0);
    // SQLite keeps this limit per connection, so it has to be set on the store's own.
    held->execute("PRAGMA max_page_count = " + std::to_string(pages));
}

}

TEST_F(ImportHistoryTest, LinesAndRunEndsThatFindNoRoomWaitAndGoInOnceThereIsRoom)
{
    int moment = 0;
    // Each reading of the clock is one second later than the last: 1001 for the start of the run,
    // 1002 for "before", 1003 to 1005 for the three lines and 1006 for the end. A failed write
    // must still take its one reading.
    store->setClock([&] { return dateFromSeconds(1000 + ++moment); });
    const int64_t run = store->beginImportRun("Full");
    log(run, Outcome::added, "before");
    leaveNoRoom(*this);

    const std::string detail(5000, 'd');  // longer than a page: it needs a page of its own
    for (const std::string title : {"one", "two", "three"}) {
        LibraryStore::ImportEventRecord record;
        record.outcome = Outcome::failed;
        record.sourcePath = "/src/" + title;
        record.title = title;
        record.detail = detail;
        // The call reports the failure, but the line is not lost: the store holds on to it until
        // it can be written.
        EXPECT_THROW(store->logImport(record, run), SQLiteError);
    }
    // The summary is long as well, so that ending the run needs a new page too.
    const std::string summary = "3 failed" + std::string(5000, '.');
    EXPECT_THROW(store->finishImportRun(run, summary + " \xE2\x80\x94 see Import History", false), SQLiteError);
    // Still no room: reading the history shows what is there.
    EXPECT_EQ(titles(all()), (std::vector<std::string>{"before"}));

    db()->execute("PRAGMA max_page_count = 1000000");
    // Nothing asks for the waiting lines to be written; reading the runs is enough once there is
    // room.
    const auto runs = store->importRuns(std::nullopt);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.front().summary, summary);
    EXPECT_EQ(runs.front().problems, 3);
    ASSERT_TRUE(runs.front().finished);
    Filter ofRun = all();
    ofRun.run = run;
    const auto events = store->importEvents(ofRun);
    std::vector<std::string> inOrder;
    std::vector<double> times;
    for (const auto& event : events) {
        inOrder.push_back(event.title);
        times.push_back(secondsSince1970(event.at));
    }
    EXPECT_EQ(inOrder, (std::vector<std::string>{"before", "one", "two", "three"}));
    // Each line keeps the moment it was logged, and the run the moment it ended.
    EXPECT_EQ(times, (std::vector<double>{1002, 1003, 1004, 1005}));
    EXPECT_EQ(secondsSince1970(*runs.front().finished), 1006);
    // Written once: a later call adds nothing again.
    store->beginImportRun("Next");
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_events"), 4);
}
