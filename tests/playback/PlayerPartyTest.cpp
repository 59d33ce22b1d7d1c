/*
 * Runs a Player through the life of a party: the ordinary queue is set aside with its place,
 * shuffle and repeat, a separate line of songs takes over, and finishing brings the ordinary state
 * back. The fixture records the end reason and the kept songs as the end signal fires, so tests
 * can compare that moment with the state afterwards. Audio advances only while the rig is stepped;
 * checks between two steps see the immediate effect of a call. Where a test needs sound it first
 * runs the rig until the player is playing, because a song that is still loading is a different
 * starting state.
 */
#include "playback/Player.h"

#include "PlayerRig.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace folvia {

namespace {

using test::ids;
using test::PlayerRig;
using test::song;
using PartyEnd = Player::PartyEnd;

// The audio files are made once for the whole suite, while each test gets its own rig and player.
// The short song lasts about 15 rig steps (0.3 s is 14,400 samples at 48 kHz, 1,024 a step), the
// long one about 141.
class PlayerPartyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new test::TempDir;
        test::makeAudio(*folder / "short.flac", 0.3);
        test::makeAudio(*folder / "long.flac", 3.0);
    }
    static void TearDownTestSuite() { delete folder; }

    void SetUp() override
    {
        // The lambda runs inside the call that ends the party, so what it reads is the state a
        // listener of this signal would see. The list of reasons grows with each end, while the
        // kept ids are those of the latest end only.
        QObject::connect(&player, &Player::partyEnded, [this](PartyEnd end) {
            ends.push_back(end);
            // The signal comes last: the ordinary queue is back and the kept songs are set.
            EXPECT_FALSE(player.isPartying());
            keptAtEnd = ids(player.keptPartyQueue());
        });
    }

    // A long song, so that it sounds through the test.
    static Track longSong(int64_t id) { return song(id, "long.flac", 3.0); }
    static Track shortSong(int64_t id) { return song(id, "short.flac", 0.3); }

    // ASSERT_TRUE needs a void function, and its failure leaves only this helper: the calling test
    // goes on.
    void playUntilSounding(const std::vector<Track>& songs, int at)
    {
        player.play(songs, at);
        ASSERT_TRUE(rig.runUntil([&] { return player.isPlaying(); }));
    }

    static inline test::TempDir* folder = nullptr;
    PlayerRig rig{folder->path()};
    // Bound to the rig's player, so it must stay declared after the rig, which in turn needs the
    // folder made by the suite setup.
    Player& player = *rig.player;
    std::vector<PartyEnd> ends;
    std::vector<int64_t> keptAtEnd;
};

}

TEST_F(PlayerPartyTest, ASoundingSongGoesOnAsThePartysFirstAndComesBackAtItsPlace)
{
    // Shuffle and repeat are changed before the party so that their return can be told from the
    // defaults the party itself uses.
    player.cycleRepeatMode();  // all
    player.toggleShuffle();
    std::vector<Track> ordinary = {longSong(1), longSong(2), longSong(3)};
    playUntilSounding(ordinary, 0);
    // The order after the first song is random under shuffle, so it is read from the player
    // instead of being spelled out.
    const std::vector<int64_t> ordinaryOrder = ids(player.queue());
    const int64_t sounding = player.currentTrack()->id;
    int loads = 0;
    // Adds one only when loading begins, since the change back to false adds zero. It is connected
    // once the song sounds, so the song's own first load isn't counted.
    QObject::connect(&player, &Player::isLoadingChanged, [&] { loads += player.isLoading(); });

    player.startParty();
    EXPECT_TRUE(player.isPartying());
    EXPECT_FALSE(player.shuffleEnabled());
    EXPECT_EQ(player.repeatMode(), RepeatMode::off);
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{sounding}));
    EXPECT_EQ(player.currentIndex(), 0);
    EXPECT_TRUE(player.isPlaying());
    // Inside a party both switches are ignored, so the values checked above must hold after them
    // too.
    player.toggleShuffle();
    player.cycleRepeatMode();
    EXPECT_FALSE(player.shuffleEnabled());
    EXPECT_EQ(player.repeatMode(), RepeatMode::off);

    EXPECT_EQ(ids(player.addToParty({longSong(7), longSong(8)}, false)), (std::vector<int64_t>{7, 8}));
    // Twenty steps are about 0.43 seconds of the 3-second song: enough for a restart to show, too
    // short for the song to end.
    for (int i = 0; i < 20; ++i)
        rig.step();
    EXPECT_EQ(loads, 0) << "the carried song must not be restarted";
    EXPECT_TRUE(player.isPlaying());

    // Read right before the end with no step between, so the restored place must match it up to
    // the small tolerance.
    const double before = player.preciseTime();
    player.finishParty(PartyEnd::endedByHost);
    EXPECT_EQ(ends, (std::vector<PartyEnd>{PartyEnd::endedByHost}));
    // The song carried in from the ordinary queue is still current here and isn't kept; only the
    // songs added behind it are.
    EXPECT_EQ(keptAtEnd, (std::vector<int64_t>{7, 8}));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(rig.out->isRunning());
    EXPECT_EQ(ids(player.queue()), ordinaryOrder);
    EXPECT_EQ(player.currentTrack()->id, sounding);
    EXPECT_NEAR(player.currentTime(), before, 0.05);
    EXPECT_GT(player.currentTime(), 0);
    EXPECT_TRUE(player.shuffleEnabled());
    EXPECT_EQ(player.repeatMode(), RepeatMode::all);
    EXPECT_TRUE(player.upNextPositions().empty());
}

