/*
 * Drives the deleted songs page with simulated clicks and key presses, then checks its list,
 * button labels, confirmation box and the selections held by the model. A typical test fills the
 * deleted list with deleteAll(), builds the page with open(), then selects rows and acts on them.
 * Deleting, searching and putting back take effect later, so their results are polled with
 * waitUntil(), while selection changes are checked straight away. A purge passes through a
 * confirmation box, which answer() finds and closes.
 */
#include "browse/ui/DeletedSongsView.h"

#include "app/NoticeBoard.h"
#include "app/library/LibraryController.h"
#include "app/browse/BrowseController.h"
#include "BrowseUiFixture.h"
#include "browse/DeletedSongsModel.h"
#include "browse/ui/PageHeader.h"
#include "widgets/UnavailableView.h"

#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace folvia;
using namespace folvia::test;

namespace {

// An ASSERT inside these helpers returns from the helper alone, so the calling test still runs on
// after the failure is recorded. The songs vector keeps the order of the titles, the reverse of
// the page: after deleteAll({"Alpha", "Beta"}), songs[0] is Alpha but row 0 is Beta.
struct DeletedSongsViewTest : BrowseUiFixture {
    std::vector<Track> songs;
    std::unique_ptr<DeletedSongsView> view;

    // Deletes the songs through the model, one second apart so the newest comes first.
    void deleteAll(const std::vector<std::string>& titles)
    {
        songs = add(titles);
        model->libraryController().deleteSongs(songs);
        // The rows must exist before the UPDATE below can find them. The count is compared with
        // this batch alone, so the deleted list has to be empty beforehand.
        ASSERT_TRUE(waitUntil([&] { return model->libraryController().deletedCount() == int64_t(songs.size()); }));
        // Songs deleted in one call may share a time, which would leave their order open. Here
        // Alpha, Beta and Gamma get 1000, 1001 and 1002, so the page lists Gamma, Beta, Alpha.
        int64_t at = 1000;
        for (const auto& song : songs)
            model->libraryController().store()->locked().db.run("UPDATE deleted_tracks SET deleted = ? WHERE id = ?",
                                                                {SQLiteDatabase::Value(at++), SQLiteDatabase::Value(song.id)});
    }

    void open()
    {
        view = std::make_unique<DeletedSongsView>(uses());
        view->resize(900, 500);
        view->show();
        settle();
    }

    void settle()
    {
        const size_t want = size_t(model->libraryController().deletedCount());
        // With a search active the list may rightly be shorter than the deleted count, so the
        // sizes are compared only while the search is empty.
        ASSERT_TRUE(waitUntil([&] { return view->songsModel()->songs().size() == want || !model->browseController().search().isEmpty(); }));
        QCoreApplication::processEvents();
    }

    std::vector<std::string> rows()
    {
        std::vector<std::string> list;
        for (const auto& song : view->songsModel()->songs())
            list.push_back(song.track.title);
        return list;
    }

    void selectRows(std::initializer_list<int> rows)
    {
        bool first = true;
        for (int row : rows) {
            // The click goes to the cell's position on screen, so the page must be shown and the
            // row must lie in the visible part of the table.
            const QRect cell = view->tableView()->visualRect(view->songsModel()->index(row, 0));
            // A plain click replaces the selection and each Ctrl+click toggles one more row.
            // Naming a row twice would therefore deselect it again.
            QTest::mouseClick(view->tableView()->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                              cell.center());
            first = false;
        }
    }

    // Null while no box is open. The box must not block, because the tests go on to read and
    // answer it after the click that opened it.
    QMessageBox* question() { return view->confirmation(); }

    void answer(bool purge)
    {
        ASSERT_NE(question(), nullptr);
        for (QAbstractButton* button : question()->buttons()) {
            const bool isPurge = button->text() == "Delete Permanently";
            // With purge false, this picks the first button with any other text, which is the
            // cancelling one. One click answers the box, so the loop stops before it touches the
            // remaining buttons.
            if (isPurge == purge) {
                button->click();
                break;
            }
        }
        ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
    }
};

}

