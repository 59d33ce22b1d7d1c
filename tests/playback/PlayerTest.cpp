/*
 * Tests ordinary playback from end to end: a Player opens real files from a temporary folder,
 * sends them to a null output, and the rig's steps move the clock and deliver events. Calls such
 * as play, next or pause change the queue and the flags at once, while opening a file, sounding it
 * and reporting its end take steps, so tests check the first directly and wait for the second with
 * runUntil. The rig gathers finished songs and notices over the whole test, which makes their
 * counts a history and not just the latest state. The recorded samples show what was really heard,
 * including silence and gaps.
 */
#include "playback/Player.h"

#include "PlayerRig.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace folvia {

namespace {

using test::ids;
using test::PlayerRig;
using test::song;

// The folder belongs to the whole suite, so a file written by one test stays there for the ones
// after it. The rig, the player and the queue are new for each test.
class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new test::TempDir;
        test::makeAudio(*folder / "a.flac", 0.3);
        test::makeAudio(*folder / "b.flac", 0.3);
        test::makeAudio(*folder / "c.flac", 0.3);
        test::makeAudio(*folder / "long.flac", 2.0);
    }
    static void TearDownTestSuite() { delete folder; }

    static inline test::TempDir* folder = nullptr;
    PlayerRig rig{folder->path()};
    Player& player = *rig.player;
    std::vector<Track> abc = {song(1, "a.flac", 0.3), song(2, "b.flac", 0.3), song(3, "c.flac", 0.3)};
};

}

TEST_F(PlayerTest, PlaysTheQueueThroughWithoutGaps)
{
    player.play(abc, 0);
    EXPECT_TRUE(player.isLoading());
    // The third song counts as finished while the player may still be playing, so both conditions
    // are needed before the stopped state is checked.
    ASSERT_TRUE(rig.runUntil([&] { return rig.finished.size() == 3 && !player.isPlaying(); }));
    EXPECT_EQ(rig.finished, (std::vector<int64_t>{1, 2, 3}));
    // At the end of the queue the player stays on the last song, set back to its start.
    EXPECT_EQ(player.currentIndex(), 2);
    EXPECT_EQ(player.currentTime(), 0);
    EXPECT_FALSE(player.isLoading());
    EXPECT_FALSE(rig.out->isRunning());
    EXPECT_FALSE(player.notice());

    std::vector<float> all = rig.out->recorded();
    std::vector<float> left;
    // The recording interleaves two channels, so every second sample is the left one.
    for (size_t i = 0; i < all.size(); i += 2)
        left.push_back(all[i]);
    auto first = std::find_if(left.begin(), left.end(), [](float v) { return v != 0; }) - left.begin();
    // The distance from the last sounding sample back to the reversed end is its index plus one,
    // so last is one past it and last - first is the length of the sound.
    auto last = left.rend() - std::find_if(left.rbegin(), left.rend(), [](float v) { return v != 0; });
    // Three songs of 13,230 frames at 44.1 kHz are 3 × 14,400 samples at 48 kHz, back to back.
    EXPECT_NEAR(double(last - first), 3 * 14400, 3);
    // A tone may touch zero for a sample or two, so only three zeros in a row count as a gap. The
    // count starts again at each sample that isn't zero.
    int zeros = 0;
    for (auto i = first; i < last; ++i) {
        zeros = left[size_t(i)] == 0 ? zeros + 1 : 0;
        ASSERT_LT(zeros, 3) << "a gap at " << i - first;
    }
}

TEST_F(PlayerTest, RepeatOnePlaysTheSongAgainAndAgain)
{
    // The mode goes from off to all to one, so two calls reach repeat one.
    player.cycleRepeatMode();
    player.cycleRepeatMode();
    ASSERT_EQ(player.repeatMode(), RepeatMode::one);
    player.play({abc[0]}, 0);
    ASSERT_TRUE(rig.runUntil([&] { return rig.finished.size() == 3; }));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.currentIndex(), 0);
    player.pause();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(rig.out->isRunning());
}