TEST_F(PlayerPartyTest, APausedSongWaitsOutAnEmptySilentParty)
{
    struct Case {
        const char* name;
        bool byHost;
        bool playSomething;
    };
    const Case cases[] = {
        {"ended by the host", true, false},
        {"queue ran out", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one player, so the end recorded by the first must go before the second
        // counts its own.
        ends.clear();
        playUntilSounding({longSong(1), longSong(2)}, 1);
        player.seek(1.5);
        // A paused song isn't carried into the party. It stays with the set-aside queue at 1.5
        // seconds, and the party begins with no current song and thus no duration.
        player.pause();
        player.startParty();
        EXPECT_TRUE(player.queue().empty());
        EXPECT_FALSE(player.isPlaying());
        EXPECT_FALSE(player.isLoading());
        EXPECT_FALSE(rig.out->isRunning());
        EXPECT_EQ(player.duration(), 0);
        if (c.playSomething) {
            // The first song added to an empty party starts at once; the queue then runs out.
            EXPECT_EQ(ids(player.addToParty({shortSong(5)}, true)), (std::vector<int64_t>{5}));
            EXPECT_TRUE(player.isLoading());
            ASSERT_TRUE(rig.runUntil([&] { return !player.isPartying(); }));
            EXPECT_EQ(rig.finished.back(), 5);
        } else {
            player.finishParty(PartyEnd::endedByHost);
        }
        EXPECT_EQ(ends.size(), 1u);
        EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{1, 2}));
        EXPECT_EQ(player.currentIndex(), 1);
        EXPECT_DOUBLE_EQ(player.currentTime(), 1.5);
        EXPECT_DOUBLE_EQ(player.duration(), 3.0);
        EXPECT_TRUE(player.keptPartyQueue().empty());
    }
}

TEST_F(PlayerPartyTest, KeptSongsStartTheNextParty)
{
    // A party the host ends after its carried song played out keeps its current song, at its
    // position, and the songs after it; the ordinary queue moves past the carried song.
    playUntilSounding({shortSong(1), longSong(2)}, 0);
    // Song 1 is sounding and becomes the party's first entry, so songs 11 and 12 stand at indexes
    // 1 and 2. Waiting for index 1 therefore means that the carried song has played out.
    player.startParty();
    player.addToParty({longSong(11), longSong(12)}, false);
    // The output's clock, not the published time: its wall-clock timer may lag on a busy machine.
    ASSERT_TRUE(rig.runUntil([&] { return player.currentIndex() == 1 && player.preciseTime() > 0.5; }));
    player.finishParty(PartyEnd::endedByHost);
    EXPECT_EQ(keptAtEnd, (std::vector<int64_t>{11, 12}));
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(player.currentIndex(), 1);
    EXPECT_EQ(player.currentTime(), 0);

    // Nothing sounds: the kept party resumes where it stopped in its first song.
    player.startParty();
    EXPECT_TRUE(player.keptPartyQueue().empty());
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{11, 12}));
    // The position is already the kept one while the file is still being opened, before any sound.
    EXPECT_TRUE(player.isLoading());
    EXPECT_GT(player.currentTime(), 0.5);
    ASSERT_TRUE(rig.runUntil([&] { return player.isPlaying(); }));
    EXPECT_GT(player.currentTime(), 0.5);

    // With a song sounding, the kept songs line up after it, without a second copy of it.
    player.finishParty(PartyEnd::endedByHost);
    EXPECT_EQ(keptAtEnd, (std::vector<int64_t>{11, 12}));
    // Song 12 is both the sounding song and one of the kept [11, 12]. It is carried in as the
    // first entry and dropped from the kept ones, which gives [12, 11].
    playUntilSounding({longSong(12)}, 0);
    player.startParty();
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{12, 11}));
    EXPECT_TRUE(player.isPlaying());

    // A party whose queue runs out keeps nothing.
    player.finishParty(PartyEnd::queueRanOut);
    EXPECT_TRUE(player.keptPartyQueue().empty());
    player.pause();
    player.startParty();
    EXPECT_TRUE(player.queue().empty());
}

