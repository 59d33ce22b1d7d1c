/*
 * Builds the main window over a model and checks what a user meets: titles, menus, sidebar, pages,
 * search, alerts and the windows opened beside it. Most tests act on one side and read the other:
 * they change a controller of the model and look at the window, or use the window and look at the
 * controller. In each of them the model is declared before the window, so the window is destroyed
 * first. The shared state is the stored settings, where the sidebar choice lives from one window
 * to the next, and the fixture gives every test a fresh place for them. Effects that come later
 * are awaited with a condition, not with a fixed delay.
 */
#include "app/ui/MainWindow.h"
#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/NoticeBoard.h"
#include "app/import/ImportController.h"

#include "app/browse/BrowseController.h"
#include "AppTestSupport.h"
#include "app/phones/PhonesController.h"
#include "app/ui/AppMenus.h"
#include "app/ui/EmptyLibraryView.h"
#include "app/ui/FolviaApp.h"
#include "app/ui/Sidebar.h"
#include "app/ui/VisualizerWindow.h"
#include "support/Fixtures.h"
#include "widgets/UnavailableView.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QToolButton>

#include <QTest>

#include <gtest/gtest.h>

using namespace folvia;
using folvia::test::ModelFixture;

namespace {

// Each test keeps the windows' stored choices in a folder of its own, starting from nothing.
class MainWindowTest : public testing::Test {
protected:
    // This has to happen before a test builds its window, because a changed path applies only to
    // QSettings objects created afterwards.
    void SetUp() override { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings_.path().string())); }

private:
    // As a member of the fixture the folder outlives the test body, so windows local to a test are
    // gone before their settings folder is.
    folvia::test::TempDir settings_;
};

}

TEST_F(MainWindowTest, IsTheTitledFrameWithItsMenusAndToolbar)
{
    ModelFixture f;
    MainWindow window(f.model.get());
    EXPECT_EQ(window.windowTitle(), "Folvia");
    EXPECT_GE(window.minimumWidth(), 1100);
    EXPECT_GE(window.minimumHeight(), 600);
    QStringList menus;
    // Qt marks a menu's keyboard letter with an ampersand inside the text, so a title such as
    // "&File" is compared as "File". The list also fixes the order of the menus.
    for (auto* action : window.menuBar()->actions())
        menus << action->text().remove('&');
    EXPECT_EQ(menus, (QStringList{"File", "Controls", "Help"}));
    EXPECT_EQ(window.searchField()->placeholderText(), "Search");
    EXPECT_EQ(window.importButton()->text(), "Import");
    EXPECT_EQ(window.importButton()->toolTip(), "Bring music into Folvia");
    EXPECT_EQ(window.menus()->action(Command::showHelp)->text(), "Folvia Help");
    EXPECT_EQ(window.menus()->action(Command::toggleNowPlaying)->shortcut(), QKeySequence("Ctrl+Shift+N"));
}

TEST_F(MainWindowTest, SidebarShowsTheSectionsAndStartsOnArtists)
{
    ModelFixture f;
    MainWindow window(f.model.get());
    auto* sidebar = window.sidebar();
    ASSERT_EQ(sidebar->topLevelItemCount(), 4);
    QStringList titles;
    // Flattens the tree into one list in display order, each section followed by its rows indented
    // by two spaces, so that one index checks both the place and the level of an entry.
    for (int s = 0; s < sidebar->topLevelItemCount(); ++s) {
        titles << sidebar->topLevelItem(s)->text(0);
        for (int r = 0; r < sidebar->topLevelItem(s)->childCount(); ++r)
            titles << "  " + sidebar->topLevelItem(s)->child(r)->text(0);
    }
    // The 4 sections plus 14 rows make 18 entries.
    EXPECT_EQ(titles.size(), 18);
    EXPECT_EQ(titles[0], "Library");
    EXPECT_EQ(titles[1], "  Artists");
    EXPECT_EQ(titles.last(), "  Import History");
    // Nothing is stored in the fresh settings, so this is the choice made without any earlier one.
    EXPECT_EQ(window.selection(), SidebarItem::artists);
}