TEST_F(PlayerTest, RepeatAllWrapsToTheFirstSong)
{
    player.cycleRepeatMode();
    // Starts on the second of two songs: 2 ends, the queue wraps to 1, and after that song 2 is
    // current again at index 1.
    player.play({abc[0], abc[1]}, 1);
    ASSERT_TRUE(rig.runUntil([&] { return rig.finished.size() == 2; }));
    EXPECT_EQ(rig.finished, (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(player.currentIndex(), 1);
    EXPECT_TRUE(player.isPlaying());
}

TEST_F(PlayerTest, SongsThatWontPlayAreSkippedThenGivenUpOn)
{
    // Under repeat all the queue has no end, so only a limit on failures can stop the skipping.
    // Each of the three songs is tried once; the third failure gives up.
    player.cycleRepeatMode();  // all
    player.play({song(1, "missing1.flac"), song(2, "missing2.flac"), song(3, "missing3.flac")}, 0);
    ASSERT_TRUE(rig.runUntil([&] { return !player.isLoading() && rig.notices.size() >= 3; }));
    // Further steps prove that the player has really stopped trying: a fourth notice would show up
    // here.
    for (int i = 0; i < 50; ++i)
        rig.step();
    ASSERT_EQ(rig.notices.size(), 3u);
    EXPECT_EQ(rig.notices[0].headline, "Skipped a song that wouldn't play");
    EXPECT_EQ(rig.notices[1].headline, "Skipped a song that wouldn't play");
    EXPECT_EQ(rig.notices[2].headline, "Can't play this song");
    EXPECT_FALSE(rig.notices[2].detail.empty());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(rig.finished.empty());
}

TEST_F(PlayerTest, FileWithoutFramesCannotPlay)
{
    // A WAV header announcing no audio data.
    std::string wav = "RIFF";
    // WAV numbers are stored with the lowest byte first, whatever the machine's own order.
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // The size of 36 covers what follows it: 4 bytes for WAVE, 24 for the format chunk and 8 for
    // the head of the data chunk, which announces zero bytes.
    wav += le32(36) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(44100) + le32(44100 * 4) + le16(4) + le16(16);
    wav += "data" + le32(0);
    test::writeFile(*folder / "empty.wav", wav);
    player.play({song(9, "empty.wav")}, 0);
    ASSERT_TRUE(rig.runUntil([&] { return !rig.notices.empty(); }));
    EXPECT_EQ(rig.notices.back().headline, "Can't play this song");
    EXPECT_EQ(rig.notices.back().detail, "This audio file contains no playable frames.");
}

TEST_F(PlayerTest, SeeksStartOnWholeFramesWithinTheSong)
{
    Track two = song(5, "long.flac", 2.0);
    struct Case {
        double request, expected;
    };
    // The file has 88,200 frames at 44.1 kHz. A request past the end lands on the last frame,
    // 88,199, a little under 2 seconds, and one before the start lands on 0.
    const Case cases[] = {{1.25, 1.25}, {-3, 0}, {500, (88200.0 - 1) / 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        player.play({two}, 0);
        // The song is still loading, so the seek changes where it will start and doesn't interrupt
        // any sound.
        player.seek(c.request);
        ASSERT_TRUE(rig.runUntil([&] { return player.isPlaying(); }));
        EXPECT_DOUBLE_EQ(player.currentTime(), c.expected);
        EXPECT_DOUBLE_EQ(player.duration(), 2.0);
        player.pause();
    }
}

TEST_F(PlayerTest, PausingWhileLoadingCancelsTheLoad)
{
    player.play(abc, 0);
    player.togglePlayPause();
    EXPECT_FALSE(player.isLoading());
    // Gives the cancelled opening time to finish: its late result must neither start playback nor
    // leave a sound in the recording.
    for (int i = 0; i < 100; ++i)
        rig.step();
    EXPECT_FALSE(player.isPlaying());
    for (float v : rig.out->recorded())
        ASSERT_EQ(v, 0.0f);
    // The cancelled song is still current, so the same button loads it again.
    player.togglePlayPause();
    ASSERT_TRUE(rig.runUntil([&] { return player.isPlaying(); }));
}

TEST_F(PlayerTest, SeekingWhileStoppedOnlyMovesThePosition)
{
    // These records take the default length of 10 seconds, so a seek to 3 seconds is in range even
    // though the files last 0.3. While stopped, the record's length is what counts.
    std::vector<Track> songs = {song(1, "a.flac"), song(2, "b.flac")};
    player.play(songs, 1);
    player.pause();
    player.seek(3.0);
    EXPECT_EQ(player.currentTime(), 3.0);
    EXPECT_FALSE(player.isLoading());
    player.previous();  // at 3.0 seconds: the previous entry
    EXPECT_EQ(player.currentIndex(), 0);
    // Going to another entry starts loading it, so each step below pauses first to make the seek a
    // seek while stopped.
    player.pause();
    player.seek(3.1);
    player.previous();  // the first entry always restarts
    EXPECT_EQ(player.currentIndex(), 0);
    EXPECT_EQ(player.currentTime(), 0);
    player.jump(1);
    player.pause();
    // The limit itself still goes back: 3.0 seconds went to the previous entry above, and 3.1
    // restarts the song.
    player.seek(3.1);
    player.previous();  // past 3 seconds: restart
    EXPECT_EQ(player.currentIndex(), 1);
    EXPECT_EQ(player.currentTime(), 0);
}

TEST_F(PlayerTest, NextFollowsTheRepeatMode)
{
    player.play(abc, 2);
    // The last song has nothing after it with repeat off, so the call changes nothing and the load
    // under way isn't cancelled.
    player.next();
    EXPECT_EQ(player.currentIndex(), 2);
    EXPECT_TRUE(player.isLoading());  // the song goes on
    player.cycleRepeatMode();
    player.cycleRepeatMode();  // one: moves on like off
    // Repeat one applies only when a song ends by itself. Asking for the next song doesn't restart
    // the current one, and at the end of the queue it stays put.
    player.next();
    EXPECT_EQ(player.currentIndex(), 2);
    player.cycleRepeatMode();
    player.cycleRepeatMode();  // all
    player.next();
    EXPECT_EQ(player.currentIndex(), 0);
    // An index outside the queue is ignored, not clamped as the start index of play is.
    player.jump(7);
    EXPECT_EQ(player.currentIndex(), 0);
}

TEST_F(PlayerTest, RemovingEntriesKeepsTheCurrentSong)
{
    std::vector<Track> songs = {song(1, "a.flac"), song(2, "b.flac"), song(3, "c.flac"), song(2, "b.flac")};
    player.play(songs, 2);
    // The current entry can't be removed this way, so all four entries remain.
    player.removeFromQueue(2);
    EXPECT_EQ(player.queue().size(), 4u);
    // An entry before the current one goes, so the current index drops from 2 to 1 while song 3
    // stays current. Only this copy of song 2 leaves; the one at the end stays in both orders.
    player.removeFromQueue(1);
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{1, 3, 2}));
    EXPECT_EQ(player.currentIndex(), 1);
    EXPECT_EQ(ids(player.unshuffledQueue()), (std::vector<int64_t>{1, 3, 2}));
    EXPECT_EQ(player.currentTrack()->id, 3);
}

TEST_F(PlayerTest, RemovingThePreparedSongPreparesTheOneAfter)
{
    player.play(abc, 0);
    ASSERT_TRUE(rig.runUntil([&] { return player.isPlaying(); }));
    // Gives the player time to prepare song 2 for the gapless change. Three steps are 3,072 of the
    // song's 14,400 samples, so song 1 is still sounding when its successor is removed.
    for (int i = 0; i < 3; ++i)
        rig.step();
    player.removeFromQueue(1);
    ASSERT_TRUE(rig.runUntil([&] { return rig.finished.size() == 2 && !player.isPlaying(); }));
    // Song 2 must not be heard or reported even though it may already have been prepared.
    EXPECT_EQ(rig.finished, (std::vector<int64_t>{1, 3}));
}

TEST_F(PlayerTest, PlayClampsTheStartAndIgnoresNothing)
{
    std::vector<Track> five;
    for (int i = 1; i <= 5; ++i)
        five.push_back(song(i, "a.flac"));
    player.play(five, -3);
    EXPECT_EQ(player.currentIndex(), 0);
    player.play(five, 99);
    EXPECT_EQ(player.currentIndex(), 4);
    // An empty list is ignored altogether; the queue and the place stay as they were.
    player.play({}, 0);
    EXPECT_EQ(player.queue().size(), 5u);
    EXPECT_EQ(player.currentIndex(), 4);
}

TEST_F(PlayerTest, PlayNextAndAddToQueue)
{
    std::vector<Track> songs = {song(1, "a.flac"), song(2, "b.flac"), song(3, "c.flac")};
    player.playNext({song(7, "a.flac")});  // nothing current: plays them
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{7}));
    player.play(songs, 0);
    // The new songs go in behind the current one in the order given, in both orders, and the
    // current index doesn't move.
    player.playNext({song(8, "a.flac"), song(9, "b.flac")});
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{1, 8, 9, 2, 3}));
    EXPECT_EQ(ids(player.unshuffledQueue()), (std::vector<int64_t>{1, 8, 9, 2, 3}));
    EXPECT_EQ(player.currentIndex(), 0);
    // Song 1 is already in the queue. Ordinary queues allow duplicates, so it is added again.
    player.addToQueue({song(1, "a.flac")});
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{1, 8, 9, 2, 3, 1}));
    EXPECT_EQ(ids(player.unshuffledQueue()), (std::vector<int64_t>{1, 8, 9, 2, 3, 1}));
}

