/*
 * Drives the playback controls of the main window against a real model and player, then checks the
 * player's state and the widgets that mirror it. Each test gets a window and a player taken from
 * the same model, so a triggered menu action, a closed banner or a space key can be followed
 * straight into the player. The songs name a missing file, so the tests look for a started load or
 * a failure notice, not for sound.
 */
#include "app/ui/MainWindow.h"

#include "app/playback/PlaybackController.h"
#include "AppTestSupport.h"
#include "app/ui/AppMenus.h"
#include "app/ui/NoticeBanner.h"
#include "app/ui/SpaceBarMonitor.h"
#include "playback/Player.h"
#include "support/Fixtures.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

using namespace folvia;
using folvia::test::ModelFixture;

namespace {

class PlaybackControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The path is shared by the whole process, so each test points it at its own temporary
        // directory.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings_.path().string()));
        player.pause();
    }

    Track song(int64_t id)
    {
        Track t;
        t.id = id;
        t.title = "Song " + std::to_string(id);
        t.storePath = "missing.flac";
        t.duration = 100;
        return t;
    }

    // A queue that is paused on its first song, so a toggle starts a load.
    void queueSongs()
    {
        // Two songs give next and previous somewhere to go: index 0 to 1 and back.
        player.play({song(1), song(2)}, 0);
        player.pause();
    }

    QAction* action(Command command) { return window.menus()->action(command); }

    folvia::test::TempDir settings_;
    ModelFixture f;
    // Members are built in this order and destroyed in reverse: the window needs the model, and
    // the player reference is taken from the model's controller.
    MainWindow window{f.model.get()};
    Player& player = *f.model->playbackController().player();
};

}

TEST_F(PlaybackControlsTest, TheControlsMenuFollowsThePlayer)
{
    // With an empty queue there is nothing to play or skip to, while shuffle and party need no
    // song.
    EXPECT_FALSE(action(Command::playPause)->isEnabled());
    EXPECT_FALSE(action(Command::next)->isEnabled());
    EXPECT_TRUE(action(Command::toggleShuffle)->isEnabled());
    EXPECT_TRUE(action(Command::party)->isEnabled());
    EXPECT_FALSE(action(Command::showPartyQueue)->isVisible());

    queueSongs();
    EXPECT_TRUE(action(Command::playPause)->isEnabled());
    // The text names what the next trigger will do, so a paused player shows "Play".
    EXPECT_EQ(action(Command::playPause)->text(), "Play");
    action(Command::playPause)->trigger();
    EXPECT_TRUE(player.isLoading());
    // The index moves at once, even while the first song is still loading.
    action(Command::next)->trigger();
    EXPECT_EQ(player.currentIndex(), 1);
    action(Command::previous)->trigger();
    EXPECT_EQ(player.currentIndex(), 0);
    player.pause();

    action(Command::toggleShuffle)->trigger();
    EXPECT_TRUE(player.shuffleEnabled());
    EXPECT_EQ(action(Command::toggleShuffle)->text(), "Turn Shuffle Off");
    action(Command::cycleRepeat)->trigger();
    EXPECT_EQ(player.repeatMode(), RepeatMode::all);
    // The mode is now all, and the label already offers the next step of the cycle.
    EXPECT_EQ(action(Command::cycleRepeat)->text(), "Repeat One");

    action(Command::party)->trigger();
    EXPECT_TRUE(player.isPartying());
    EXPECT_EQ(action(Command::party)->text(), "End Party\u2026");
    EXPECT_FALSE(action(Command::toggleShuffle)->isEnabled());
    EXPECT_FALSE(action(Command::cycleRepeat)->isEnabled());
    EXPECT_TRUE(action(Command::showPartyQueue)->isVisible());
    int requested = 0;
    QObject::connect(&f.model->playbackController(), &PlaybackController::partyPanelRequested, [&] { ++requested; });
    action(Command::showPartyQueue)->trigger();
    EXPECT_EQ(requested, 1);
    // A second trigger does not end the party directly; it asks for confirmation first.
    action(Command::party)->trigger();
    EXPECT_TRUE(f.model->playbackController().confirmingPartyEnd());
}

TEST_F(PlaybackControlsTest, TheBannerShowsThePlayersNoticeAndClosingClearsIt)
{
    player.play({song(1)}, 0);
    // The load fails in the background, so the notice has to be waited for.
    ASSERT_TRUE(folvia::test::waitUntil([&] { return player.notice().has_value(); }));
    auto* banner = window.findChild<NoticeBanner*>();
    ASSERT_NE(banner, nullptr);
    // The window is not shown in this test, so isVisible() would be false whatever the banner did;
    // isHidden() reads the banner's own state.
    EXPECT_FALSE(banner->isHidden());
    emit banner->closeRequested();
    EXPECT_FALSE(player.notice());
    EXPECT_TRUE(banner->isHidden());
}

TEST_F(PlaybackControlsTest, TheSpaceBarTogglesPlayOutsideTextFields)
{
    SpaceBarMonitor monitor(&player);
    auto* field = new QLineEdit(&window);
    auto* button = new QPushButton(&window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // A widget can only take the keyboard focus once its window is shown and active.
    window.show();
    queueSongs();

    struct Case {
        const char* name;
        QWidget* target;
        Qt::KeyboardModifiers modifiers;
        bool toggles;
    };
    const Case cases[] = {
        {"in a text field", field, Qt::NoModifier, false},
        {"with Shift", &window, Qt::ShiftModifier, false},
        {"with the keypad", &window, Qt::KeypadModifier, false},
        {"on a button", button, Qt::NoModifier, true},
        {"on the window", &window, Qt::NoModifier, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the load begun by the previous case, so isLoading() below answers for this key
        // press alone.
        player.pause();
        c.target->setFocus();
        QApplication::setActiveWindow(&window);
        const QString before = field->text();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, c.modifiers, QStringLiteral(" "));
        // A button clicks on the release, so the press alone could not show that the space was
        // kept from it.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, c.modifiers, QStringLiteral(" "));
        QApplication::sendEvent(c.target, &press);
        QApplication::sendEvent(c.target, &release);
        EXPECT_EQ(player.isLoading(), c.toggles);
        if (c.target == field) {
            // The field must still receive the space it typed: an empty field becomes " ".
            EXPECT_EQ(field->text(), before + " ");
        }
    }
    EXPECT_EQ(clicks, 0) << "a swallowed space never reaches the button";

    // With nothing to play the key is swallowed all the same.
    player.pause();
    player.startParty();
    button->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(button, &press);
    QApplication::sendEvent(button, &release);
    EXPECT_FALSE(player.isLoading());
    // The counter runs on from the loop, so zero covers the earlier presses too.
    EXPECT_EQ(clicks, 0);
}
