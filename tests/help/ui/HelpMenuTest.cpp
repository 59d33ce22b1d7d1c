/*
 * Drives the Help menu of a real app in a temporary folder and checks what its items do to the
 * help state and the help window. Triggering a topic item sets the topic and brings up the window,
 * and tests read both the state and the page shown, since the two must agree. The support site
 * item takes another path: it goes to the desktop's URL handler and opens no help window.
 */
#include "app/ui/AppMenus.h"
#include "app/ui/FolviaApp.h"
#include "app/ui/MainWindow.h"
#include "help/HelpState.h"
#include "help/ui/HelpPageView.h"
#include "help/ui/HelpView.h"
#include "help/ui/HelpWindow.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace folvia;

namespace {

PlaybackSetup quietPlayback()
{
    PlaybackSetup setup;
    setup.publishOnSessionBus = false;
    return setup;
}

// An app with its own folders for one test. dir is declared before app because members are built
// in order and destroyed in reverse, so the folder exists before the app starts and outlasts it.
// The help state comes from shared(), so tests that depend on a starting topic set it themselves.
struct App {
    test::TempDir dir;
    FolviaApp app{LibraryFolders{dir / "support", dir / "music"}, quietPlayback()};
    QMenu* menu() const { return app.mainWindow()->menus()->helpMenu(); }
    HelpState* help() const { return &HelpState::shared(); }
    // The topic the open help window shows, or "(none)".
    QString shownTopic() const
    {
        // qobject_cast gives null both for no window and for a window of another type, so one
        // check covers both.
        auto* window = qobject_cast<HelpWindow*>(app.helpWindow());
        if (!window || !window->isVisible())
            return "(none)";
        const HelpPageView* page = window->view()->page();
        return page ? page->topicId() : "(empty)";
    }
    QAction* item(const QString& text) const
    {
        // Group headings are separators that carry text. Skipping them keeps a heading with the
        // wanted text from being returned in place of an item.
        for (QAction* action : menu()->actions()) {
            if (action->text() == text && !action->isSeparator())
                return action;
        }
        return nullptr;
    }
};

// Records the addresses the desktop is asked to open.
class Browser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // setUrlHandler calls this by name, so it must be a slot taking a QUrl, in a class with
    // Q_OBJECT.
    void open(const QUrl& url) { opened << url; }
};

}

TEST(HelpMenuTest, ListsTheHelpTheTopicsByGroupAndTheSupportSite)
{
    App a;
    QStringList shown;
    // A separator with text is written in brackets and one without as two dashes, so a group reads
    // as [Importing] followed by its titles.
    for (QAction* action : a.menu()->actions()) {
        if (action->isSeparator())
            shown << (action->text().isEmpty() ? "--" : "[" + action->text() + "]");
        else
            shown << action->text();
    }
    QStringList expected{"Folvia Help", "--"};
    for (const auto& group : HelpTopic::groups()) {
        expected << "[" + group.title + "]";
        for (const auto& topic : group.topics)
            expected << topic.title;
    }
    expected << "--"
             << "Folvia Support Website";
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(a.item("Folvia Help")->shortcuts(),
              (QList<QKeySequence>{QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_Question)}));
}

TEST(HelpMenuTest, FolviaHelpOpensOnTheOverviewWhateverWasShownLast)
{
    App a;
    EXPECT_EQ(a.app.helpWindow(), nullptr);
    // Starting from another topic shows that glance below comes from the menu item and not from
    // the initial state.
    a.help()->setTopic("sonos");
    a.item("Folvia Help")->trigger();
    EXPECT_EQ(a.help()->topic(), "glance");
    EXPECT_EQ(a.shownTopic(), "glance");
    EXPECT_EQ(a.app.helpWindow()->windowTitle(), "Folvia Help");
    EXPECT_EQ(a.app.helpWindow()->minimumSize(), QSize(720, 440));

    a.help()->setTopic("dlna");
    EXPECT_EQ(a.shownTopic(), "dlna");
    a.item("Folvia Help")->trigger();
    EXPECT_EQ(a.shownTopic(), "glance");
}

TEST(HelpMenuTest, F1AndCtrlQuestionMarkOpenTheHelp)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c : {Case{Qt::Key_F1, Qt::NoModifier}, Case{Qt::Key_Question, Qt::ControlModifier}}) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        App a;
        a.help()->setTopic("reset");
        MainWindow* main = a.app.mainWindow();
        a.app.showMain();
        main->activateWindow();
        QApplication::setActiveWindow(main);
        // Window shortcuts need an active window, so the key is sent only once this one has become
        // active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        QTest::keyClick(main, c.key, c.modifiers);
        EXPECT_EQ(a.shownTopic(), "glance");
    }
}

TEST(HelpMenuTest, EveryTopicItemShowsItsTopic)
{
    App a;
    for (const HelpTopic& topic : HelpTopic::all()) {
        QAction* action = a.item(topic.title);
        ASSERT_NE(action, nullptr) << topic.id.toStdString();
        action->trigger();
        EXPECT_EQ(a.help()->topic(), topic.id);
        EXPECT_EQ(a.shownTopic(), topic.id);
    }
}

TEST(HelpMenuTest, ATopicChosenWhileTheWindowIsOpenComesToTheFront)
{
    App a;
    a.item("Folvia Help")->trigger();
    QWidget* window = a.app.helpWindow();
    ASSERT_NE(window, nullptr);
    // Choosing a topic must restore this minimized window, not just change its page.
    window->showMinimized();
    a.app.showMain();
    a.item("Keyboard Shortcuts")->trigger();
    EXPECT_EQ(a.app.helpWindow(), window) << "the same window";
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(a.shownTopic(), "shortcuts");
}

TEST(HelpMenuTest, TheSupportSiteOpensInTheBrowser)
{
    App a;
    Browser browser;
    QDesktopServices::setUrlHandler(HelpTopic::supportSite().scheme(), &browser, "open");
    a.item("Folvia Support Website")->trigger();
    // The handler points to a local object, so it is removed before browser goes out of scope.
    QDesktopServices::unsetUrlHandler(HelpTopic::supportSite().scheme());
    EXPECT_EQ(browser.opened, QList<QUrl>{HelpTopic::supportSite()});
    EXPECT_EQ(a.app.helpWindow(), nullptr) << "no help window for it";
}

#include "HelpMenuTest.moc"