TEST_F(PlayerTest, ShuffleKeepsThePlayedPartAndTurnsBack)
{
    std::vector<Track> ten;
    for (int i = 1; i <= 10; ++i)
        ten.push_back(song(i, "a.flac"));
    player.play(ten, 3);
    player.toggleShuffle();
    EXPECT_TRUE(player.shuffleEnabled());
    auto shuffled = ids(player.queue());
    // The songs up to and including the current one keep their places. The order of the rest is
    // random, so after this check the ids are sorted to show only that none was lost or doubled.
    EXPECT_EQ(std::vector<int64_t>(shuffled.begin(), shuffled.begin() + 4), (std::vector<int64_t>{1, 2, 3, 4}));
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, ids(ten));
    player.toggleShuffle();
    EXPECT_EQ(ids(player.queue()), ids(ten));
    // Turning shuffle off finds the current song again in the unshuffled order: song 4 is at index
    // 3.
    EXPECT_EQ(player.currentIndex(), 3);

    player.toggleShuffle();
    std::vector<Track> abcd = {song(1, "a.flac"), song(2, "a.flac"), song(3, "a.flac"), song(4, "a.flac")};
    // With shuffle already on, the chosen song goes to the front and the others follow in random
    // order, so index 2 of the list becomes index 0 of the queue. Turning shuffle off puts it back
    // at 2.
    player.play(abcd, 2);
    EXPECT_EQ(player.currentIndex(), 0);
    EXPECT_EQ(player.queue().front().id, 3);
    EXPECT_EQ(ids(player.unshuffledQueue()), ids(abcd));
    player.toggleShuffle();
    EXPECT_EQ(ids(player.queue()), ids(abcd));
    EXPECT_EQ(player.currentIndex(), 2);
}

