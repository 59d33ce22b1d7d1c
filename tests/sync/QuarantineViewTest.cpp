/*
 * Checks the quarantine page against a real store and folder: what it lists, how its buttons
 * follow the selection, and what deleting and importing do to rows and files. Songs are set aside
 * before the page is built, because it loads them in the background and the helper waits for that.
 * After a change the tests wait for both the model and the view, then look at the store, the disk
 * and the page.
 */
#include "app/AppTestSupport.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "import/ImportQueries.h"
#include "store/LibraryStore.h"
#include "support/BackgroundWork.h"
#include "support/Fixtures.h"
#include "sync/SyncQueries.h"
#include "sync/ui/SyncViews.h"
#include "sync/ui/QuarantineView.h"
#include "widgets/UnavailableView.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace folvia::test {
namespace {

struct QuarantinePage : ModelFixture, testing::Test {
    // Asks the program for the folder, so the files land where the page's actions look for them.
    std::filesystem::path folder() const { return Quarantine::folder(model->libraryController().music()); }

    // A song set aside from a phone: its file in the quarantine folder and its row.
    QuarantinedSong setAside(const std::string& file, const std::string& title, const std::string& artist,
                             const std::string& album, bool audio = false)
    {
        // The row alone would be listed, but importing and deleting also need its file on disk.
        // Real audio is made just for the import test; elsewhere a few bytes will do and are
        // quicker.
        std::filesystem::create_directories(folder());
        if (audio)
            makeAudio(folder() / file, 1.0, {"-metadata", "title=" + title, "-metadata", "artist=" + artist});
        else
            writeFile(folder() / file, "song " + title);
        // The title doubles as the MD5, so songs in one test need different titles. 3725 seconds
        // is 3600 + 120 + 5, which the page shows as 1:02:05.
        PhoneReport::Song song{.md5 = title, .size = 5, .title = title, .artist = artist, .album = album, .duration = 3725};
        const int64_t id = addQuarantined(*model->libraryController().store(), file, song, "Kim's Phone");
        // The row is read back by its ID, so tests get it as the store lists it.
        for (const auto& listed : quarantined(*model->libraryController().store()))
            if (listed.id == id)
                return listed;
        // A method that returns a value can't use ASSERT, so throwing is what ends the test here.
        throw std::logic_error("not listed");
    }

    std::unique_ptr<QuarantineView> page()
    {
        auto view = std::make_unique<QuarantineView>(SyncViews::uses(model.get()));
        EXPECT_TRUE(waitForBackgroundWork({view.get()}));
        return view;
    }