TEST_F(MainWindowTest, OnlyDeletedSongsCarriesABadge)
{
    ModelFixture f;
    MainWindow window(f.model.get());
    EXPECT_EQ(window.sidebar()->badge(SidebarItem::deleted), 0);
    // The count is set on the controller alone, and the badge is read right after without waiting,
    // so the sidebar has to follow the change at once.
    f.model->libraryController().setDeletedCount(3);
    EXPECT_EQ(window.sidebar()->badge(SidebarItem::deleted), 3);
    // Goes through the whole set of items, so a count that also landed on another row would fail
    // here.
    for (const auto& item : SidebarItem::allCases()) {
        if (item != SidebarItem::deleted) {
            EXPECT_EQ(window.sidebar()->badge(item), 0);
        }
    }
}

TEST_F(MainWindowTest, TheSelectionIsKeptAndAnUnknownStoredValueFallsBackToArtists)
{
    ModelFixture f;
    {
        // The first window lives in a scope of its own, so the choice has to outlast the window in
        // which it was made.
        MainWindow window(f.model.get());
        window.select(SidebarItem::cleanup);
    }
    {
        MainWindow window(f.model.get());
        EXPECT_EQ(window.selection(), SidebarItem::cleanup);
    }
    // Overwrites the stored choice with a text that names no item. Cleanup was restored a moment
    // ago, so its stored form differs from this text, and a near match is not accepted.
    QSettings().setValue("sidebar", "Cleanup");
    MainWindow window(f.model.get());
    EXPECT_EQ(window.selection(), SidebarItem::artists);
}

TEST_F(MainWindowTest, AnEmptyLibraryWelcomesOnLibraryDestinations)
{
    ModelFixture f;
    MainWindow window(f.model.get());
    window.select(SidebarItem::songs);
    // The type of the current page tells which page is shown: qobject_cast gives null for a page
    // of another class.
    EXPECT_NE(qobject_cast<EmptyLibraryView*>(window.currentPage()), nullptr);
    // Playlists is reachable with an empty library too, so it keeps its own page instead of the
    // welcome.
    window.select(SidebarItem::playlists);
    EXPECT_EQ(qobject_cast<EmptyLibraryView*>(window.currentPage()), nullptr);
    window.select(SidebarItem::albums);
    // The selection stays on Albums from here on. The import state alone takes the welcome away
    // while an import is being prepared, and brings it back once the state is idle.
    f.model->importController().setImportState(ImportState::preparing("Music app"));
    EXPECT_EQ(qobject_cast<EmptyLibraryView*>(window.currentPage()), nullptr);
    f.model->importController().setImportState(ImportState::idle());
    EXPECT_NE(qobject_cast<EmptyLibraryView*>(window.currentPage()), nullptr);
}

TEST_F(MainWindowTest, TheWelcomeLeadsWithAddingAFolder)
{
    ModelFixture f;
    MainWindow window(f.model.get());
    window.select(SidebarItem::songs);
    // Child widgets count as visible only while their window is shown, so without this the
    // visibility test below would drop every button.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* page = qobject_cast<EmptyLibraryView*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    std::vector<QPushButton*> buttons;
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
        if (button->isVisible())
            buttons.push_back(button);
    }
    // findChildren follows the object tree, which need not match the layout. Sorting by the left
    // edge, in the page's coordinates, gives the order a reader sees.
    std::sort(buttons.begin(), buttons.end(),
              [page](QPushButton* a, QPushButton* b) { return a->mapTo(page, QPoint()).x() < b->mapTo(page, QPoint()).x(); });
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->text(), "Add Folder\u2026");
    EXPECT_TRUE(buttons[0]->isDefault());
    EXPECT_EQ(buttons[1]->text(), "Import Music Library");
    EXPECT_FALSE(buttons[1]->isDefault());
}