TEST_F(PlayerTest, RepeatCycleAndEqualAssignmentsStayQuiet)
{
    int changes = 0;
    QObject::connect(&player, &Player::repeatModeChanged, [&] { ++changes; });
    for (int i = 0; i < 3; ++i)
        player.cycleRepeatMode();
    EXPECT_EQ(player.repeatMode(), RepeatMode::off);
    EXPECT_EQ(changes, 3);

    int queueChanges = 0;
    QObject::connect(&player, &Player::queueChanged, [&] { ++queueChanges; });
    std::vector<Track> songs = {song(1, "a.flac"), song(2, "b.flac")};
    player.play(songs, 0);
    // The same songs with another start give an equal queue, so only the place changes and the
    // queue signal stays silent.
    player.play(songs, 1);
    EXPECT_EQ(queueChanges, 1);
    player.addToQueue({song(1, "a.flac")});
    EXPECT_EQ(queueChanges, 2);
}

}

namespace folvia {

TEST_F(PlayerTest, DeletedSongsLeaveEveryListButTheCurrentEntry)
{
    std::vector<Track> abcd = {song(1, "a.flac"), song(2, "b.flac"), song(3, "c.flac"), song(4, "a.flac")};
    player.play(abcd, 2);
    // The current entry survives the deletion of its song, because it may be sounding.
    player.forgetTracks({3});
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(player.currentIndex(), 2);
    player.forgetTracks({1});
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{2, 3, 4}));
    EXPECT_EQ(player.currentIndex(), 1);
    EXPECT_EQ(ids(player.unshuffledQueue()), (std::vector<int64_t>{2, 3, 4}));

    player.play({song(3, "c.flac"), song(8, "a.flac"), song(3, "c.flac")}, 0);
    // Only the later copy leaves the queue, while the current one at index 0 stays. The unshuffled
    // order keeps both copies of the current song.
    player.forgetTracks({3});
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{3, 8}));
    EXPECT_EQ(ids(player.unshuffledQueue()), (std::vector<int64_t>{3, 8, 3}));

    int changes = 0;
    QObject::connect(&player, &Player::queueChanged, [&] { ++changes; });
    player.forgetTracks({42});
    EXPECT_EQ(changes, 0);
}

