/*
 * Checks the functions that decide what the main window shows: which content fills it, which
 * message holds the status bar, which dropped URLs are taken and how the question before a copy is
 * worded. The tests use no window. They put a fresh model into a state through its controllers'
 * setters and then ask one function for its answer. State set earlier in a test stays until it is
 * cleared, and several tests rely on that to show which state wins.
 */
#include "app/WindowRules.h"
#include "app/ui/MainWindow.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/import/ImportController.h"

#include "AppTestSupport.h"
#include "app/tagedit/TagEditController.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

using namespace folvia;
using folvia::test::ModelFixture;

namespace {

// Three songs of nine million bytes in total, which the status line words as "3 songs · 9 MB": a
// megabyte is a million bytes here.
LibraryStats someSongs()
{
    LibraryStats stats;
    stats.trackCount = 3;
    stats.totalSize = 9'000'000;
    return stats;
}

}

TEST(RootContent, AnEmptyLibraryWelcomesOnLibraryDestinationsOnly)
{
    ModelFixture f;
    ASSERT_FALSE(f.model->libraryController().openError());
    for (const auto& item : SidebarItem::allCases()) {
        SCOPED_TRACE(item.rawValue().toStdString());
        EXPECT_EQ(rootContent(f.model->libraryController(), f.model->importController(), item), item.isLibrary() ? RootContent::welcome : RootContent::page);
    }
    // An import being prepared, a plan waiting for an answer and a library with songs are tried in
    // turn as reasons to drop the welcome. The reason before is undone each time, so the page
    // can't be owed to a leftover one.
    f.model->importController().setImportState(ImportState::preparing("Music app"));
    EXPECT_EQ(rootContent(f.model->libraryController(), f.model->importController(), SidebarItem::songs), RootContent::page);
    f.model->importController().setImportState(ImportState::idle());
    f.model->importController().setPendingPlan(ImportController::PendingPlan{"Live", {}});
    EXPECT_EQ(rootContent(f.model->libraryController(), f.model->importController(), SidebarItem::songs), RootContent::page);
    f.model->importController().setPendingPlan(std::nullopt);
    f.model->libraryController().setStats(someSongs());
    EXPECT_EQ(rootContent(f.model->libraryController(), f.model->importController(), SidebarItem::songs), RootContent::page);
}

TEST(RootContent, AFailedLibraryShowsItsErrorOnEveryDestination)
{
    // A plain file sits where a parent folder would have to be, so the support folder can't be
    // made beneath it and the library fails to open.
    folvia::test::TempDir dir;
    folvia::test::writeFile(dir / "not-a-folder", "x");
    LibraryModel model(LibraryFolders{dir / "not-a-folder" / "support", dir / "music"});
    ASSERT_TRUE(model.libraryController().openError());
    for (const auto& item : SidebarItem::allCases())
        EXPECT_EQ(rootContent(model.libraryController(), model.importController(), item), RootContent::openError);
}

TEST(StatusLine, OneAreaOwnsTheBarInOrderOfPriority)
{
    ModelFixture f;
    auto& model = *f.model;
    // The states pile up from here: the songs stay set under the notice, and both stay set under
    // the import, so each new kind shows that it outranks those before it.
    model.libraryController().setStats(someSongs());
    EXPECT_EQ(statusLine(windowUses(model)).kind, StatusLine::Kind::stats);
    EXPECT_EQ(statusLine(windowUses(model)).text, QString::fromUtf8("3 songs \u00B7 9 MB, all Folvia's own"));

    // This text doesn't point to Import History and no delete can be undone, so dismissing is the
    // one button of the three.
    model.noticeBoard().setLastImportSummary(QString("Added 3 songs"));
    auto line = statusLine(windowUses(model));
    EXPECT_EQ(line.kind, StatusLine::Kind::notice);
    EXPECT_TRUE(line.dismiss);
    EXPECT_FALSE(line.undo);
    EXPECT_FALSE(line.importHistory);

    // The text keeps the true total of 0, while the total for the bar is raised to 1.
    ImportProgress progress;
    progress.total = 0;
    model.importController().setImportState(ImportState::running("Live", progress));
    line = statusLine(windowUses(model));
    EXPECT_EQ(line.kind, StatusLine::Kind::running);
    EXPECT_EQ(line.text, "Importing from Live: 0 of 0");
    EXPECT_EQ(line.total, 1);  // an empty bar, not a division by zero
    EXPECT_TRUE(line.stop);

    // The import is still running here, so this shows tag writing winning over it. Counts of a
    // thousand or more are grouped: 1500 reads "1,500".
    model.tagEditController().setTagWriting(TagEditController::TagWriting{true, 2, 1500});
    line = statusLine(windowUses(model));
    EXPECT_EQ(line.kind, StatusLine::Kind::tagWriting);
    EXPECT_EQ(line.text, "Writing tags: 2 of 1,500");

    // Tag writing would go on holding the bar, so it is cleared first. The notice is still set,
    // and preparing wins over it.
    model.tagEditController().setTagWriting(std::nullopt);
    model.importController().setImportState(ImportState::preparing("Music app"));
    line = statusLine(windowUses(model));
    EXPECT_EQ(line.kind, StatusLine::Kind::preparing);
    EXPECT_EQ(line.text, QString::fromUtf8("Looking through Music app\u2026"));
}

