/*
 * Drives the playback widgets with a real Player and checks both what they show and what they make
 * the player do. The fixture keeps two separate sources: the model's controllers supply favorites,
 * covers and the large-view flag, while the rig's player supplies the queue and the clock. Tests
 * click a button or call a widget's method, then read back symbols, tooltips, geometry or the
 * queue. Starting a song takes time, so tests that need sound wait through playing() first. Layout
 * sums and ordinals are tested as plain functions, with no player.
 */
#include "app/AppTestSupport.h"
#include "app/Covers.h"
#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "playback/Player.h"
#include "playback/PlayerRig.h"
#include "playback/ui/NowPlayingLarge.h"
#include "playback/ui/NowPlayingStrip.h"
#include "playback/ui/QueueRows.h"
#include "playback/ui/SpectrumMeter.h"
#include "playback/ui/ScopePanel.h"
#include "playback/ui/Transport.h"
#include "playback/ui/UpNextView.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "widgets/QueueGutter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

namespace folvia {

namespace {

using test::song;

// A model for the views' own needs (favorites, art, the large-view flag) beside a player on a
// null output that the test pumps, over a few generated songs.
class PlaybackViewsTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share one set of generated clips instead of
    // making them again for each test.
    static void SetUpTestSuite()
    {
        folder = new test::TempDir;
        for (const char* name : {"a.flac", "b.flac", "c.flac", "d.flac", "e.flac"})
            test::makeAudio(*folder / name, 0.5);
        // The scrubber test seeks to 3 seconds and the redraw test needs music that is still going
        // when it pauses; a half-second clip would end too soon for both.
        test::makeAudio(*folder / "long.flac", 5.0);
    }
    static void TearDownTestSuite() { delete folder; }

    // Fills in the album and artist lines, so a test can tell a fully named song from a bare
    // song(), for which the views show placeholders.
    Track track(int64_t id, const char* file)
    {
        Track t = song(id, file, 0.5);
        t.album = "Album";
        t.artist = "Artist";
        t.groupArtist = "Artist";
        return t;
    }
    // Ids run from 1 to 5 at queue positions 0 to 4, so a song's id is its position plus one. The
    // queue tests below lean on that.
    std::vector<Track> five()
    {
        return {track(1, "a.flac"), track(2, "b.flac"), track(3, "c.flac"), track(4, "d.flac"), track(5, "e.flac")};
    }
    NowPlayingStrip::Uses stripUses() { return {model.libraryController(), model.playbackController(), coverSource(&model)}; }
    // play() leaves the player loading, so this pumps the rig until sound has started. It returns
    // false if that doesn't happen in time, which is why callers assert on it.
    bool playing()
    {
        return rig.runUntil([&] { return player.isPlaying(); });
    }

    // Must be set before a fixture object is built, because the rig's initializer below
    // dereferences it. SetUpTestSuite runs early enough for that.
    static inline test::TempDir* folder = nullptr;
    // Order matters from here on: each reference is bound to the object declared just before it.
    // Destruction runs the other way, so the rig and its player go before the model.
    test::ModelFixture fixture;
    LibraryModel& model = *fixture.model;
    test::PlayerRig rig{folder->path()};
    Player& player = *rig.player;
};

}