TEST_F(PlayerPartyTest, SongsJoinTheLineOnceEach)
{
    // Without a party the call adds nothing, returns an empty list and leaves the ordinary queue
    // alone.
    EXPECT_TRUE(player.addToParty({longSong(1)}, false).empty());
    EXPECT_TRUE(player.queue().empty());

    player.play({longSong(3)}, 0);  // C loads
    // A song that is still loading is carried in just as a sounding one is, which is why each
    // expected line below starts with 3.
    player.startParty();
    // The cases build on each other, so their order matters. Repeats within one call count once,
    // and the current song counts as being in line. Adding {2, 4} as next to [3, 1, 2] leaves 2
    // where it is and puts only 4 behind the current song: [3, 4, 1, 2].
    struct Case {
        std::vector<int64_t> add;
        bool next;
        std::vector<int64_t> added;
        std::vector<int64_t> queue;
    };
    const Case cases[] = {
        {{1, 2, 1}, false, {1, 2}, {3, 1, 2}},
        {{3}, false, {}, {3, 1, 2}},
        {{2, 4}, true, {4}, {3, 4, 1, 2}},
        {{5, 6}, false, {5, 6}, {3, 4, 1, 2, 5, 6}},
    };
    for (const auto& c : cases) {
        std::vector<Track> songs;
        for (int64_t id : c.add)
            songs.push_back(longSong(id));
        EXPECT_EQ(ids(player.addToParty(songs, c.next)), c.added);
        EXPECT_EQ(ids(player.queue()), c.queue);
        EXPECT_EQ(ids(player.unshuffledQueue()), c.queue);
    }
    // Positions count from the current song, which has no entry itself: the song right after it is
    // 1.
    EXPECT_EQ(player.upNextPositions(), (std::map<int64_t, int>{{4, 1}, {1, 2}, {2, 3}, {5, 4}, {6, 5}}));

    // While partying, play hands its songs to the line after the current one and plays them.
    player.play({longSong(7), longSong(1), longSong(8)}, 1);
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{3, 1, 8, 4, 2, 5, 6}));
    EXPECT_EQ(player.currentIndex(), 1);
    EXPECT_FALSE(player.shuffleEnabled());
}

TEST_F(PlayerPartyTest, PositionsCountTheEarliestPlaceInLine)
{
    player.play({longSong(3), longSong(10), longSong(20), longSong(10)}, 0);
    EXPECT_TRUE(player.upNextPositions().empty());
    int changes = 0;
    QObject::connect(&player, &Player::upNextPositionsChanged, [&] { ++changes; });
    player.startParty();
    // Inside a party the ordinary queue operations still work, without the party's checks.
    player.playNext({longSong(10), longSong(20), longSong(10)});
    EXPECT_EQ(player.upNextPositions(), (std::map<int64_t, int>{{10, 1}, {20, 2}}));
    const int before = changes;
    player.addToQueue({longSong(10)});
    EXPECT_EQ(changes, before) << "an equal map is not announced";
    EXPECT_EQ(player.upNextPositions(), (std::map<int64_t, int>{{10, 1}, {20, 2}}));
    player.finishParty(PartyEnd::endedByHost);
    EXPECT_TRUE(player.upNextPositions().empty());
    EXPECT_EQ(changes, before + 1);
}

