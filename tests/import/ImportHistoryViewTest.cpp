/*
 * Checks the import history from its text helpers and table model up to the whole page. The page
 * tests log events straight into a temporary library's store, then change filters through the
 * section memory, the browse controller or the page itself. Loads finish later, so a test waits
 * for the page's signals before it reads reloaded events. The chosen time range lives in
 * QSettings, which is why the settings are moved to a temporary folder before the app model is
 * built.
 */
#include "app/browse/BrowseController.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/SectionMemory.h"
#include "app/import/ImportController.h"
#include "app/AppTestSupport.h"
#include "import/ui/EventDetail.h"
#include "import/ui/ImportEventsModel.h"
#include "import/ui/ImportHistoryText.h"
#include "import/ui/ImportHistoryView.h"
#include "store/LibraryStore.h"
#include "support/Fixtures.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QFontDatabase>
#include <QHeaderView>
#include <QListWidget>
#include <QSettings>
#include <QTableView>

#include <gtest/gtest.h>

namespace folvia::test {
namespace {

// The page's controllers, picked from the whole app the tests run.
ImportHistoryUses usesOf(LibraryModel& model)
{
    // The page works on the model's own controllers, so a test can change the memory or the search
    // and see the page follow. The model has to outlive the page.
    return {model.libraryController(), model.browseController(), model.importController(), model.noticeBoard(),
            *model.memory()};
}

using Outcome = ImportEvent::Outcome;
using Record = LibraryStore::ImportEventRecord;
using history::When;

// Settings in a folder of the test's own, so parallel test processes never share them.
struct PrivateSettings {
    TempDir dir;
    PrivateSettings()
    {
        // setPath() holds for the whole process but doesn't touch QSettings objects that already
        // exist, so make a PrivateSettings before anything that opens settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.path().string()));
    }
};

ImportEvent event(int64_t id, Outcome outcome, std::string title, std::string artist, std::string album)
{
    ImportEvent e;
    e.id = id;
    e.outcome = outcome;
    e.title = std::move(title);
    e.artist = std::move(artist);
    e.album = std::move(album);
    // Later ids get later times, one second apart, so sorting by time has one right answer: event
    // 3 is at 1700000003, after event 2.
    e.at = dateFromSeconds(1700000000 + id);
    return e;
}

TEST(ImportHistoryText, TimeRangesReadBackFromTheirRawValues)
{
    // Only the exact lower-case words count. "Week", the unknown "month" and an empty text all
    // read as When::all, so a bad stored value never hides events.
    struct Case {
        QString stored;
        When expected;
    } cases[] = {{"hour", When::hour}, {"today", When::today}, {"week", When::week}, {"all", When::all}, {"", When::all}, {"Week", When::all}, {"month", When::all}};
    for (const auto& c : cases)
        EXPECT_EQ(history::whenFromRawValue(c.stored), c.expected) << c.stored.toStdString();
    // A fixed time makes the bounds exact: at 14:30 the last hour starts at 13:30 and today starts
    // at 0:00 of the same day. A week is 604800 seconds, seven times 24 hours, not a calendar
    // week.
    const QDateTime now(QDate(2026, 3, 5), QTime(14, 30));
    // No bound at all, rather than a very early date.
    EXPECT_FALSE(history::since(When::all, now));
    EXPECT_NEAR(secondsSince1970(*history::since(When::hour, now)), now.toSecsSinceEpoch() - 3600, 0.001);
    EXPECT_NEAR(secondsSince1970(*history::since(When::week, now)), now.toSecsSinceEpoch() - 604800, 0.001);
    EXPECT_NEAR(secondsSince1970(*history::since(When::today, now)),
                QDateTime(QDate(2026, 3, 5), QTime(0, 0)).toSecsSinceEpoch(), 0.001);
}

TEST(ImportHistoryText, TheKeyListsSortedOutcomeWordsAndTheRange)
{
    LibraryStore::ImportEventFilter filter;
    filter.run = 7;
    filter.outcomes = {Outcome::skipped, Outcome::added, Outcome::protectedFile};
    filter.title = " a ";
    filter.anything = "x";
    filter.since = history::since(When::week);
    // The outcomes are sorted by their words, whatever order they were given in, and the spaces
    // around the title are kept. The range goes in as its word, not as the moment in filter.since,
    // so the key doesn't change as time passes.
    EXPECT_EQ(history::hashKey(filter, When::week), QString("7|[\"added\", \"protected\", \"skipped\"]| a |||x|week"));
    filter.since = history::since(When::week);
    EXPECT_EQ(history::hashKey(filter, When::week), history::hashKey(filter, When::week));
    EXPECT_NE(history::hashKey(filter, When::week), history::hashKey(filter, When::hour));
    // A filter without a run is written as 0 and one without outcomes as an empty list, so both
    // keep their places in the key.
    filter.run.reset();
    filter.outcomes.clear();
    EXPECT_TRUE(history::hashKey(filter, When::all).startsWith("0|[]|"));
}

TEST(ImportHistoryText, LinesLine)
{
    // The thousands separator depends on the locale; without this, "24,999" could be written
    // another way.
    useEnglishNumbers();
    EXPECT_EQ(history::linesLine(0, ""), "0 lines");
    EXPECT_EQ(history::linesLine(1, ""), "1 line");
    EXPECT_EQ(history::linesLine(2, ""), "2 lines");
    EXPECT_EQ(history::linesLine(24999, ""), "24,999 lines");
    // The note starts at the limit itself: 24,999 lines are given plainly, while 25,000 may mean
    // that more were cut off.
    EXPECT_EQ(history::linesLine(25000, ""), "25,000 lines — the first 25,000; narrow the filters to see the rest");
    EXPECT_EQ(history::linesLine(3, "abc"), "3 lines matching “abc”");
}

TEST(ImportHistoryText, ReportBlocks)
{
    // The album is left empty on purpose: the separators around it stay, which is where the two
    // spaces before the bracket below come from.
    auto added = event(1, Outcome::added, "Song", "Artist", "");
    added.sourcePath = "/home/u/in/song.mp3";
    added.storePath = "Artist/Unknown/song.mp3";
    added.storePathIsDeleted = true;
    auto skipped = event(2, Outcome::skipped, "", "", "");
    skipped.sourcePath = "/home/u/in/notes.txt";
    skipped.detail = "Not an audio file";

    const QString text = history::report({added, skipped}, "/music");
    // A blank line parts the events, so this gives one block for each.
    const QStringList blocks = text.split("\n\n");
    ASSERT_EQ(blocks.size(), 2);
    const QStringList first = blocks[0].split('\n');
    ASSERT_EQ(first.size(), 3);
    // Only the start and the end are compared, as the time in the brackets depends on the time
    // zone.
    EXPECT_TRUE(first[0].startsWith("Added: Song — Artist ·  (")) << first[0].toStdString();
    EXPECT_TRUE(first[0].endsWith(")"));
    EXPECT_EQ(first[1], "  From: /home/u/in/song.mp3");
    // The stored path is relative and is joined to the music folder given to report(). The deleted
    // mark isn't added here, only by storePathText() below.
    EXPECT_EQ(first[2], "  To: /music/Artist/Unknown/song.mp3");
    const QStringList second = blocks[1].split('\n');
    // Without a copy there is no "To" line, so the detail comes third; the first event has no
    // detail and also ends at three lines.
    ASSERT_EQ(second.size(), 3);
    EXPECT_TRUE(second[0].startsWith("Not imported:  —  ·  ("));
    EXPECT_EQ(second[2], "  Not an audio file");
    EXPECT_EQ(history::report({}, "/music"), "");

    EXPECT_EQ(history::storePathText(added), "Artist/Unknown/song.mp3 (in Deleted Songs)");
    EXPECT_EQ(history::storePathText(skipped), "");
    // The range is named in lower case, and When::all adds nothing.
    EXPECT_EQ(history::reportHeader(std::nullopt, When::today), "Import History — all imports, today\n");
    EXPECT_EQ(history::reportHeader(std::nullopt, When::all), "Import History — all imports\n");
}

TEST(ImportEventsModelTest, SortsLoadedEventsStablyByColumn)
{
    // The titles mix upper and lower case so that the two ways of comparing differ: ignoring case
    // would give 3, 1, 2, while the plain order is 2, 3, 1.
    ImportEventsModel model;
    model.setEvents({event(1, Outcome::failed, "b", "Z", ""), event(2, Outcome::added, "B", "y", ""),
                     event(3, Outcome::added, "a", "x", "")});
    // Reads the ids from the model on each call, since sort() reorders its events in place.
    auto ids = [&] {
        std::vector<int64_t> list;
        for (const auto& e : model.events())
            list.push_back(e.id);
        return list;
    };
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 3}));
    model.sort(ImportEventsModel::song, Qt::AscendingOrder);
    EXPECT_EQ(ids(), (std::vector<int64_t>{2, 3, 1}));  // plain comparison: upper case first
    model.sort(ImportEventsModel::status, Qt::AscendingOrder);
    EXPECT_EQ(ids(), (std::vector<int64_t>{2, 3, 1}));  // "Added" twice keeps its order
    model.sort(ImportEventsModel::when, Qt::DescendingOrder);
    EXPECT_EQ(ids(), (std::vector<int64_t>{3, 2, 1}));
    // A reload keeps the chosen order.
    model.setEvents({event(4, Outcome::added, "", "", ""), event(5, Outcome::added, "", "", "")});
    EXPECT_EQ(ids(), (std::vector<int64_t>{5, 4}));
    EXPECT_EQ(model.data(model.index(0, ImportEventsModel::status), Qt::DisplayRole).toString(), "Added");
    EXPECT_EQ(model.headerData(7, Qt::Horizontal, Qt::DisplayRole).toString(), "To");
}