TEST_F(DeletedSongsViewTest, EmptyPageExplainsItselfOrTheSearch)
{
    open();
    EXPECT_EQ(view->header()->title(), "Deleted Songs");
    EXPECT_EQ(view->header()->subtitle(), "");
    ASSERT_NE(view->emptyView(), nullptr);
    EXPECT_EQ(view->emptyView()->title(), "No Deleted Songs");
    EXPECT_TRUE(view->emptyView()->description().startsWith("Songs deleted from the library wait here"));
    EXPECT_FALSE(view->putBackButton()->isEnabled());
    EXPECT_FALSE(view->purgeButton()->isEnabled());

    model->browseController().setSearch(QStringLiteral("zzz"));
    // The view is fetched again on each poll and tested for null first, since the search may
    // replace or remove it in the meantime.
    ASSERT_TRUE(waitUntil([&] { return view->emptyView() && view->emptyView()->title().contains("zzz"); }));
    EXPECT_EQ(view->emptyView()->title(), QString::fromUtf8("No Results for \u201Czzz\u201D"));
}

TEST_F(DeletedSongsViewTest, ButtonsNameTheSelectionOrEverySong)
{
    deleteAll({"Alpha", "Beta", "Gamma"});
    open();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
    EXPECT_EQ(view->header()->subtitle(), QString::fromUtf8("3 songs \u00B7 imports leave them out"));
    EXPECT_EQ(view->putBackButton()->text(), "Put All Back");
    EXPECT_EQ(view->purgeButton()->text(), QString::fromUtf8("Delete All Permanently…"));
    // With nothing selected, chosen() falls back to all listed songs, which is what the "All"
    // labels refer to.
    EXPECT_EQ(view->chosen().size(), 3u);

    // Gives the song selection something to lose; otherwise the check that it ends up empty would
    // pass without proving anything.
    model->browseController().setSelection({songs[0]});
    selectRows({0, 2});
    EXPECT_EQ(view->putBackButton()->text(), "Put Back 2");
    EXPECT_EQ(view->purgeButton()->text(), QString::fromUtf8("Delete 2 Permanently…"));
    // Selecting here empties the song selection; the deleted selection follows the table.
    EXPECT_TRUE(model->browseController().selection().empty());
    ASSERT_EQ(model->browseController().deletedSelection().size(), 2u);
    // The deleted selection follows row order: rows 0 and 2 are Gamma and Alpha, so Gamma comes
    // first.
    EXPECT_EQ(model->browseController().deletedSelection()[0].track.title, "Gamma");

    // With a search, "all" means every listed song.
    model->browseController().setSearch(QStringLiteral("beta"));
    ASSERT_TRUE(waitUntil([&] { return rows() == std::vector<std::string>{"Beta"}; }));
    // Gamma and Alpha were selected and neither matches the search, so no selection is left and
    // chosen() falls back to the one listed song, Beta.
    EXPECT_TRUE(view->selection().empty());
    EXPECT_EQ(view->chosen().size(), 1u);
}

TEST_F(DeletedSongsViewTest, PutBackTakesTheSelectedSongsBack)
{
    deleteAll({"Alpha", "Beta", "Gamma"});
    open();
    // Row 1 of Gamma, Beta, Alpha is Beta, so the store should end up holding that one song again.
    selectRows({1});
    view->putBackButton()->click();
    EXPECT_TRUE(model->browseController().deletedSelection().empty()) << "at once";
    ASSERT_TRUE(waitUntil([&] { return rows() == std::vector<std::string>{"Gamma", "Alpha"}; }));
    EXPECT_EQ(model->libraryController().store()->allTracks("").size(), 1u);
    EXPECT_EQ(view->putBackButton()->text(), "Put All Back");
}

