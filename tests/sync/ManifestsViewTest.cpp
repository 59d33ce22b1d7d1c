/*
 * Drives the manifests page against a real model and store. A test fills the store, builds the
 * page with page(), acts through the view, its editor or the phones controller, and then checks
 * both the widgets and the stored state. Loading and saving run in the background, so settle()
 * must come between an action that starts such work and the checks on its result. Unsaved ticks
 * live as drafts in the phones controller, apart from the saved rules in the store.
 */
#include "app/AppTestSupport.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/phones/PhonesController.h"
#include "store/LibraryStore.h"
#include "store/StoreTestSupport.h"
#include "support/BackgroundWork.h"
#include "sync/SyncQueries.h"
#include "sync/ui/SyncViews.h"
#include "sync/ui/ManifestEditor.h"
#include "sync/ui/ManifestsView.h"
#include "widgets/Format.h"
#include "widgets/UnavailableView.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace folvia::test {
namespace {

struct ManifestsPage : ModelFixture, testing::Test {
    TempDir settingsDir;
    ManifestsPage()
    {
        // setPath doesn't affect QSettings objects that already exist, so it comes before the
        // first one made here. The default constructor uses the native format, which is why that
        // format is redirected.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settingsDir.path().string()));
        QSettings().clear();
    }

    int64_t addSong(const SongSpec& spec)
    {
        auto t = newTrack(spec);
        return model->libraryController().store()->insert(t, sourceFor("/source/" + t.storePath));
    }

    std::unique_ptr<ManifestsView> page()
    {
        auto view = std::make_unique<ManifestsView>(SyncViews::uses(model.get()));
        settle(*view);
        return view;
    }

    // A failed ASSERT returns only from this function: the test is marked as failed, but its
    // caller goes on. It also needs a void function, so page() can't hold the assertion itself.
    void settle(ManifestsView& view) { ASSERT_TRUE(waitForBackgroundWork({model.get(), &view})); }
};

TEST_F(ManifestsPage, NewOpensAnUntitledManifestForRenaming)
{
    auto view = page();
    EXPECT_EQ(view->emptyView()->title(), "No Manifests");
    // The new manifest reaches the view's list only through background work, hence the settle()
    // before the list is read.
    model->phonesController().newManifest();
    settle(*view);
    ASSERT_EQ(view->manifests().size(), 1u);
    EXPECT_EQ(view->manifests()[0].name, "Untitled Manifest");
    ASSERT_TRUE(view->editor());
    EXPECT_EQ(view->editor()->manifestID(), view->manifests()[0].id);
    EXPECT_EQ(model->phonesController().renamingManifest(), view->manifests()[0].id);
    EXPECT_EQ(ManifestsView::countLine(view->manifests()[0]), "0 songs \u00B7 " + Format::bytes(0));
}

TEST_F(ManifestsPage, TicksMakeADraftThatCancelsOutAndSaves)
{
    // The sizes differ so that a total of 1000 proves that only Ann's song is counted.
    addSong({.title = "One", .artist = "Ann", .size = 1000});
    addSong({.title = "Two", .artist = "Bob", .size = 2000});
    // The manifest is made before the page, which then opens it without a click, so editor() is
    // set from the start.
    createManifest(*model->libraryController().store(), "Gym");
    auto view = page();
    ManifestEditor* editor = view->editor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->library());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->totalsLine()->text(), "0 artists \u00B7 0 albums \u00B7 0 songs \u00B7 " + Format::bytes(0));

    // A copy, so that the same row can be toggled three times whatever becomes of the editor's
    // tree in between.
    const ManifestTree::Node ann = editor->tree()[0];
    editor->toggleRow(ann);
    EXPECT_TRUE(editor->edited());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_EQ(editor->totalsLine()->text(),
              "1 artist \u00B7 1 album \u00B7 1 song \u00B7 " + Format::bytes(1000) + " \u2014 not saved");
    // The second toggle brings the rules back to the saved ones. edited() compares with those and
    // doesn't just remember that a click happened.
    editor->toggleRow(ann);
    EXPECT_FALSE(editor->edited());

    editor->toggleRow(ann);
    editor->save();
    settle(*view);
    EXPECT_FALSE(model->phonesController().manifestDraft(view->manifests()[0].id));
    // Read from the store rather than the view, to show that the rules were really written.
    EXPECT_EQ(manifestRules(*model->libraryController().store(), view->manifests()[0].id).artists, (std::map<std::string, bool>{{"Ann", true}}));
    EXPECT_EQ(view->manifests()[0].songCount, 1);
}