// A model over a temporary library holding two runs: an older finished one with three
// events and a newer one still open.
class ImportHistoryViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No stored range reads as When::all, so a page opens with every event unless a test
        // stores a range itself.
        QSettings().remove(ImportHistoryView::whenKey);
        store = fixture.model->libraryController().store();
        // A fatal failure in SetUp() skips the test body, so no test runs with a null store.
        ASSERT_TRUE(store);
        first = store->beginImportRun("Dropped 3 items");
        // Only the store learns of these paths; no file is made here. The menu test writes the
        // files it needs, and this is the one event with a copy in the music folder.
        store->logImport(Record{Outcome::added, (fixture.dir / "in/a.mp3").string(), "A/Album/a.mp3", std::nullopt,
                                "Alpha", "A", "Album", ""},
                         first);
        store->logImport(Record{Outcome::skipped, (fixture.dir / "in/notes.txt").string(), std::nullopt, std::nullopt,
                                "notes", "", "", "Not an audio file"},
                         first);
        store->logImport(Record{Outcome::failed, (fixture.dir / "in/b.mp3").string(), std::nullopt, std::nullopt,
                                "Beta", "B", "Other", "Could not read"},
                         first);
        store->finishImportRun(first, "1 song added · 1 failed", false);
        // Left open and without events, for the tests of an unfinished run and of a run that read
        // no files. It began last, so it comes first in runs().
        second = store->beginImportRun("Added a folder");
    }

    std::unique_ptr<ImportHistoryView> openPage()
    {
        auto page = std::make_unique<ImportHistoryView>(usesOf(*fixture.model));
        bool runs = false;
        bool events = false;
        // The connections end with this object when the function returns. Without it, a later load
        // would call lambdas that write to variables that are gone.
        QObject context;
        QObject::connect(page.get(), &ImportHistoryView::runsLoaded, &context, [&] { runs = true; });
        QObject::connect(page.get(), &ImportHistoryView::eventsLoaded, &context, [&] { events = true; });
        // Waits for both signals, whichever comes first, so a test never starts with only half of
        // the page loaded.
        EXPECT_TRUE(waitUntil([&] { return runs && events; }));
        return page;
    }

    // Waits for the next events load of the page.
    bool reloaded(ImportHistoryView& page)
    {
        bool done = false;
        // Only loads that finish after this point count, so call this right after the change,
        // before anything else lets events run.
        auto connection = QObject::connect(&page, &ImportHistoryView::eventsLoaded, [&] { done = true; });
        const bool ok = waitUntil([&] { return done; });
        // Needed because the lambda holds a reference to the local flag, while the page goes on
        // loading after this returns.
        QObject::disconnect(connection);
        return ok;
    }

    // Has to stay above the fixture: members are built in order, so the settings folder is set
    // before the app model can read any settings.
    PrivateSettings settings;
    ModelFixture fixture;
    std::shared_ptr<LibraryStore> store;
    int64_t first = 0;
    int64_t second = 0;
};