TEST_F(PlayerTest, FreshRecordsReplaceHeldOnesInPlace)
{
    player.play({song(1, "a.flac"), song(2, "b.flac"), song(1, "a.flac")}, 1);
    EXPECT_EQ(player.heldTrackIDs(), (std::set<int64_t>{1, 2}));
    int changes = 0;
    QObject::connect(&player, &Player::queueChanged, [&] { ++changes; });
    // The record is equal to the one held, so there is nothing to announce.
    player.replaceTracks({{1, song(1, "a.flac")}});
    EXPECT_EQ(changes, 0);
    Track renamed = song(1, "a.flac");
    renamed.title = "Renamed";
    // Both copies of song 1 are replaced under a single signal, and song 77, which isn't held, is
    // ignored and not added.
    player.replaceTracks({{1, renamed}, {77, song(77, "x.flac")}});
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(player.queue().size(), 3u);
    EXPECT_EQ(player.queue()[0].title, "Renamed");
    EXPECT_EQ(player.queue()[2].title, "Renamed");
    EXPECT_EQ(player.unshuffledQueue()[2].title, "Renamed");
    EXPECT_EQ(player.currentIndex(), 1);
}

TEST_F(PlayerTest, TheCoverOfTheCurrentSongArrivesAndALateOneIsDropped)
{
    std::vector<std::pair<int64_t, std::function<void(const QImage&)>>> asked;
    // Keeps each request open instead of answering it, so the test decides when a cover arrives.
    // It is set before play, so the first song's request is caught.
    player.artwork = [&](const Track& s, std::function<void(const QImage&)> done) {
        asked.emplace_back(s.id, std::move(done));
    };
    QImage cover(4, 4, QImage::Format_RGB32);
    cover.fill(Qt::red);
    player.play(abc, 0);
    ASSERT_TRUE(rig.runUntil([&] { return player.isPlaying(); }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, 1);
    asked[0].second(cover);
    // Copies of a QImage share their cache key, so equal keys show that this is the very image
    // handed over, without comparing pixels.
    EXPECT_EQ(player.nowPlayingArtwork().cacheKey(), cover.cacheKey());

    // The gapless change to the next song asks for its cover and lets go of the old one.
    ASSERT_TRUE(rig.runUntil([&] { return player.currentIndex() == 1; }));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].first, 2);
    EXPECT_TRUE(player.nowPlayingArtwork().isNull());
    asked[0].second(cover);
    EXPECT_TRUE(player.nowPlayingArtwork().isNull()) << "the first song's cover came too late";
    // An empty image answers that there is no cover, and the artwork simply stays empty.
    asked[1].second(QImage());
    EXPECT_TRUE(player.nowPlayingArtwork().isNull());
}