TEST_F(DeletedSongsViewTest, PurgingAsksFirstAndCancellingKeepsTheSongs)
{
    deleteAll({"Alpha", "Beta"});
    open();
    selectRows({0});
    view->purgeButton()->click();
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->text(), QString::fromUtf8("Delete \u201CBeta\u201D permanently?"));
    EXPECT_TRUE(question()->informativeText().startsWith("Folvia's copy goes to the Trash"));
    answer(false);
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(model->libraryController().deletedCount(), 2);

    // Nothing is reselected here, so this also needs the cancelled purge to have kept row 0
    // selected; with no selection the key opens no box.
    QTest::keyClick(view->tableView(), Qt::Key_Delete);
    answer(true);
    ASSERT_TRUE(waitUntil([&] { return rows() == std::vector<std::string>{"Alpha"}; }));
    EXPECT_TRUE(waitUntil([&] { return model->libraryController().deletedCount() == 1; }));
}

TEST_F(DeletedSongsViewTest, DeleteKeyWithNothingSelectedAsksNothing)
{
    deleteAll({"Alpha"});
    open();
    QTest::keyClick(view->tableView(), Qt::Key_Delete);
    EXPECT_EQ(question(), nullptr);
    // The button differs from the key: it falls back to all listed songs. With one song listed,
    // the question names it instead of giving a count.
    view->purgeButton()->click();
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->text(), QString::fromUtf8("Delete \u201CAlpha\u201D permanently?"));
    answer(false);
}

TEST_F(DeletedSongsViewTest, MenuOnAnUnselectedRowSelectsItBeforeAsking)
{
    deleteAll({"Alpha", "Beta", "Gamma"});
    open();
    selectRows({0, 1});
    const int64_t alpha = songs[0].id;
    // No parent is passed, so the unique_ptr owns the menu. Alpha is row 2, outside the selected
    // rows 0 and 1.
    std::unique_ptr<QMenu> menu(view->contextMenu({alpha}, nullptr));
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"Play", "-", "Put Back", QString::fromUtf8("Delete Permanently…")}));
    menu->actions().back()->trigger();
    // The action replaces the old selection with the row under the menu, so Gamma and Beta are not
    // part of the question.
    EXPECT_EQ(view->selection(), (std::set<int64_t>{alpha}));
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->text(), QString::fromUtf8("Delete \u201CAlpha\u201D permanently?"));
    answer(false);
    EXPECT_EQ(view->contextMenu({}, nullptr), nullptr);
}

TEST_F(DeletedSongsViewTest, SelectingASongElsewhereEmptiesThisSelection)
{
    deleteAll({"Alpha", "Beta"});
    const auto kept = add({"Kept"});
    open();
    selectRows({0, 1});
    EXPECT_EQ(model->browseController().deletedSelection().size(), 2u);
    // The counterpart of selecting a deleted song, which empties the song selection: at most one
    // of the two holds songs. Both the page's own set and the table's highlight must clear.
    model->browseController().click(kept[0], kept, false, false);
    EXPECT_TRUE(view->selection().empty());
    EXPECT_TRUE(view->tableView()->selectionModel()->selectedRows().isEmpty());
}

TEST_F(DeletedSongsViewTest, PuttingBackTheModelsOwnDeletedSelectionPutsBackThoseSongs)
{
    // The action empties the selection it was handed before it is done with the songs.
    deleteAll({"Alpha", "Beta"});
    open();
    selectRows({0, 1});
    // The selection is passed straight from the model; copying it into a local first would hide
    // the case this test is about.
    model->libraryController().putBack(model->browseController().deletedSelection());
    ASSERT_TRUE(waitUntil([&] { return model->libraryController().deletedCount() == 0; }));
    // The notice must still count both songs, although the selection they came from has been
    // emptied by then.
    EXPECT_EQ(model->noticeBoard().lastImportSummary().value_or("").contains("2"), true);
    ASSERT_TRUE(waitUntil([&] { return rows().empty(); }));
}