TEST_F(ImportHistoryViewTest, LoadsRunsEventsAndCounts)
{
    auto page = openPage();
    ASSERT_EQ(page->runs().size(), 2u);
    EXPECT_EQ(page->runs()[0].id, second);
    EXPECT_EQ(page->events().size(), 3u);
    EXPECT_EQ(page->counts().at(Outcome::added), 1);
    EXPECT_EQ(page->linesLine(), "3 lines");
    EXPECT_EQ(page->headerTitle(), "All Imports");
    EXPECT_EQ(page->emptyState().first, "");
    // The open run is not the import in progress: nothing is importing.
    EXPECT_EQ(page->runStatus(0), "Didn't finish: Folvia quit during it.");
    EXPECT_EQ(page->runStatus(1), "1 song added · 1 failed");
    // A pending plan counts as an import in progress, which turns the open run's text from
    // unfinished to importing without a reload. The finished run isn't affected.
    fixture.model->importController().setPendingPlan(ImportController::PendingPlan{"Dropped", {}});
    EXPECT_EQ(page->runStatus(0), "Importing…");
    EXPECT_FALSE(page->isRunning(1));
}

TEST_F(ImportHistoryViewTest, TheAllImportsRowAndTheWhenColumnShowWhole)
{
    auto page = openPage();
    // Row heights and column widths are measured below, so the page needs a real size and has to
    // be shown to be laid out.
    page->resize(1200, 700);
    page->show();
    auto* runs = page->findChild<QListWidget*>(QStringLiteral("runs"));
    ASSERT_TRUE(runs);
    QListWidgetItem* all = runs->item(0);
    ASSERT_EQ(all->text(), "All Imports");
    // The row holds its line of text with room to spare, not a sliver of it.
    EXPECT_GE(runs->visualItemRect(all).height(), runs->fontMetrics().height() + 4);

    auto* table = page->findChild<QTableView*>(QStringLiteral("events"));
    ASSERT_TRUE(table);
    // The times are measured in the system's fixed-width font; the 8 pixels added below leave room
    // for the cell's margins.
    const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int column = ImportEventsModel::when;
    // An empty table would pass the loop below without checking anything.
    ASSERT_GT(table->model()->rowCount(), 0);
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const QString when = table->model()->index(row, column).data().toString();
        EXPECT_GE(table->columnWidth(column), fixed.horizontalAdvance(when) + 8) << when.toStdString();
    }
    // The widest time of the year fits too, whatever the day.
    const QString widest = history::monthDayTime(dateFromSeconds(
        double(QDateTime(QDate(2000, 9, 28), QTime(12, 58, 58)).toSecsSinceEpoch())));
    EXPECT_GE(table->columnWidth(column), fixed.horizontalAdvance(widest) + 8) << widest.toStdString();
}