TEST_F(PlayerTest, EachKindOfFailureGivesItsNotice)
{
    test::writeFile(*folder / "garbage.flac", std::string(20000, 'x'));
    struct Case {
        const char* name;
        std::string file;
        std::string detail;  // empty: any
    };
    const Case cases[] = {
        {"missing file", "gone.flac", ""},
        {"not audio", "garbage.flac", ""},
        {"no frames", "empty.wav", "This audio file contains no playable frames."},
    };
    test::writeFile(*folder / "empty.wav", [] {
        auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
        auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
        return "RIFF" + le32(36) + "WAVEfmt " + le32(16) + le16(1) + le16(2) + le32(44100) + le32(44100 * 4) + le16(4) + le16(16) + "data" + le32(0);
    }());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Followed by a song that plays: skipped, with the notice kept after the skip.
        rig.notices.clear();
        // The lists of the rig span the whole test, so each round empties them before it counts
        // its own notices.
        rig.finished.clear();
        player.play({song(1, c.file), abc[1]}, 0);
        // Playing can only mean the second song, since the first can't be opened.
        ASSERT_TRUE(rig.runUntil([&] { return player.isPlaying(); }));
        ASSERT_EQ(rig.notices.size(), 1u);
        EXPECT_EQ(rig.notices[0].headline, "Skipped a song that wouldn't play");
        EXPECT_FALSE(rig.notices[0].detail.empty());
        if (!c.detail.empty()) {
            EXPECT_EQ(rig.notices[0].detail, c.detail);
        }
        EXPECT_EQ(player.currentIndex(), 1);
        ASSERT_TRUE(player.notice());
        player.pause();

        // Alone: playback stops on it, and playing again tries it again.
        rig.notices.clear();
        player.play({song(1, c.file)}, 0);
        ASSERT_TRUE(rig.runUntil([&] { return !rig.notices.empty() && !player.isLoading(); }));
        EXPECT_EQ(rig.notices.back().headline, "Can't play this song");
        EXPECT_EQ(player.currentIndex(), 0);
        // The notices aren't cleared before this, so the failure of the second try is recognized
        // by a count of 2.
        player.togglePlayPause();
        EXPECT_FALSE(player.notice()) << "a new load clears the notice";
        ASSERT_TRUE(rig.runUntil([&] { return rig.notices.size() == 2 && !player.isLoading(); }));
        EXPECT_EQ(rig.notices.back().headline, "Can't play this song");
    }
}

// Opening a song waits on the disk: a FIFO's open blocks until a writer comes, as a file on a
// stalled network mount would. The window's event loop must go on meanwhile; the writer is let
// in only once it has, and gives up after a while, so a player that blocks fails, not hangs.
TEST_F(PlayerTest, OpeningASongThatHangsLeavesTheEventLoopRunning)
{
    const std::filesystem::path fifo = *folder / "stalled.flac";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::mutex mutex;
    std::condition_variable changed;
    bool loopRan = false;
    std::atomic<bool> stop = false;
    std::atomic<bool> letInByLoop = false;
    std::thread writer([&] {
        {
            // The lock is released while waiting, which lets the timer set the flag. The result is
            // true if the loop ran within ten seconds and false if the time ran out; either way
            // the writer goes on and frees the player.
            std::unique_lock lock(mutex);
            letInByLoop = changed.wait_for(lock, std::chrono::seconds(10), [&] { return loopRan; });
        }
        // Every open of the reader meets a writer that closes at once: the file is empty.
        while (!stop) {
            // Blocks until the player opens the other end for reading.
            int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd >= 0)
                ::close(fd);
        }
    });

    player.play({song(7, "stalled.flac")}, 0);
    // Fires only when events are processed, so the flag proves that the loop turned after play was
    // called.
    QTimer::singleShot(20, [&] {
        std::lock_guard lock(mutex);
        loopRan = true;
        changed.notify_all();
    });
    // The result is stored and checked only after the join. A failed ASSERT here would leave the
    // test with the thread still joinable, and destroying such a thread ends the whole program.
    const bool failed = rig.runUntil([&] { return !rig.notices.empty() && !player.isLoading(); });
    // Set before the reader is opened, so a writer freed by it sees the flag and leaves its loop.
    stop = true;
    // A writer waiting in open() is let through by a reader that doesn't wait.
    int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // The reading end stays open until the thread is done, so a writer that gets to its open()
    // only now doesn't block either.
    writer.join();
    if (fd >= 0)
        ::close(fd);
    std::filesystem::remove(fifo);

    EXPECT_TRUE(letInByLoop) << "the event loop stood still while the song was opened";
    ASSERT_TRUE(failed);
    EXPECT_EQ(rig.notices.back().headline, "Can't play this song");
}