TEST(StatusLine, NoticeButtonsFollowTheExactTexts)
{
    ModelFixture f;
    auto& model = *f.model;
    model.noticeBoard().setLastImportSummary(QString("Added 2 songs \u00B7 1 failed, see Import History"));
    EXPECT_TRUE(statusLine(windowUses(model)).importHistory);
    // Naming Import History is not enough: the button comes with the wording "see Import History"
    // of the notice above.
    model.noticeBoard().setLastImportSummary(QString("Open Import History to see them"));
    EXPECT_FALSE(statusLine(windowUses(model)).importHistory);

    const QString deleted = QString::fromUtf8("Deleted \u201CAlpha\u201D \u00B7 it's in Deleted Songs");
    // Undo is offered while the notice on show is the very text kept with the delete. A later
    // notice hides the button but leaves the delete itself in place.
    model.libraryController().setUndoableDelete(LibraryController::UndoableDelete{deleted, {1}});
    model.noticeBoard().setLastImportSummary(deleted);
    EXPECT_TRUE(statusLine(windowUses(model)).undo);
    model.noticeBoard().setLastImportSummary(QString("Exported 1 song to x.csv"));
    EXPECT_FALSE(statusLine(windowUses(model)).undo);
    EXPECT_TRUE(model.libraryController().undoableDelete().has_value());
}

TEST(Drop, KeepsFileURLsAndIsRefusedWhileAnImportIsBusy)
{
    ModelFixture f;
    auto& model = *f.model;
    const QUrl file = QUrl::fromLocalFile("/music/Live");
    const QUrl web("https://example.com/song.mp3");
    // An empty list means the drop is refused. In a mixed drop the web address is left out and the
    // file is kept.
    EXPECT_TRUE(acceptedDrop(model.importController(), {web}).isEmpty());
    EXPECT_EQ(acceptedDrop(model.importController(), {web, file}), QList<QUrl>{file});
    model.importController().setImportState(ImportState::preparing("x"));
    EXPECT_TRUE(acceptedDrop(model.importController(), {file}).isEmpty());
    // Back to idle first, so that the waiting plan alone is what refuses the drop.
    model.importController().setImportState(ImportState::idle());
    model.importController().setPendingPlan(ImportController::PendingPlan{"x", {}});
    EXPECT_TRUE(acceptedDrop(model.importController(), {file}).isEmpty());
}

TEST(PendingPlan, TitleAndMessageSpellOutTheCopy)
{
    ModelFixture f;
    auto& model = *f.model;
    EXPECT_EQ(pendingTitle(model.importController()), "");
    EXPECT_EQ(pendingMessage(model.importController()), "");
    ImportPlan plan;
    // The texts use the number of candidates, not their contents, so blank ones will do. Sizes are
    // decimal: 52,400,000 bytes read "52.4 MB" and 120,000,000,000 read "120 GB".
    plan.candidates.resize(3);
    plan.copyVolumes = {"Backup", "Music"};
    plan.copyBytes = 52'400'000;
    plan.freeBytes = 120'000'000'000;
    model.importController().setPendingPlan(ImportController::PendingPlan{"Summer.m3u", plan});
    EXPECT_EQ(pendingTitle(model.importController()), "Copy 52.4 MB into Folvia?");
    EXPECT_EQ(pendingMessage(model.importController()), "3 files from Summer.m3u. Copying them takes 52.4 MB on the disk of Folvia's music "
                                                        "folder, which has 120 GB free.");
    // One candidate turns "files" into "file" and "them" into "it".
    plan.candidates.resize(1);
    plan.copyBytes = 1'200'000'000;
    model.importController().setPendingPlan(ImportController::PendingPlan{"Live", plan});
    EXPECT_EQ(pendingTitle(model.importController()), "Copy 1.2 GB into Folvia?");
    EXPECT_TRUE(pendingMessage(model.importController()).startsWith("1 file from Live. Copying it takes 1.2 GB"));
    // With the free space unknown, the clause about it is dropped and the sentence ends at the
    // folder.
    plan.freeBytes.reset();
    model.importController().setPendingPlan(ImportController::PendingPlan{"Live", plan});
    EXPECT_TRUE(pendingMessage(model.importController()).endsWith("on the disk of Folvia's music folder."));
    plan.candidates.resize(1500);
    model.importController().setPendingPlan(ImportController::PendingPlan{"Live", plan});
    EXPECT_TRUE(pendingMessage(model.importController()).startsWith("1,500 files from"));
}