TEST(QueueGutterTest, OrdinalsInEnglish)
{
    // The last case expects a grouping comma, "1,000th", so the number format can't be left to the
    // machine's locale.
    test::useEnglishNumbers();
    // 11, 12 and 13 take "th" despite their last digit, and 111 shows that the last two digits
    // decide this. 21, 22 and 101 go by the last digit again.
    const std::vector<std::pair<int, QString>> cases = {{1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"}, {12, "12th"}, {13, "13th"}, {21, "21st"}, {22, "22nd"}, {101, "101st"}, {111, "111th"}, {1000, "1,000th"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(ordinal(n), text) << n;
}

TEST_F(PlaybackViewsTest, GutterMarksTheCurrentSongAndPartyPlaces)
{
    using Kind = QueueGutter::Marker::Kind;
    player.play(five(), 0);
    EXPECT_EQ(QueueGutter::marker(player, std::nullopt).kind, Kind::none);
    // Nothing has waited for sound yet: Kind::playing marks the current song, even while it is
    // still loading.
    EXPECT_EQ(QueueGutter::marker(player, 1).kind, Kind::playing);
    // Outside a party no places are published.
    EXPECT_EQ(QueueGutter::marker(player, 3).kind, Kind::none);

    ASSERT_TRUE(playing());
    player.startParty();
    ASSERT_TRUE(player.isPartying());
    player.addToParty({track(2, "b.flac"), track(3, "c.flac"), track(4, "d.flac")}, false);
    // Places count from the song after the current one: ids 2, 3 and 4 were added in that order,
    // so id 4 is third.
    const auto third = QueueGutter::marker(player, 4);
    EXPECT_EQ(third, (QueueGutter::Marker{Kind::place, 3}));
    EXPECT_EQ(QueueGutter::toolTip(third), QStringLiteral("3rd in the Party Queue"));
    EXPECT_EQ(QueueGutter::toolTip(QueueGutter::marker(player, 1)), QString());
    // Song 5 came in with play(five()) but was not added to the party, so it has no place.
    EXPECT_EQ(QueueGutter::marker(player, 5).kind, Kind::none);

    // The current song queued again later still shows the speaker.
    player.moveUpNext({0}, 3);
    player.jump(player.currentIndex() + 1);
    // Read back after the move and the jump, so the check doesn't depend on which song ended up
    // next.
    const int64_t current = player.currentTrack()->id;
    player.addToParty({*player.currentTrack()}, false);
    EXPECT_EQ(QueueGutter::marker(player, current).kind, Kind::playing);

    QueueGutter widget(&player, current);
    EXPECT_EQ(widget.currentMarker().kind, Kind::playing);
    // The marker must change within the call itself; no events are processed before the next line
    // reads it.
    widget.setTrackID(std::nullopt);
    EXPECT_EQ(widget.currentMarker().kind, Kind::none);
}

TEST_F(PlaybackViewsTest, TransportWithoutASongKeepsOnlyTheQueueControls)
{
    // No song has been played, so the buttons that act on a song are off, while those that set how
    // a queue plays or which view is open stay usable.
    Transport transport(model.libraryController(), model.playbackController(), &player);
    EXPECT_FALSE(transport.previousButton()->isEnabled());
    EXPECT_FALSE(transport.playButton()->isEnabled());
    EXPECT_FALSE(transport.nextButton()->isEnabled());
    EXPECT_FALSE(transport.favoriteButton()->isEnabled());
    EXPECT_TRUE(transport.shuffleButton()->isEnabled());
    EXPECT_TRUE(transport.repeatButton()->isEnabled());
    EXPECT_TRUE(transport.upNextButton()->isEnabled());
    EXPECT_TRUE(transport.largeViewButton()->isEnabled());
    EXPECT_EQ(transport.playButton()->toolTip(), QStringLiteral("Play"));
    EXPECT_EQ(transport.symbolOf(transport.playButton()), QStringLiteral("play.fill"));
    EXPECT_EQ(transport.shuffleButton()->toolTip(), QStringLiteral("Shuffle is off"));

    // The slider counts in thousandths of a second, which is why the 0.01-second range checked
    // last comes out as a maximum of 10.
    Scrubber scrubber(&player);
    EXPECT_FALSE(scrubber.slider()->isEnabled());
    EXPECT_EQ(scrubber.elapsedText(), QStringLiteral("0:00"));
    // The sign is the Unicode minus U+2212, not a hyphen, so a comparison with an ASCII "-0:00"
    // would fail.
    EXPECT_EQ(scrubber.remainingText(), QStringLiteral("\u22120:00"));
    // A duration of 0 still gives the slider a range of 0.01 seconds.
    EXPECT_EQ(scrubber.slider()->maximum(), 10);
}

TEST_F(PlaybackViewsTest, RepeatAndShuffleFollowThePlayer)
{
    Transport transport(model.libraryController(), model.playbackController(), &player);
    struct Case {
        QString symbol;
        bool accent;
        QString help;
    };
    // What the button shows after each click, starting from off: all, one, off. The first and last
    // share the "repeat" symbol, so the accent alone separates their looks.
    const std::vector<Case> cycle = {{"repeat", true, "Repeating all"},
                                     {"repeat.1", true, "Repeating this song"},
                                     {"repeat", false, "Repeat is off"}};
    for (const Case& c : cycle) {
        // click() runs its handlers before it returns, so the results can be read at once. On a
        // disabled button it would do nothing.
        transport.repeatButton()->click();
        EXPECT_EQ(transport.symbolOf(transport.repeatButton()), c.symbol);
        EXPECT_EQ(transport.accented(transport.repeatButton()), c.accent);
        EXPECT_EQ(transport.repeatButton()->toolTip(), c.help);
    }
    transport.shuffleButton()->click();
    EXPECT_TRUE(player.shuffleEnabled());
    EXPECT_TRUE(transport.accented(transport.shuffleButton()));
    EXPECT_EQ(transport.shuffleButton()->toolTip(), QStringLiteral("Shuffle is on"));
    transport.shuffleButton()->click();
    EXPECT_FALSE(player.shuffleEnabled());
}

TEST_F(PlaybackViewsTest, TransportPlaysPausesAndLocksShuffleAndRepeatAtAParty)
{
    Transport transport(model.libraryController(), model.playbackController(), &player);
    player.play(five(), 0);
    // Loading: the pause symbol already, but the help still says Play.
    ASSERT_TRUE(player.isLoading());
    EXPECT_EQ(transport.symbolOf(transport.playButton()), QStringLiteral("pause.fill"));
    EXPECT_EQ(transport.playButton()->toolTip(), QStringLiteral("Play"));
    ASSERT_TRUE(playing());
    EXPECT_TRUE(transport.playButton()->isEnabled());
    EXPECT_EQ(transport.playButton()->toolTip(), QStringLiteral("Pause"));
    transport.playButton()->click();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(transport.symbolOf(transport.playButton()), QStringLiteral("play.fill"));

    player.startParty();
    // The transport was built before the party began, so these states have to reach it as an
    // update, not from its constructor.
    EXPECT_FALSE(transport.shuffleButton()->isEnabled());
    EXPECT_FALSE(transport.repeatButton()->isEnabled());
    EXPECT_EQ(transport.shuffleButton()->toolTip(),
              QStringLiteral("No shuffle at a party: songs play in the order they were queued"));
    EXPECT_EQ(transport.repeatButton()->toolTip(), QStringLiteral("No repeat at a party: it ends when the queue does"));
    EXPECT_EQ(transport.symbolOf(transport.repeatButton()), QStringLiteral("repeat"));
}

TEST_F(PlaybackViewsTest, LargeViewButtonSwitchesThePage)
{
    Transport transport(model.libraryController(), model.playbackController(), &player);
    EXPECT_EQ(transport.largeViewButton()->toolTip(), QStringLiteral("Large Now Playing (Ctrl+Shift+N)"));
    // The flag lives in the playback controller. The button and the page built below both work on
    // it, so either one can undo what the other did.
    transport.largeViewButton()->click();
    EXPECT_TRUE(model.playbackController().showingNowPlaying());
    EXPECT_EQ(transport.symbolOf(transport.largeViewButton()), QStringLiteral("arrow.down.right.and.arrow.up.left"));
    EXPECT_EQ(transport.largeViewButton()->toolTip(), QStringLiteral("Back to the library (Escape)"));

    NowPlayingLarge page(model.playbackController(), coverSource(&model), &player);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent hands the key straight to the page, so the page needs neither to be shown nor to
    // hold the focus.
    QApplication::sendEvent(&page, &escape);
    EXPECT_FALSE(model.playbackController().showingNowPlaying());
    EXPECT_EQ(transport.symbolOf(transport.largeViewButton()), QStringLiteral("arrow.up.left.and.arrow.down.right"));
}

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Qt drops an event filter when the filter object is destroyed, so a counter may go before the
    // widget it watches.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on; true would swallow it and the widget would never paint.
        return false;
    }
};

}

