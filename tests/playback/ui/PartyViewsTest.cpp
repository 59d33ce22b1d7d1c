/*
 * Drives the party widgets against a real player and model, and checks what they show and what
 * they do to the queue. The player tests share one folder of short audio files, while each test
 * gets its own model and player. Views are mostly built before the state changes, so the checks
 * also prove that they follow the player and the controller live. Notice timers are fired by hand,
 * which lets a test choose their order without waiting.
 */
#include "app/AppTestSupport.h"
#include "app/Covers.h"
#include "app/playback/PlaybackController.h"
#include "playback/Player.h"
#include "playback/PlayerRig.h"
#include "playback/ui/PartyControls.h"
#include "playback/ui/PartyQueueView.h"
#include "playback/ui/PartyToastView.h"
#include "playback/ui/QueueRows.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "widgets/PartyColors.h"

#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace folvia {

namespace {

using test::song;

// The static folder is filled before the first test object exists, which the rig's initializer
// relies on. Members are initialized in declaration order, so the references to the model and the
// player must stay below the objects that own them.
class PartyViewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new test::TempDir;
        for (const char* name : {"a.flac", "b.flac", "c.flac", "d.flac"})
            test::makeAudio(*folder / name, 2.0);
    }
    static void TearDownTestSuite() { delete folder; }

    // The two artist fields differ on purpose: passing an empty artist shows whether a view falls
    // back to "Filed".
    Track track(int64_t id, const char* file, const std::string& artist = "Artist")
    {
        Track t = song(id, file, 2.0);
        t.artist = artist;
        t.groupArtist = "Filed";
        return t;
    }
    // A party whose first song plays, with `waiting` songs queued after it.
    void partyWith(int waiting)
    {
        player.startParty();
        std::vector<Track> songs = {track(1, "a.flac"), track(2, "b.flac"), track(3, "c.flac"), track(4, "d.flac")};
        // Keeps the playing song plus those waiting, so partyWith(2) queues songs 1, 2 and 3. Use
        // 0 to 3; a larger number would pad the list with default tracks that have no file.
        songs.resize(size_t(waiting + 1));
        player.addToParty(songs, false);
        // Waits for playback to begin, so callers can read the current track straight away.
        ASSERT_TRUE(rig.runUntil([&] { return player.isPlaying(); }));
    }

    static inline test::TempDir* folder = nullptr;
    test::ModelFixture fixture;
    LibraryModel& model = *fixture.model;
    test::PlayerRig rig{folder->path()};
    Player& player = *rig.player;
};

// A sleep the test runs by hand.
struct ManualSleep {
    // One requested sleep: the time asked for and the callback to run when it is over. Nothing
    // runs until a test calls it.
    struct Pending {
        int ms;
        std::function<void()> done;
    };
    std::vector<Pending> pending;
    PartyToastView::Sleep sleep()
    {
        // The returned function keeps a pointer to this object, so the ManualSleep has to outlive
        // the view using it. The tests declare it first for that reason.
        return [this](int ms, QObject*, std::function<void()> done) { pending.push_back({ms, std::move(done)}); };
    }
};

// Builds a notice from its text, leaving the parts not given unset. The text carries its own
// leading space when a title or verb comes before it.
PartyToast toast(QString text, std::optional<QString> title = {}, std::optional<QString> verb = {},
                 std::optional<std::set<int64_t>> undo = {})
{
    PartyToast t;
    t.text = std::move(text);
    t.title = std::move(title);
    t.verb = std::move(verb);
    t.undo = std::move(undo);
    return t;
}

}

TEST(PartyColorsTest, EachAppearanceGetsItsTriple)
{
    // Both the window and the text colour are set, so each palette is plainly light or dark
    // whichever of them decides the appearance.
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    EXPECT_EQ(PartyColors::background().resolve(light), QColor::fromRgbF(1.0f, 0.949f, 0.871f));
    EXPECT_EQ(PartyColors::foreground().resolve(light), QColor::fromRgbF(0.478f, 0.263f, 0.0f));
    EXPECT_EQ(PartyColors::line().resolve(light), QColor::fromRgbF(0.961f, 0.831f, 0.627f));
    EXPECT_EQ(PartyColors::background().resolve(dark), QColor::fromRgbF(0.227f, 0.165f, 0.071f));
    EXPECT_EQ(PartyColors::foreground().resolve(dark), QColor::fromRgbF(1.0f, 0.816f, 0.541f));
    EXPECT_EQ(PartyColors::line().resolve(dark), QColor::fromRgbF(0.353f, 0.247f, 0.09f));
    // The lamp takes no palette: it has one colour for both appearances.
    EXPECT_EQ(PartyColors::lamp(), QColor::fromRgbF(1.0f, 0.624f, 0.039f));
}