TEST_F(MainWindowTest, EveryPageSpeaksOfThisComputer)
{
    // Names, keys and programs of another system must not reach a page of this one.
    // Copies are clones only on file systems that clone; ext4 does not.
    const QRegularExpression foreign(
        QStringLiteral("\\bMacs?\\b|Finder|\u2318|\u2325|Command-|Window \u25B8 Playlist|they're clones: they take"));
    // The phone link listens on loopback only, so the Phones page shows its own texts.
    qputenv("FOLVIA_LINK_ADDRESS", "127.0.0.1");
    ModelFixture f;
    // The link appears some time after the model is built. Waiting for it before the window exists
    // lets the Phones page be read in its connected state.
    ASSERT_TRUE(folvia::test::waitUntil([&] { return f.model->phonesController().link() != nullptr; }));
    MainWindow window(f.model.get());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const SidebarItem& item : SidebarItem::allCases()) {
        window.select(item);
        QStringList texts;
        // The search goes down through all levels and includes hidden widgets, so texts that a
        // page shows only in some states are checked as well.
        for (QWidget* widget : window.currentPage()->findChildren<QWidget*>()) {
            texts << widget->toolTip();
            if (auto* label = qobject_cast<QLabel*>(widget))
                texts << label->text();
            if (auto* button = qobject_cast<QAbstractButton*>(widget))
                texts << button->text();
        }
        for (const QString& text : texts)
            EXPECT_FALSE(text.contains(foreign)) << item.title().toStdString() << ": " << text.toStdString();
    }
}

TEST_F(MainWindowTest, AFailedLibraryShowsItsErrorEverywhere)
{
    folvia::test::TempDir dir;
    folvia::test::writeFile(dir / "file", "x");
    // The support folder is placed beneath a regular file, where no folder can be created. Opening
    // the library therefore fails without depending on permissions.
    LibraryModel model(LibraryFolders{dir / "file" / "support", dir / "music"});
    MainWindow window(&model);
    for (const auto& item : {SidebarItem::songs, SidebarItem::playlists, SidebarItem::history}) {
        window.select(item);
        auto* page = qobject_cast<UnavailableView*>(window.currentPage());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->title(), "The library couldn't be opened");
        // The page has to carry the controller's own error text, not only the general title.
        EXPECT_EQ(page->description(), *model.libraryController().openError());
    }
    // These commands need an open library, so they are disabled along with the import button. The
    // two checked at the end work without one and stay enabled.
    for (Command command : {Command::newPlaylist, Command::addFolder, Command::writeAllTags, Command::exportLibraryCSV})
        EXPECT_FALSE(window.menus()->action(command)->isEnabled());
    EXPECT_FALSE(window.importButton()->isEnabled());
    EXPECT_TRUE(window.menus()->action(Command::toggleNowPlaying)->isEnabled());
    EXPECT_TRUE(window.menus()->action(Command::showHelp)->isEnabled());
}

TEST_F(MainWindowTest, SearchReachesTheModelOnceTypingPauses)
{
    ModelFixture f;
    MainWindow window(f.model.get());
    int changes = 0;
    QObject::connect(&f.model->browseController(), &BrowseController::searchChanged, [&] { ++changes; });
    // The three edits follow each other without the event loop running between them, so no timer
    // can fire and the count is still 0 afterwards.
    window.searchField()->setText("a");
    window.searchField()->setText("ab");
    window.searchField()->setText("abc");
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(folvia::test::waitUntil([&] { return changes > 0; }));
    // No pause is left running that could pass the text on a second time.
    for (const QTimer* timer : window.findChildren<QTimer*>()) {
        // The window may own other timers, so the one for the typing pause is recognised by its
        // interval.
        if (timer->interval() == MainWindow::searchPauseMs) {
            EXPECT_FALSE(timer->isActive());
        }
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f.model->browseController().search(), "abc");
    // Emptying the field counts as one more change, which takes the total from 1 to 2.
    window.searchField()->clear();
    ASSERT_TRUE(folvia::test::waitUntil([&] { return changes == 2; }));
    EXPECT_TRUE(f.model->browseController().search().isEmpty());
}