TEST_F(ManifestsPage, AFailedSaveKeepsTheDraftAndSaysWhy)
{
    addSong({.title = "One", .artist = "Ann"});
    const int64_t id = createManifest(*model->libraryController().store(), "Gym");
    auto view = page();
    ManifestEditor* editor = view->editor();
    ASSERT_TRUE(editor && editor->library());
    editor->toggleRow(editor->tree()[0]);
    {
        // The inner block destroys `locked` before save() needs the store.
        auto locked = model->libraryController().store()->locked();
        // The trigger makes each insert into manifest_items fail. SQLite undoes the statement and
        // reports the given text, which is how "disk full" can be looked for in the alert.
        locked.db.execute("CREATE TRIGGER refuse BEFORE INSERT ON manifest_items BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    editor->save();
    settle(*view);
    // The draft must outlive the failure, or the user's ticks would be lost along with the save.
    ASSERT_TRUE(model->phonesController().manifestDraft(id));
    EXPECT_EQ(model->phonesController().manifestDraft(id)->artists, (std::map<std::string, bool>{{"Ann", true}}));
    ASSERT_TRUE(model->noticeBoard().alert());
    EXPECT_TRUE(model->noticeBoard().alert()->contains("disk full"));
    EXPECT_TRUE(view->editor()->edited());
}

TEST_F(ManifestsPage, BulkChangesOfferAnUndo)
{
    addSong({.title = "One", .artist = "Ann"});
    addSong({.title = "Two", .artist = "Bob"});
    createManifest(*model->libraryController().store(), "Gym");
    auto view = page();
    ManifestEditor* editor = view->editor();
    ASSERT_TRUE(editor && editor->library());
    editor->selectAllButton()->click();  // nothing ticked: at once
    EXPECT_TRUE(editor->rules().everything);
    // The page is never shown, so isVisible() would be false here; isVisibleTo() tells whether the
    // button would appear with its editor.
    EXPECT_TRUE(editor->undoButton()->isVisibleTo(editor));
    EXPECT_EQ(editor->undoButton()->text(), "Undo Select All");
    // Taking Ann out makes the rules differ from what Select All left, which hides the undo.
    // Ticking her again restores them, and the undo comes back.
    editor->toggleRow(editor->tree()[0]);
    EXPECT_FALSE(editor->undoButton()->isVisibleTo(editor));
    editor->toggleRow(editor->tree()[0]);
    EXPECT_TRUE(editor->undoButton()->isVisibleTo(editor));
    // Undo returns to the rules from before Select All. Those were the saved ones, so nothing
    // counts as edited.
    editor->undoButton()->click();
    EXPECT_FALSE(editor->edited());

    // One of the two artists is now ticked, and Select All would overwrite that choice, so it must
    // ask.
    editor->toggleRow(editor->tree()[0]);
    editor->selectAllButton()->click();  // part ticked: asks first
    EXPECT_TRUE(editor->confirmation());
    EXPECT_EQ(ManifestEditor::bulkTitle(ManifestEditor::Bulk::deselectAll, true), "Deselect everything shown?");
    EXPECT_EQ(ManifestEditor::bulkTitle(ManifestEditor::Bulk::selectAll, false), "Select everything?");
}

TEST_F(ManifestsPage, CopyingOpensTheCopyAndDeletingOpensTheFirstLeft)
{
    const int64_t gym = createManifest(*model->libraryController().store(), "Gym");
    auto view = page();
    view->copy(view->manifests()[0]);
    settle(*view);
    ASSERT_EQ(view->manifests().size(), 2u);
    EXPECT_EQ(view->manifests()[1].name, "Gym 2");
    EXPECT_EQ(view->openID(), view->manifests()[1].id);
    // Gives the copy a draft, so that the last check can show that deleting a manifest drops its
    // draft too.
    model->phonesController().setManifestDraft(view->openID(), ManifestRules{.everything = true});
    model->phonesController().deleteManifest(view->openID());
    settle(*view);
    ASSERT_EQ(view->manifests().size(), 1u);
    EXPECT_EQ(view->openID(), gym);
    EXPECT_TRUE(model->phonesController().manifestDrafts().empty());
}

TEST(ManifestEditorWords, FitLinesAndTotals)
{
    // The grouping comma in "1,234" depends on the locale, so it is set first.
    useEnglishNumbers();
    // The boundary: 100 fits with exactly 0 to spare, and 101 with the same other arguments is too
    // big by 1.
    EXPECT_EQ(ManifestEditor::fitLine(100, "Kim", 500'000'000, 100).first,
              "Fits on Kim \u2014 " + Format::bytes(0) + " to spare");
    const auto tooBig = ManifestEditor::fitLine(101, "Kim", 500'000'000, 100);
    EXPECT_FALSE(tooBig.second);
    EXPECT_EQ(tooBig.first, "Too big for Kim by " + Format::bytes(1));
    // Adding the two largest int64_t values would overflow, and a size of 0 must still count as
    // fitting.
    EXPECT_TRUE(ManifestEditor::fitLine(0, "Kim", std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()).second);
    EXPECT_EQ(ManifestEditor::totalsText({1, 1, 1234, 0}, false),
              "1 artist \u00B7 1 album \u00B7 1,234 songs \u00B7 " + Format::bytes(0));
}

}
}