TEST_F(PlaybackViewsTest, TheLargePageStopsRedrawingOnceThePausedMeterAndScopeHaveSettled)
{
    // Sized as the main window's page area sizes it.
    NowPlayingLarge page(model.playbackController(), coverSource(&model), &player);
    page.setFixedSize(900, 700);
    // A hidden widget gets no paint events, so the counters would stay at zero without this.
    page.show();
    PaintCounter meterPaints(page.meter());
    PaintCounter scopePaints(page.scope());
    player.play({track(1, "long.flac")}, 0);
    ASSERT_TRUE(playing());
    EXPECT_TRUE(page.meter()->ticking());
    EXPECT_TRUE(page.scope()->animating());
    // The music lifts the columns (the output is fed as a sound card would feed it).
    const auto highest = [&] {
        const auto& levels = page.meter()->levels();
        return *std::max_element(levels.begin(), levels.end());
    };
    // Pausing with the columns still at rest would prove nothing about how they fall, so wait
    // until one is clearly up.
    ASSERT_TRUE(rig.runUntil([&] { return highest() > 0.3f; }));

    player.pause();
    // Both counts are taken after the pause, so that the paints made during playback don't weigh
    // in the checks below.
    const int meterBefore = meterPaints.paints;
    const int scopeBefore = scopePaints.paints;
    // Paused, the columns fall to rest over a few frames and the meter's timer stops.
    ASSERT_TRUE(test::waitUntil([&] { return !page.meter()->ticking(); }));
    // The comparison is exact on purpose: the columns have to land on zero, not just come close to
    // it.
    for (float level : page.meter()->levels())
        EXPECT_EQ(level, 0.0f);
    EXPECT_GT(meterPaints.paints, meterBefore);
    // Meanwhile the scope drew its flat lines and stopped: nothing is left to redraw by.
    EXPECT_FALSE(page.scope()->animating());
    // A small allowance instead of an exact count, since a paint that was already scheduled can
    // still arrive after the pause.
    EXPECT_LE(scopePaints.paints - scopeBefore, 3);

    player.resume();
    ASSERT_TRUE(playing());
    EXPECT_TRUE(page.meter()->ticking());
    EXPECT_TRUE(page.scope()->animating());
}