TEST_F(ImportHistoryViewTest, TheStatusColumnShowsEveryOutcomeWhole)
{
    // Logged before the page opens, so its first load already holds a line for each outcome.
    for (Outcome outcome : allImportOutcomes())
        store->logImport(Record{outcome, (fixture.dir / "in/x.mp3").string(), std::nullopt, std::nullopt, "X", "", "", ""},
                         second);
    auto page = openPage();
    page->resize(1200, 700);
    page->show();
    auto* table = page->findChild<QTableView*>(QStringLiteral("events"));
    ASSERT_TRUE(table);
    ASSERT_GE(table->model()->rowCount(), int(allImportOutcomes().size()));
    // What the delegate needs to draw each row's label and dot without cutting it.
    const QAbstractItemView* view = table;
    // Goes through the base class because QTableView makes sizeHintForColumn() protected. The call
    // is virtual, so it still gives the table's own answer.
    EXPECT_GE(table->columnWidth(ImportEventsModel::status), view->sizeHintForColumn(ImportEventsModel::status));
    // The header's label needs its width too, which can be more than the widest row asks for.
    EXPECT_GE(table->columnWidth(ImportEventsModel::status),
              table->horizontalHeader()->sectionSizeHint(ImportEventsModel::status));
}

TEST_F(ImportHistoryViewTest, OutcomesAndFieldsFilterTheTableButNotTheCounts)
{
    auto page = openPage();
    auto* memory = fixture.model->memory();
    auto* reset = page->findChild<QPushButton*>("reset");
    EXPECT_FALSE(reset->isEnabled());

    // An empty set means that no outcome is chosen, not that all are: the table empties, while the
    // counts still show the one failed file.
    memory->setHistoryOutcomes({});
    ASSERT_TRUE(reloaded(*page));
    EXPECT_TRUE(page->events().empty());
    EXPECT_EQ(page->counts().at(Outcome::failed), 1);
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_EQ(page->emptyState(), std::make_pair(QString("Nothing Here"), QString("No lines match these filters.")));

    page->reset();
    ASSERT_TRUE(reloaded(*page));
    EXPECT_EQ(page->events().size(), 3u);
    EXPECT_FALSE(reset->isEnabled());

    // Matches just the "Beta" line, whose artist is "B".
    memory->setHistoryArtist("B");
    ASSERT_TRUE(reloaded(*page));
    ASSERT_EQ(page->events().size(), 1u);
    EXPECT_EQ(page->events()[0].title, "Beta");
    EXPECT_TRUE(page->filtersAreSet());

    // The search text narrows the lines but is not a filter of the panel.
    page->reset();
    fixture.model->browseController().setSearch("Alpha");
    ASSERT_TRUE(reloaded(*page));
    EXPECT_EQ(page->events().size(), 1u);
    EXPECT_FALSE(page->filtersAreSet());
    EXPECT_EQ(page->linesLine(), "1 line matching “Alpha”");
    fixture.model->browseController().setSearch("nothing like it");
    ASSERT_TRUE(reloaded(*page));
    // The search text is named in the title, unlike the plain "Nothing Here" that the filters
    // give.
    EXPECT_TRUE(page->emptyState().first.contains("nothing like it"));
}