TEST_F(MainWindowTest, CtrlFGoesToTheSearchFieldAndEscapeEmptiesIt)
{
    ModelFixture f;
    MainWindow window(f.model.get());
    window.show();
    // Key presses reach shortcuts and focus moves only in an active window, so the test waits for
    // activation before it types.
    window.activateWindow();
    ASSERT_TRUE(folvia::test::waitUntil([&] { return window.isActiveWindow(); }));
    window.searchField()->setText("abc");
    ASSERT_TRUE(folvia::test::waitUntil([&] { return f.model->browseController().search() == "abc"; }));
    // Takes the focus away first. If the field still had it, the shortcut could do nothing and the
    // check after it would pass.
    window.centralWidget()->setFocus();
    ASSERT_FALSE(window.searchField()->hasFocus());

    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window.searchField()->hasFocus());
    // The old text is selected, so typing a new search replaces it.
    EXPECT_EQ(window.searchField()->selectedText(), "abc");

    QTest::keyClick(window.searchField(), Qt::Key_Escape);
    EXPECT_TRUE(window.searchField()->text().isEmpty());
    // The library shows everything again at once, without the typing pause.
    EXPECT_TRUE(f.model->browseController().search().isEmpty());
}

TEST_F(MainWindowTest, ARevealedSectionIsSelectedAndCleared)
{
    ModelFixture f;
    MainWindow window(f.model.get());
    window.select(SidebarItem::songs);
    // Now Playing is opened first to check that revealing a section closes it; otherwise the
    // revealed page would be selected but not shown.
    f.model->playbackController().setShowingNowPlaying(true);
    // The value acts as a one-time request: the window selects the section and empties the field
    // again, all before the setter returns.
    f.model->browseController().setRevealedSection(SidebarItem::history);
    EXPECT_EQ(window.selection(), SidebarItem::history);
    EXPECT_FALSE(f.model->browseController().revealedSection().has_value());
    EXPECT_FALSE(f.model->playbackController().showingNowPlaying());
}

TEST_F(MainWindowTest, TheAlertShowsUntilDismissedAndClearsTheField)
{
    ModelFixture f;
    MainWindow window(f.model.get());
    // The box is open as soon as the setter returns, so the window shows it without blocking the
    // caller until it is answered.
    f.model->noticeBoard().setAlert(QString("No folders have been added yet."));
    auto* box = window.openAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Folvia");
    box->done(0);
    EXPECT_FALSE(f.model->noticeBoard().alert().has_value());
    // A second alert after the first was dismissed has to open a box again, so closing one must
    // leave the window ready for the next.
    f.model->noticeBoard().setAlert(QString("Again"));
    ASSERT_NE(window.openAlert(), nullptr);
}

TEST_F(MainWindowTest, OnlyTheMainWindowOpensAtLaunch)
{
    folvia::test::TempDir dir;
    FolviaApp app(LibraryFolders{dir / "support", dir / "music"});
    app.showMain();
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_EQ(app.visualizerWindow(), nullptr);
    EXPECT_EQ(app.helpWindow(), nullptr);
    app.openVisualizer();
    ASSERT_NE(app.visualizerWindow(), nullptr);
    EXPECT_EQ(app.visualizerWindow()->windowTitle(), "Visualizer");
    EXPECT_EQ(app.visualizerWindow()->minimumSize(), QSize(320, 180));
    // Keeps the pointer to show that opening the visualizer again reuses the window instead of
    // making a second one.
    auto* first = app.visualizerWindow();
    app.openVisualizer();
    EXPECT_EQ(app.visualizerWindow(), first);
    app.openHelp();
    ASSERT_NE(app.helpWindow(), nullptr);
    EXPECT_EQ(app.helpWindow()->windowTitle(), "Folvia Help");
    EXPECT_EQ(app.helpWindow()->minimumSize(), QSize(720, 440));
}