TEST_F(PlayerPartyTest, EditingTheLine)
{
    // Positions for a move count from the song after the current one, and the target is a gap in
    // the list as it was before the move. With [2, 3, 4, 5] up next, moving {0} to 3 puts song 2
    // before song 5: [3, 4, 2, 5]. Moving {0, 2} to 4 puts 2 and 4 at the end in their old order:
    // [3, 5, 2, 4]. Outside a party a move or a clear leaves the unshuffled order as it was;
    // inside one, both orders change together.
    struct Case {
        const char* name;
        bool partying;
        std::function<void(Player&)> edit;
        std::vector<int64_t> queue;
        std::vector<int64_t> unshuffled;
    };
    // The queue [1, 2, 3, 4, 5] plays song 1, as an ordinary queue or as a party's line.
    const Case cases[] = {
        {"remove outside a party", false, [](Player& p) { p.removeFromUpNext({3, 1}); }, {1, 2, 4, 5}, {2, 4, 5}},
        {"remove nothing", false, [](Player& p) { p.removeFromUpNext({1, 9}); }, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        {"move outside a party", false, [](Player& p) { p.moveUpNext({0}, 3); }, {1, 3, 4, 2, 5}, {1, 2, 3, 4, 5}},
        {"move to the front", false, [](Player& p) { p.moveUpNext({3}, 0); }, {1, 5, 2, 3, 4}, {1, 2, 3, 4, 5}},
        {"clear outside a party", false, [](Player& p) { p.clearUpNext(); }, {1}, {1, 2, 3, 4, 5}},
        {"remove in a party", true, [](Player& p) { p.removeFromUpNext({3, 1}); }, {1, 2, 4, 5}, {1, 2, 4, 5}},
        {"move in a party", true, [](Player& p) { p.moveUpNext({0, 2}, 4); }, {1, 3, 5, 2, 4}, {1, 3, 5, 2, 4}},
        {"clear in a party", true, [](Player& p) { p.clearUpNext(); }, {1}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the party of the case before, if there was one. Otherwise play would hand the five
        // songs to that party's line, and this reason also makes sure that no kept songs enter the
        // next one.
        player.finishParty(PartyEnd::queueRanOut);
        player.pause();
        std::vector<Track> five;
        for (int i = 1; i <= 5; ++i)
            five.push_back(longSong(i));
        player.play(five, 0);
        if (c.partying) {
            player.startParty();
            player.addToParty({longSong(2), longSong(3), longSong(4), longSong(5)}, false);
        }
        // The edits are only comparable if both ways of building the queue gave the same start.
        ASSERT_EQ(ids(player.queue()), (std::vector<int64_t>{1, 2, 3, 4, 5}));
        c.edit(player);
        EXPECT_EQ(ids(player.queue()), c.queue);
        EXPECT_EQ(ids(player.unshuffledQueue()), c.unshuffled);
        EXPECT_EQ(player.currentTrack()->id, 1);
    }
}

TEST_F(PlayerPartyTest, FinishingWithoutAPartyDoesNothing)
{
    player.play({longSong(1)}, 0);
    player.finishParty(PartyEnd::endedByHost);
    EXPECT_TRUE(ends.empty());
    EXPECT_TRUE(player.isLoading());
}

TEST_F(PlayerPartyTest, NextOnTheLastSongEndsTheParty)
{
    player.startParty();
    player.addToParty({longSong(1)}, false);
    // The ordinary queue was empty when the party began, so an empty queue is what comes back.
    player.next();
    EXPECT_EQ(ends, (std::vector<PartyEnd>{PartyEnd::queueRanOut}));
    EXPECT_TRUE(player.queue().empty());
}

TEST_F(PlayerPartyTest, ASongThatWontPlayWithNothingAfterItEndsTheParty)
{
    player.startParty();
    player.addToParty({song(1, "missing.flac")}, false);
    ASSERT_TRUE(rig.runUntil([&] { return !ends.empty(); }));
    EXPECT_EQ(ends, (std::vector<PartyEnd>{PartyEnd::queueRanOut}));
    // The notice about the failed song outlives the party that ended because of it.
    ASSERT_TRUE(player.notice());
    EXPECT_EQ(player.notice()->headline, "Can't play this song");
}

TEST_F(PlayerPartyTest, DeletedSongsLeaveTheSetAsideAndKeptLists)
{
    std::vector<Track> ordinary = {longSong(1), longSong(2), longSong(3), longSong(4)};
    player.play(ordinary, 2);
    player.pause();
    player.startParty();
    player.addToParty({longSong(7), longSong(8), longSong(2)}, false);
    // Touches three places at once: 1 leaves the set-aside queue, 8 leaves the party's line, and 3
    // stays because the set-aside place points at it. That place moves from index 2 to 1.
    player.forgetTracks({3, 1, 8});
    // The union of the set-aside [2, 3, 4] and the line [7, 2], with song 2 counted once.
    EXPECT_EQ(player.heldTrackIDs(), (std::set<int64_t>{2, 3, 4, 7}));
    player.finishParty(PartyEnd::endedByHost);
    // The set-aside place keeps its song, deleted or not, and follows it.
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{2, 3, 4}));
    EXPECT_EQ(player.currentTrack()->id, 3);
    EXPECT_EQ(ids(player.unshuffledQueue()), (std::vector<int64_t>{2, 3, 4}));
    EXPECT_EQ(ids(player.keptPartyQueue()), (std::vector<int64_t>{7, 2}));
    // The kept list has no current entry to protect, so even its first song goes.
    player.forgetTracks({7});
    EXPECT_EQ(ids(player.keptPartyQueue()), (std::vector<int64_t>{2}));

    Track renamed = longSong(2);
    renamed.title = "Renamed";
    player.replaceTracks({{2, renamed}});
    EXPECT_EQ(player.keptPartyQueue().front().title, "Renamed");
}

}