TEST_F(PlaybackViewsTest, FavoriteButtonMarksTheCurrentSong)
{
    Transport transport(model.libraryController(), model.playbackController(), &player);
    Track t = track(1, "a.flac");
    t.audioID = "aaa";
    player.play({t}, 0);
    EXPECT_TRUE(transport.favoriteButton()->isEnabled());
    EXPECT_EQ(transport.favoriteButton()->toolTip(), QStringLiteral("Add to Favorites"));
    // The transport joins two sides here: the song comes from the rig's player, but the favorite
    // is recorded in the model's library.
    transport.favoriteButton()->click();
    EXPECT_TRUE(model.libraryController().isFavorite({t}));
    EXPECT_EQ(transport.symbolOf(transport.favoriteButton()), QStringLiteral("heart.fill"));
    EXPECT_EQ(transport.favoriteButton()->toolTip(), QStringLiteral("Remove from Favorites"));
}

TEST_F(PlaybackViewsTest, ScrubberSeeksOnceWhenTheDragEnds)
{
    Scrubber scrubber(&player);
    player.play({song(9, "long.flac", 5)}, 0);
    ASSERT_TRUE(playing());
    EXPECT_TRUE(scrubber.slider()->isEnabled());
    const double before = player.currentTime();
    // Begins a drag without touching the slider itself. Only the shown times follow it; the target
    // is held back until endEdit().
    scrubber.moveTo(3.0);
    EXPECT_EQ(scrubber.elapsedText(), QStringLiteral("0:03"));
    // The song keeps playing during the drag, so the clock may creep on a little; a seek to 3
    // seconds would exceed the tolerance.
    EXPECT_NEAR(player.currentTime(), before, 0.5) << "a drag only moves the shown times";
    scrubber.endEdit();
    EXPECT_FALSE(scrubber.dragging());
    // The seek shows up in the player's clock only as the rig is pumped. The bounds 2.9 and 3.5
    // leave room for playback going on after landing at 3.
    ASSERT_TRUE(rig.runUntil([&] { return player.currentTime() >= 2.9; }, 400));
    EXPECT_LT(player.currentTime(), 3.5);
    // An end without a move seeks nowhere.
    const double now = player.currentTime();
    scrubber.endEdit();
    EXPECT_NEAR(player.currentTime(), now, 0.2);
}