TEST_F(ImportHistoryViewTest, ChoosingARunAndLosingIt)
{
    auto page = openPage();
    auto* memory = fixture.model->memory();
    memory->setHistoryRun(second);
    ASSERT_TRUE(reloaded(*page));
    EXPECT_TRUE(page->events().empty());
    EXPECT_EQ(page->headerTitle(), "Added a folder");
    // No filter hides anything here, so the text speaks of the import itself instead of the
    // filters.
    EXPECT_EQ(page->emptyState().second, "This import read no files.");

    memory->setHistoryRun(first);
    ASSERT_TRUE(reloaded(*page));
    EXPECT_EQ(page->events().size(), 3u);
    EXPECT_EQ(page->events()[0].title, "Alpha");  // one run: in logged order
    // A header click sorts the loaded lines in place.
    page->findChild<QTableView*>("events")->horizontalHeader()->setSortIndicator(ImportEventsModel::song, Qt::DescendingOrder);
    EXPECT_EQ(page->events()[0].title, "notes");
    EXPECT_TRUE(page->reportText().startsWith("Dropped 3 items — "));
    // The chosen run's summary, as given to finishImportRun(), follows the header line.
    EXPECT_EQ(page->reportText().split('\n')[1], "1 song added · 1 failed");

    // A run that is no longer stored falls back to all imports when the runs reload.
    memory->setHistoryRun(123456);
    // Makes the page load its runs again. The wait is for the memory to return to 0, which stands
    // for all imports, and not for an events load.
    fixture.model->noticeBoard().bumpHistoryVersion();
    ASSERT_TRUE(waitUntil([&] { return memory->historyRun() == 0; }));
}

TEST_F(ImportHistoryViewTest, TheTimeRangeIsStoredAndNamedInTheHeader)
{
    // Has to be stored before the page is made, as the page takes its range from the settings when
    // it opens.
    QSettings().setValue(ImportHistoryView::whenKey, "week");
    {
        auto page = openPage();
        EXPECT_EQ(page->when(), When::week);
        EXPECT_TRUE(page->filtersAreSet());
        page->setWhen(When::hour);
        // The header follows at once, before the events are loaded again.
        EXPECT_EQ(page->headerTitle(), "All Imports · Last Hour");
        ASSERT_TRUE(reloaded(*page));
        // SetUp() logged the events moments ago, so the last hour still holds all three.
        EXPECT_EQ(page->events().size(), 3u);
    }
    EXPECT_EQ(QSettings().value(ImportHistoryView::whenKey).toString(), "hour");
    QSettings().setValue(ImportHistoryView::whenKey, "fortnight");
    // An unknown stored word opens the page with all events instead of failing.
    EXPECT_EQ(openPage()->when(), When::all);
}