TEST(PartyToastTest, MessageReadsVerbTitleAndText)
{
    // The title is escaped before it is put in bold, so "A & B" becomes "A &amp; B" and can't be
    // read as markup. A verb is joined to the title by a space.
    const std::vector<std::pair<PartyToast, QString>> cases = {
        {toast(" is up next", QStringLiteral("Blue"), QStringLiteral("Added"), std::set<int64_t>{1}), "Added <b>Blue</b> is up next"},
        {toast(" is already queued", QStringLiteral("A & B")), "<b>A &amp; B</b> is already queued"},
        {toast("The queue ran out, so the party's over."), "The queue ran out, so the party's over."},
    };
    for (const auto& [t, html] : cases)
        EXPECT_EQ(PartyToastView::message(t), html);
    EXPECT_EQ(PartyToastView::displayMs(cases[0].first), 5000);
    // This notice has a title but neither verb nor undo and still gets the shorter time, so the
    // undo button isn't what decides it.
    EXPECT_EQ(PartyToastView::displayMs(cases[1].first), 5000);
    EXPECT_EQ(PartyToastView::displayMs(cases[2].first), 8000);
}

TEST_F(PartyViewsTest, ToastStaysItsOwnTimeAndIgnoresAnOlderTimer)
{
    ManualSleep sleep;
    // The view gets the hand-run sleep in place of a real timer; every notice shown adds an entry
    // to the pending list.
    PartyToastView view(model.playbackController(), &player, nullptr, sleep.sleep());
    EXPECT_FALSE(view.showing());

    model.playbackController().setPartyToast(toast(" is up next", QStringLiteral("First"), QStringLiteral("Added"), std::set<int64_t>{1}));
    EXPECT_TRUE(view.showing());
    EXPECT_FALSE(view.undoButton()->isHidden());
    ASSERT_EQ(sleep.pending.size(), 1u);
    EXPECT_EQ(sleep.pending[0].ms, 5000);

    model.playbackController().setPartyToast(toast("The queue ran out, so the party's over."));
    // The second notice has no songs to undo, so the button left from the first must go.
    EXPECT_TRUE(view.undoButton()->isHidden());
    ASSERT_EQ(sleep.pending.size(), 2u);
    EXPECT_EQ(sleep.pending[1].ms, 8000);
    // Fires the timer of the notice that has already been replaced. If it cleared whatever is
    // showing, the second notice would vanish before its 8 seconds.
    sleep.pending[0].done();
    EXPECT_TRUE(model.playbackController().partyToast()) << "the first notice's timer leaves the second alone";
    sleep.pending[1].done();
    EXPECT_FALSE(model.playbackController().partyToast());
    EXPECT_FALSE(view.showing());

    // Cleared by the model meanwhile: the timer finds nothing to clear.
    model.playbackController().setPartyToast(toast("Plain"));
    model.playbackController().setPartyToast(std::nullopt);
    sleep.pending.back().done();
    EXPECT_FALSE(model.playbackController().partyToast());
}

TEST_F(PartyViewsTest, ToastUndoTakesTheSongsBackOut)
{
    // The queue is now songs 1, 2 and 3, with song 1 playing.
    partyWith(2);
    ManualSleep sleep;
    PartyToastView view(model.playbackController(), &player, nullptr, sleep.sleep());
    const int64_t playingID = player.currentTrack()->id;
    // The undo set deliberately includes the playing song. Undo takes out 2 and 3 but leaves that
    // one, so the queue ends as just song 1.
    model.playbackController().setPartyToast(toast(" songs added", {}, QStringLiteral("3"), std::set<int64_t>{playingID, 2, 3}));
    view.undoButton()->click();
    EXPECT_FALSE(model.playbackController().partyToast());
    EXPECT_EQ(test::ids(player.queue()), (std::vector<int64_t>{1}));
    EXPECT_TRUE(player.isPlaying()) << "the playing song plays on";
}

TEST_F(PartyViewsTest, ToggleAndBannerFollowTheParty)
{
    // Built before the party starts, so the later checks show that the button updates itself when
    // the player changes.
    PartyToggle toggle(&player);
    EXPECT_FALSE(toggle.on());
    EXPECT_EQ(toggle.accessibleDescription(), QStringLiteral("Off"));
    EXPECT_EQ(toggle.toolTip(), QStringLiteral("Party mode: double-click adds songs to a queue everyone shares (Ctrl+Shift+P)"));
    EXPECT_EQ(toggle.font().weight(), QFont::DemiBold);
    player.startParty();
    EXPECT_TRUE(toggle.on());
    EXPECT_EQ(toggle.accessibleDescription(), QStringLiteral("On"));
    EXPECT_EQ(toggle.toolTip(), QStringLiteral("Show the Party Queue, or end the party (Ctrl+Shift+P)"));
    EXPECT_EQ(toggle.font().weight(), QFont::Bold);

    PartyBanner banner;
    EXPECT_TRUE(banner.text().contains(QStringLiteral("<b>Party mode is on. </b>Double-click or Return adds a song")));
}