TEST_F(PlayerTest, AChangedOutputRestartsOnlyASoundingSong)
{
    Track two = song(5, "long.flac", 2.0);
    player.play({two}, 0);
    ASSERT_TRUE(rig.runUntil([&] { return player.isPlaying() && player.preciseTime() > 0.5; }));
    player.outputConfigurationChanged();
    // The restart must begin soon, so the limit is 50 steps instead of the usual 20,000.
    ASSERT_TRUE(rig.runUntil([&] { return player.isLoading(); }, 50));
    // The new load starts from the place reached, not from the beginning of the song.
    EXPECT_GT(player.currentTime(), 0.5);
    ASSERT_TRUE(rig.runUntil([&] { return player.isPlaying(); }));
    EXPECT_GT(player.currentTime(), 0.5);

    player.pause();
    const double at = player.currentTime();
    player.outputConfigurationChanged();
    // Gives a restart time to show; a paused song must stay paused at exactly the same place.
    for (int i = 0; i < 20; ++i)
        rig.step();
    EXPECT_FALSE(player.isLoading());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), at);
}

// Without an output no song can play: the chosen one stays chosen, the queue stays as it was,
// and the notice says what is missing. Once there is an output, playing again plays it.
TEST_F(PlayerTest, WithNoOutputTheChosenSongStaysAndTheNoticeSaysTheOutputIsMissing)
{
    rig.out->failStarts("No audio output device is available.");
    player.play(abc, 1);
    ASSERT_TRUE(rig.runUntil([&] { return player.notice() && !player.isLoading(); }));
    // If the missing output were treated like a broken file, the player would skip on to song 3 in
    // these steps and give more notices.
    for (int i = 0; i < 20; ++i)
        rig.step();
    EXPECT_EQ(player.currentIndex(), 1);
    EXPECT_EQ(ids(player.queue()), ids(abc));
    EXPECT_FALSE(player.isPlaying());
    ASSERT_EQ(rig.notices.size(), 1u);
    EXPECT_EQ(rig.notices[0].headline, "Can't play this song");
    // The detail joins the player's own wording with the reason the output gave, so both parts are
    // looked for.
    EXPECT_NE(rig.notices[0].detail.find("no sound output"), std::string::npos) << rig.notices[0].detail;
    EXPECT_NE(rig.notices[0].detail.find("No audio output device is available."), std::string::npos);

    rig.out->failStarts("");
    // The same button tries the chosen song again, and the old notice goes as soon as the new load
    // begins.
    player.togglePlayPause();
    EXPECT_FALSE(player.notice());
    ASSERT_TRUE(rig.runUntil([&] { return player.isPlaying(); }));
    EXPECT_EQ(player.currentIndex(), 1);
}

TEST_F(PlayerTest, ANoticeGoesOnceTheSongAfterItHasPlayedOrWhenTheUserActs)
{
    player.play({song(1, "gone.flac"), abc[0], abc[1]}, 0);
    ASSERT_TRUE(rig.runUntil([&] { return player.isPlaying(); }));
    EXPECT_EQ(player.currentIndex(), 1);
    EXPECT_TRUE(player.notice()) << "kept while the song after the skipped one plays";
    // Song 1 at index 1 has now played to its end, and this, not the mere start of a song, removes
    // the notice.
    ASSERT_TRUE(rig.runUntil([&] { return player.currentIndex() == 2; }));
    EXPECT_FALSE(player.notice());
    player.pause();

    const std::pair<const char*, std::function<void()>> actions[] = {
        {"pause", [&] { player.pause(); }},
        {"play or pause", [&] { player.togglePlayPause(); }},
        {"shuffle", [&] { player.toggleShuffle(); }},
        {"repeat", [&] { player.cycleRepeatMode(); }},
        {"add to the queue", [&] { player.addToQueue({abc[2]}); }},
        {"seek", [&] { player.seek(0); }},
    };
    for (const auto& [name, act] : actions) {
        SCOPED_TRACE(name);
        player.play({song(1, "gone.flac")}, 0);
        ASSERT_TRUE(rig.runUntil([&] { return player.notice() && !player.isLoading(); }));
        ASSERT_EQ(player.notice()->headline, "Can't play this song");
        // No step follows before the check, so the action itself has to clear the notice; a later
        // event would come too late.
        act();
        EXPECT_FALSE(player.notice());
        // Some actions start the song again, so each round ends stopped before the next one builds
        // its own failure.
        player.pause();
    }
}

}