TEST_F(PlaybackViewsTest, UpNextListsTheSongsAfterTheCurrentOne)
{
    UpNextView view(&player);
    EXPECT_TRUE(view.showsEmptyText());
    // Starting at position 2 makes id 3 current and leaves ids 4 and 5 as rows 0 and 1, at queue
    // positions 3 and 4.
    player.play(five(), 2);
    ASSERT_FALSE(view.showsEmptyText());
    ASSERT_EQ(view.rows()->rowCount(), 2);
    EXPECT_EQ(view.rows()->position(0), 3);
    EXPECT_EQ(view.rows()->track(1).id, 5);

    // remove() takes queue positions, not rows or ids: positions 3 and 4 hold ids 4 and 5. Read as
    // ids, the same numbers would leave 1, 2 and 5.
    view.remove({3, 4});
    EXPECT_EQ(test::ids(player.queue()), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_TRUE(view.showsEmptyText());

    player.addToQueue({track(4, "d.flac"), track(5, "e.flac")});
    // playRow() takes a row instead. With position 2 current, row 1 is position 2 + 1 + 1 = 4, the
    // last song, so no rows remain.
    view.playRow(1);
    EXPECT_EQ(player.currentIndex(), 4);
    EXPECT_EQ(view.rows()->rowCount(), 0);

    // Deleting with nothing selected changes nothing.
    player.play(five(), 0);
    view.deleteSelected();
    EXPECT_EQ(player.queue().size(), 5u);
    // Making a row current in the view also selects it. Row 1 after position 0 is position 2,
    // which holds id 3.
    view.list()->setCurrentIndex(view.rows()->index(1));
    view.deleteSelected();
    EXPECT_EQ(test::ids(player.queue()), (std::vector<int64_t>{1, 2, 4, 5}));
    // With the selection gone, pressing delete again can't take the song that moved up into the
    // gap.
    EXPECT_TRUE(view.list()->selectionModel()->selectedRows().isEmpty());
}

TEST(NowPlayingLayoutTest, StripSharesItsWidth)
{
    // Width, then meter, then title. Extra room goes to the meter first: from 900 to 1000 it grows
    // from 200 to 300. Only then does the title grow, from 140 to 240 at 1100, until it stops at
    // 270.
    const std::vector<std::tuple<double, double, double>> cases = {
        {700, 150, 140}, {900, 200, 140}, {1000, 300, 140}, {1100, 300, 240}, {1200, 300, 270}, {1600, 300, 270}};
    for (const auto& [width, meter, title] : cases)
        EXPECT_EQ(NowPlayingStrip::widths(width), (NowPlayingStrip::Widths{meter, title})) << width;
}

// A strip too narrow for all its parts (the window's default width with the info pane open)
// gives up the meter first, then the cover, and never lays its parts over each other.
TEST_F(PlaybackViewsTest, ANarrowStripGivesUpItsMeterThenItsCover)
{
    QWidget host;
    host.resize(1400, 200);
    auto* strip = new NowPlayingStrip(stripUses(), &player, &host);
    // Without a song the strip has no cover widget at all, so one has to be current before its
    // visibility can be checked.
    player.play(five(), 0);
    host.show();
    const int smallest = strip->minimumSizeHint().width();
    struct Case {
        int width;
        bool meter;
        bool cover;
    };
    // The last case goes back to 1200 to prove that the hidden parts return once there is room
    // again.
    const Case cases[] = {{1200, true, true}, {1000, true, true}, {700, false, true}, {smallest, false, false}, {1200, true, true}};
    for (const Case& c : cases) {
        strip->resize(c.width, strip->sizeHint().height());
        // Delivers any layout request the resize left waiting, so the geometry read below is the
        // settled one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(strip->meter()->isVisible(), c.meter) << c.width;
        ASSERT_NE(strip->cover(), nullptr);
        EXPECT_EQ(strip->cover()->isVisible(), c.cover) << c.width;
        int right = 0;
        // Children come in the order they were added to the strip, so the overlap check relies on
        // the parts being created from left to right.
        for (QWidget* part : strip->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!part->isVisible())
                continue;
            EXPECT_GE(part->x(), right) << c.width << ": " << part->metaObject()->className() << " overlaps the part before it";
            // QRect::right() is the last pixel inside the part. A part at 0 that is 100 wide has
            // right() 99, so the next may start at 100.
            right = part->geometry().right() + 1;
        }
        EXPECT_LE(right, c.width) << "the strip's parts run past its end";
    }
    EXPECT_LT(smallest, 700);
}