TEST_F(PartyViewsTest, NoPartyOffersToStartOne)
{
    // With no party running, the view offers the start button; clicking it must both start the
    // party in the player and switch the view over.
    PartyQueueView view(coverSource(&model), &player);
    EXPECT_FALSE(view.showsParty());
    view.startButton()->click();
    EXPECT_TRUE(player.isPartying());
    EXPECT_TRUE(view.showsParty());
    EXPECT_EQ(view.nowPlayingText(), QStringLiteral("Nothing's playing yet. The first song added starts the party."));
    EXPECT_EQ(view.emptyListText(), QStringLiteral("Double-click songs in the library to queue them."));
    EXPECT_EQ(view.headerText(), QStringLiteral("Up next \u00b7 0 songs"));
    // With no songs waiting there is nothing to clear.
    EXPECT_FALSE(view.clearButton()->isEnabled());
}

TEST_F(PartyViewsTest, PartyQueueShowsTheLineAndCountsIt)
{
    PartyQueueView view(coverSource(&model), &player);
    partyWith(0);
    // The wording differs from that of a party where nothing plays yet: here a song is playing and
    // only the line behind it is empty.
    EXPECT_EQ(view.emptyListText(), QStringLiteral("Nothing's queued after this song."));
    EXPECT_EQ(view.headerText(), QStringLiteral("Up next \u00b7 0 songs"));
    EXPECT_TRUE(view.nowPlayingText().startsWith(QStringLiteral("Song 1\nArtist \u00b7 ")));
    EXPECT_TRUE(view.nowPlayingText().endsWith(QStringLiteral(" left")));

    // The empty artist makes the row show the group artist. One song also checks the singular "1
    // song", and its 2 seconds read as 0 minutes.
    player.addToParty({track(2, "b.flac", "")}, false);
    EXPECT_EQ(view.headerText(), QStringLiteral("Up next \u00b7 1 song"));
    EXPECT_EQ(view.headerLength(), QStringLiteral("0 min"));
    EXPECT_EQ(shownArtist(view.rows()->track(0)), QStringLiteral("Filed"));
    EXPECT_TRUE(view.clearButton()->isEnabled());
    player.addToParty({track(3, "c.flac"), track(4, "d.flac")}, false);
    EXPECT_EQ(view.headerText(), QStringLiteral("Up next \u00b7 3 songs"));

    // No selection gives no menu, and the remove entry names a number only when more than one row
    // is selected.
    EXPECT_EQ(PartyQueueView::menuItems({}), QStringList());
    EXPECT_EQ(PartyQueueView::menuItems({0}), (QStringList{"Play Now", "", "Remove from Queue"}));
    EXPECT_EQ(PartyQueueView::menuItems({0, 1, 2}), (QStringList{"Play Now", "", "Remove 3 from Queue"}));

    // Dragging the last row to the front of the line.
    view.list()->selectionModel()->select(view.rows()->index(2), QItemSelectionModel::ClearAndSelect);
    // Rows leave out the playing song, so row 0 is queue position 1. Moving row 2 (song 4) to row
    // 0 turns 1, 2, 3, 4 into 1, 4, 2, 3.
    view.list()->moveSelected(0);
    EXPECT_EQ(test::ids(player.queue()), (std::vector<int64_t>{1, 4, 2, 3}));

    // Positions past the list's end are ignored; the selection ends empty.
    view.list()->selectionModel()->select(view.rows()->index(1), QItemSelectionModel::ClearAndSelect);
    // The rows are now songs 4, 2 and 3, so row 1 is song 2.
    view.remove({1, 7});
    EXPECT_EQ(test::ids(player.queue()), (std::vector<int64_t>{1, 4, 3}));
    EXPECT_TRUE(view.selectedPositions().empty());

    // The rows are passed out of order on purpose. Row 0 is song 4 at queue position 1, so the
    // choice goes by position in the line and not by the order given.
    view.playNow({1, 0});
    EXPECT_EQ(player.currentIndex(), 1) << "the earliest row plays";

    // Song 3 still waits behind the playing song; clearing empties the rows without ending the
    // party, which takes the separate end button.
    view.clearButton()->click();
    EXPECT_EQ(view.rows()->rowCount(), 0);
    view.endButton()->click();
    EXPECT_FALSE(player.isPartying());
    EXPECT_FALSE(view.showsParty());
}

}