TEST_F(ImportHistoryViewTest, SelectionIsPrunedAfterAReloadAndShownInTheDetail)
{
    auto page = openPage();
    std::set<int64_t> all;
    for (const auto& e : page->events())
        all.insert(e.id);
    // Takes event ids, not row numbers, so a selection can outlast a reload that moves the rows.
    page->setSelection(all);
    auto* detail = page->findChild<EventDetail*>();
    EXPECT_EQ(detail->message(), "3 lines selected");
    fixture.model->memory()->setHistoryTitle("Beta");
    ASSERT_TRUE(reloaded(*page));
    // The title filter leaves only "Beta", so the other two ids are dropped from the selection
    // while its own stays.
    ASSERT_EQ(page->selection().size(), 1u);
    // With one line selected the detail shows the line itself, so there is no message.
    EXPECT_EQ(detail->message(), "");
    page->setSelection({});
    EXPECT_EQ(detail->message(), "Select a line to see it in full.");
}

TEST_F(ImportHistoryViewTest, MenuItemsFollowTheFilesThatAreThere)
{
    auto page = openPage();
    const auto& music = fixture.model->libraryController().folders().music;
    std::filesystem::create_directories(fixture.dir / "in");
    std::filesystem::create_directories(music / "A/Album");
    writeFile(fixture.dir / "in/a.mp3", "x");  // Alpha's original is there, its copy is not
    writeFile(fixture.dir / "in/b.mp3", "x");
    // Ids are given by the store, so they are looked up by title; whatever is neither "Alpha" nor
    // "notes" is taken as beta.
    int64_t alpha = 0, notes = 0, beta = 0;
    for (const auto& e : page->events())
        (e.title == "Alpha" ? alpha : e.title == "notes" ? notes
                                                         : beta) = e.id;

    auto labels = [&](const std::set<int64_t>& chosen) {
        // Made without a parent, so the caller has to delete the menu.
        std::unique_ptr<QMenu> menu(page->contextMenu(chosen, nullptr));
        std::vector<std::pair<QString, bool>> items;
        for (auto* action : menu->actions()) {
            if (!action->isSeparator())
                items.emplace_back(action->text(), action->isEnabled());
        }
        return items;
    };
    using Items = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(labels({alpha}), (Items{{"Show Original in File Manager", true}, {"Show Folvia's Copy in File Manager", false}, {"Copy Lines", true}}));
    // One existing file is enough to enable an item: notes.txt was never written, yet the
    // originals can be shown. Several lines also turn the labels plural.
    EXPECT_EQ(labels({alpha, notes, beta}),
              (Items{{"Show Originals in File Manager", true}, {"Show Folvia's Copies in File Manager", false}, {"Copy Lines", true}}));
    writeFile(music / "A/Album/a.mp3", "x");
    // The copy was written after the page loaded, so files are looked for when the menu is made,
    // not when the events are read.
    EXPECT_EQ(labels({alpha, notes, beta})[1], std::make_pair(QString("Show Folvia's Copies in File Manager"), true));
    // With nothing chosen the labels are plural and both file items are off, but "Copy Lines"
    // stays on.
    EXPECT_EQ(labels({}), (Items{{"Show Originals in File Manager", false}, {"Show Folvia's Copies in File Manager", false}, {"Copy Lines", true}}));

    // The double-click prefers the copy, then the original, and skips lines with neither.
    std::filesystem::remove(fixture.dir / "in/b.mp3");
    EXPECT_EQ(page->doubleClickFiles({alpha, notes, beta}), (std::vector<std::filesystem::path>{music / "A/Album/a.mp3"}));

    std::unique_ptr<QMenu> menu(page->contextMenu({notes}, nullptr));
    // "Copy Lines" is the last item, and trigger() runs it without showing the menu.
    menu->actions().back()->trigger();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Not imported: notes —  ·  ("));
}

TEST(ImportHistoryViewEmpty, NoImportsYet)
{
    // Comes before the fixture for the same reason as in the class above: the settings folder must
    // be set first.
    PrivateSettings settings;
    ModelFixture fixture;
    QSettings().remove(ImportHistoryView::whenKey);
    ImportHistoryView page(usesOf(*fixture.model));
    bool loaded = false;
    // Connected after the page is made, which is early enough because the load reports back later,
    // once the wait lets events run.
    QObject::connect(&page, &ImportHistoryView::eventsLoaded, [&] { loaded = true; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    EXPECT_EQ(page.emptyState().first, "No Imports Yet");
    EXPECT_EQ(page.linesLine(), "0 lines");
    // A set range counts as a filter, so the text can no longer claim that there were no imports.
    // It changes at once, without a wait.
    page.setWhen(When::today);
    EXPECT_EQ(page.emptyState().first, "Nothing Here");
}

}
}