TEST(NowPlayingLayoutTest, LargePageSizesFollowThePage)
{
    struct Case {
        double w, h, cover, meter;
    };
    // The cover is 0.42 of the height. The meter is a third of the width left beside the cover and
    // 68 more pixels, kept between 40 and the cover's size: (1000 - 294 - 68) / 3 = 212.6667,
    // while 1600 by 500 would give 440 and is cut to 210.
    const std::vector<Case> cases = {
        {1000, 700, 294, 212.6667}, {1600, 500, 210, 210}, {600, 400, 168, 121.3333}, {250, 200, 84, 40}};
    for (const auto& c : cases) {
        const auto sizes = NowPlayingLarge::sizes(c.w, c.h);
        EXPECT_NEAR(sizes.cover, c.cover, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(sizes.meter, c.meter, 1e-3) << c.w << "x" << c.h;
    }
}

TEST_F(PlaybackViewsTest, TheLargePageKeepsItsSizeAsAWindowOfItsOwn)
{
    // Its cover follows its height: the cover must not make the page ask for more height,
    // or each layout pass grows the window that shows it.
    NowPlayingLarge page(model.playbackController(), coverSource(&model), &player);
    // A plain resize, not a fixed size, so that a layout asking for more height could really grow
    // the window.
    page.resize(900, 600);
    page.show();
    for (int pass = 0; pass < 20; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(page.size(), QSize(900, 600));
}

TEST_F(PlaybackViewsTest, StripAndLargePageNameTheCurrentSong)
{
    NowPlayingStrip strip(stripUses(), &player);
    NowPlayingLarge large(model.playbackController(), coverSource(&model), &player);
    EXPECT_EQ(strip.nameLines(), QStringList{"Not Playing"});
    EXPECT_EQ(large.nameLines(), QStringList{"Not Playing"});
    EXPECT_EQ(strip.cover(), nullptr);

    // No album is set here, so the second line falls back to a placeholder and the third shows
    // groupArtist.
    Track bare = song(7, "a.flac", 0.5);
    bare.title = "Bare";
    bare.groupArtist = "Filed Under";
    player.play({bare, track(2, "b.flac")}, 0);
    const QStringList expected = {"Bare", "Unknown Album", "Filed Under"};
    EXPECT_EQ(strip.nameLines(), expected);
    EXPECT_EQ(large.nameLines(), expected);
    EXPECT_NE(strip.cover(), nullptr);
    player.jump(1);
    EXPECT_EQ(strip.nameLines(), (QStringList{"Song 2", "Album", "Artist"}));
}

}