    // The model's work comes first and may set off a reload in the view, so both are waited for
    // before a test looks at either.
    void reloaded(QuarantineView& view)
    {
        EXPECT_TRUE(waitForBackgroundWork({model.get(), &view}));
    }
};

TEST_F(QuarantinePage, AnEmptyQuarantineSaysSoWithBothButtonsOff)
{
    auto view = page();
    EXPECT_TRUE(view->emptyView()->isVisibleTo(view.get()));
    EXPECT_EQ(view->emptyView()->title(), "Nothing in Quarantine");
    EXPECT_EQ(view->importButton()->text(), "Import All");
    EXPECT_EQ(view->deleteButton()->text(), "Delete All\u2026");
    EXPECT_FALSE(view->importButton()->isEnabled());
    EXPECT_FALSE(view->deleteButton()->isEnabled());
    // No song has this ID, so there is no menu to open.
    EXPECT_EQ(view->contextMenu({1}, view.get()), nullptr);
}

TEST_F(QuarantinePage, ListsSongsAndCountsTheSelection)
{
    // Added out of order, so the listing below can't pass by keeping the order of insertion.
    const auto b = setAside("b.m4a", "Bee", "", "Hive");
    const auto a = setAside("a.m4a", "Ant", "Ada", "Hill");
    const auto c = setAside("c.m4a", "Cat", "Cy", "");
    auto view = page();
    ASSERT_EQ(view->songs().size(), 3u);
    EXPECT_EQ(view->songs()[0].id, b.id);  // by artist: the empty one first
    EXPECT_FALSE(view->emptyView()->isVisibleTo(view.get()));
    // The dot stands only between two parts that are there: with the artist or the album empty,
    // the other stands alone.
    EXPECT_EQ(QuarantineView::detailLine(a), "Ada \u00B7 Hill");
    EXPECT_EQ(QuarantineView::detailLine(b), "Hive");
    EXPECT_EQ(QuarantineView::detailLine(c), "Cy");
    EXPECT_EQ(QuarantineView::detailLine(QuarantinedSong{}), "");
    auto* length = view->list()->itemWidget(view->list()->item(0))->findChild<QLabel*>("length");
    EXPECT_EQ(length->text(), "1:02:05");

    // A selection turns "All" into its count, and the buttons then act on just those songs.
    view->setSelection({a.id, c.id});
    EXPECT_EQ(view->importButton()->text(), "Import 2");
    EXPECT_EQ(view->deleteButton()->text(), "Delete 2\u2026");
    EXPECT_EQ(view->chosen().size(), 2u);

    // Rows that left the quarantine leave the selection.
    removeQuarantined(*model->libraryController().store(), {a.id});
    // The row was taken from the store behind the page's back, and the new version is what makes
    // the page read again.
    model->noticeBoard().bumpLibraryVersion();
    reloaded(*view);
    // A row that is gone must not stay selected, or the button would count a song it can't import.
    EXPECT_EQ(view->selection(), std::set<int64_t>{c.id});
    EXPECT_EQ(view->importButton()->text(), "Import 1");
}

TEST_F(QuarantinePage, DeleteAllAsksWithTheCountAndMovesTheFilesToTheTrash)
{
    // The test's data location may not exist yet, and the Trash checked below lies inside it.
    std::filesystem::create_directories(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString());
    setAside("a.m4a", "Ant", "Ada", "Hill");
    setAside("b.m4a", "Bee", "Bo", "Hive");
    auto view = page();
    // Nothing is selected, so the question covers both songs. The click returns with the box still
    // open, which lets the test press its buttons.
    view->deleteButton()->click();
    QMessageBox* box = view->confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Delete 2 quarantined songs?");
    box->button(QMessageBox::Cancel)->click();
    reloaded(*view);
    // Cancelling must leave rows and files alone.
    EXPECT_EQ(quarantined(*model->libraryController().store()).size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(folder() / "a.m4a"));

    view->deleteButton()->click();
    // Fetched again, as the second click asks anew and the earlier pointer belongs to the answered
    // question.
    box = view->confirmation();
    ASSERT_TRUE(box);
    for (QAbstractButton* button : box->buttons())
        if (button->text() == "Move to Trash")
            button->click();
    reloaded(*view);
    EXPECT_TRUE(quarantined(*model->libraryController().store()).empty());
    EXPECT_TRUE(view->songs().empty());
    EXPECT_FALSE(std::filesystem::exists(folder() / "a.m4a"));
    const std::filesystem::path trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/Trash/files";
    // The contents prove the files were moved, not deleted or replaced by empty ones.
    EXPECT_EQ(readFile(trash / "a.m4a"), "song Ant");
    EXPECT_EQ(readFile(trash / "b.m4a"), "song Bee");
}

TEST_F(QuarantinePage, ImportingBringsTheSongsIntoTheLibrary)
{
    setAside("one.m4a", "One", "Ada", "Hill", true);
    auto view = page();
    QMenu* menu = view->contextMenu({view->songs()[0].id}, view.get());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Import into Library");
    // Triggering the action runs it without opening the menu, which would wait for a user.
    menu->actions()[0]->trigger();
    reloaded(*view);
    EXPECT_EQ(model->noticeBoard().lastImportSummary(), "1 song from the quarantine");
    EXPECT_TRUE(view->songs().empty());
    // One track in the library, with no row and no file left behind, shows the song was moved and
    // not copied.
    EXPECT_EQ(model->libraryController().store()->allTracks("").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder() / "one.m4a"));
    // Deleted while its parent view still lives, so it leaves the parent's list of children and
    // isn't deleted twice.
    delete menu;
}

}
}
