/*
 * Checks how a Player saves its queue and place as two JSON files and builds a paused queue from
 * them again. Saving is tested by reading the files back, or by deleting them and seeing whether
 * they reappear; restoring is tested by writing them by hand and answering the player's song
 * lookup from a small in-memory library. The records point at audio files that don't exist, so the
 * tests rest on records and positions, never on sound. No event loop is run: what they check has
 * to happen within the calls themselves.
 */
#include "playback/Player.h"

#include "support/Fixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

namespace folvia {

namespace {

// The audio id is derived from the id, so song 5 has "audio-5", the value the hand-written place
// files must name to match it.
Track track(int64_t id, double duration = 250.4)
{
    Track t;
    t.id = id;
    t.audioID = "audio-" + std::to_string(id);
    t.storePath = "missing-" + std::to_string(id) + ".flac";
    t.duration = duration;
    return t;
}

std::vector<int64_t> ids(const std::vector<Track>& songs)
{
    std::vector<int64_t> out;
    for (const auto& s : songs)
        out.push_back(s.id);
    return out;
}

class PlayerRememberTest : public ::testing::Test {
protected:
    // Must stay declared before the player, whose initializer calls make() and reads this folder's
    // path.
    test::TempDir dir;
    std::unique_ptr<Player> player = make();
    std::map<int64_t, Track> library;

    std::unique_ptr<Player> make()
    {
        auto p = std::make_unique<Player>([](const Track& t) { return std::filesystem::path(t.storePath); },
                                          std::make_unique<platform::NullAudioOutput>(48000));
        p->rememberIn = dir.path();
        return p;
    }

    // Answers before it returns, in the order asked, and silently leaves out ids the library
    // lacks. The library is read at the time of the call, so a test may fill it after the player
    // is made.
    Player::TrackLookup lookup()
    {
        return [this](const std::vector<int64_t>& wanted, std::function<void(std::vector<Track>)> reply) {
            std::vector<Track> found;
            for (int64_t id : wanted)
                if (auto it = library.find(id); it != library.end())
                    found.push_back(it->second);
            reply(found);
        };
    }

    void write(const std::string& queue, const std::string& place)
    {
        test::writeFile(dir / "Remembered Queue.json", queue);
        test::writeFile(dir / "Remembered Place.json", place);
    }

    // The seconds are pasted in as raw JSON, so a caller can pass a number or, with its own
    // quotes, a string of the wrong type.
    std::string place(const std::string& seconds = "30", const std::string& extra = "")
    {
        return R"({"index":2,"audioID":"audio-5","seconds":)" + seconds + R"(,"shuffle":true,"repeatMode":"all")" + extra + "}";
    }
};

}

TEST_F(PlayerRememberTest, WritesBothFilesOnlyWhenTheirContentChanges)
{
    // With an empty queue there is nothing to remember and no file is made.
    player->rememberPlayback();
    EXPECT_FALSE(std::filesystem::exists(dir / "Remembered Queue.json"));

    player->play({track(5), track(9), track(5)}, 1);
    player->pause();  // pausing remembers
    // The first list is the queue as it plays, the second the unshuffled order; both are the same
    // while shuffle is off. Duplicates are written out in full.
    EXPECT_EQ(test::readFile(dir / "Remembered Queue.json"), "[[5,9,5],[5,9,5]]");
    EXPECT_EQ(test::readFile(dir / "Remembered Place.json"),
              R"({"index":1,"audioID":"audio-9","seconds":0,"shuffle":false,"repeatMode":"off"})");

    // With the files gone, a write would show as a new file. None appears, because the player
    // compares with what it last wrote and not with the disk.
    std::filesystem::remove(dir / "Remembered Queue.json");
    std::filesystem::remove(dir / "Remembered Place.json");
    player->rememberPlayback();
    EXPECT_FALSE(std::filesystem::exists(dir / "Remembered Queue.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Remembered Place.json"));

    // Seconds are kept to one decimal, so 12.25 becomes 12.3 and 12.24 becomes 12.2. Only the
    // place changes here, so the queue file must still be absent after the loop.
    for (auto [time, text] : {std::pair{12.25, "12.3"}, std::pair{12.24, "12.2"}}) {
        player->seek(time);
        player->rememberPlayback();
        EXPECT_NE(test::readFile(dir / "Remembered Place.json").find(std::string("\"seconds\":") + text + ","),
                  std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "Remembered Queue.json"));
}

TEST_F(PlayerRememberTest, AFileThatCantBeWrittenIsLoggedWithItsReason)
{
    // A plain file where the folder should be: nothing under it can be written, even as root.
    test::writeFile(dir / "not a folder", "x");
    player->rememberIn = dir / "not a folder";
    test::LogCapture log;
    player->play({track(5)}, 0);
    player->pause();
    // The two files are written independently: the failure of the first doesn't stop the attempt
    // at the second, and each gets its own warning.
    EXPECT_TRUE(log.has(QtWarningMsg, "folvia.playback", {"Couldn't remember the queue", "not a folder"}));
    EXPECT_TRUE(log.has(QtWarningMsg, "folvia.playback", {"Couldn't remember the place in the queue"}));
}

TEST_F(PlayerRememberTest, RestoresBothOrdersWithDuplicatesPaused)
{
    library = {{5, track(5)}, {9, track(9)}};
    // The two orders differ so that a mix-up would show, and the place names index 2, the second
    // copy of song 5.
    write("[[5,9,5],[9,5,5]]", place());
    player->restoreRemembered(lookup());
    EXPECT_EQ(ids(player->queue()), (std::vector<int64_t>{5, 9, 5}));
    EXPECT_EQ(ids(player->unshuffledQueue()), (std::vector<int64_t>{9, 5, 5}));
    EXPECT_EQ(player->currentIndex(), 0);  // the first position of song 5
    EXPECT_TRUE(player->shuffleEnabled());
    EXPECT_EQ(player->repeatMode(), RepeatMode::all);
    EXPECT_EQ(player->currentTime(), 30);
    EXPECT_EQ(player->duration(), 250.4);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->isLoading());

    // An unchanged queue is not written again; the place is.
    std::filesystem::remove(dir / "Remembered Queue.json");
    player->rememberPlayback();
    EXPECT_FALSE(std::filesystem::exists(dir / "Remembered Queue.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Remembered Place.json"));
}

TEST_F(PlayerRememberTest, SkipsSongsGoneFromTheLibrary)
{
    library = {{5, track(5)}};
    // Index 2 is song 5 in the saved list. With 7 and 9 gone it becomes index 0, so the place
    // follows the song and not the number.
    write("[[7,9,5],[9,7]]", place());
    player->restoreRemembered(lookup());
    EXPECT_EQ(ids(player->queue()), (std::vector<int64_t>{5}));
    EXPECT_EQ(ids(player->unshuffledQueue()), (std::vector<int64_t>{5}));  // none left: a copy of the queue
    EXPECT_EQ(player->currentIndex(), 0);
}

TEST_F(PlayerRememberTest, RestoresNothingFromWhatDoesNotFit)
{
    library = {{5, track(5)}, {9, track(9)}};
    // In order: one list instead of two, three lists, an index past the end, no seconds, seconds
    // as a string, an audio id that isn't the song's, a current song gone from the library though
    // song 9 is still there, and text that isn't JSON. One player serves them all because none may
    // leave a queue behind.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[[5,9,5]]", place()},
        {"[[5,9,5],[5],[9]]", place()},
        {"[[5,9,5],[9,5,5]]", R"({"index":3,"audioID":"audio-5","seconds":1,"shuffle":true,"repeatMode":"all"})"},
        {"[[5,9,5],[9,5,5]]", R"({"index":2,"audioID":"audio-5","shuffle":true,"repeatMode":"all"})"},
        {"[[5,9,5],[9,5,5]]", place("\"30\"")},
        {"[[5,9,5],[9,5,5]]", R"({"index":2,"audioID":"other","seconds":1,"shuffle":true,"repeatMode":"all"})"},
        {"[[6,9,6],[9]]", R"({"index":2,"audioID":"audio-6","seconds":1,"shuffle":true,"repeatMode":"all"})"},
        {"not json", place()},
    };
    for (const auto& [queue, place] : cases) {
        SCOPED_TRACE(queue + " " + place);
        write(queue, place);
        player->restoreRemembered(lookup());
        EXPECT_TRUE(player->queue().empty());
    }
}

TEST_F(PlayerRememberTest, PlaceFieldsAreReadLeniently)
{
    library = {{5, track(5)}, {9, track(9)}};
    struct Case {
        std::string seconds, repeat;
        double expectedTime;
        RepeatMode expectedMode;
    };
    // A place 0.9 seconds before the end of a 250.4-second song starts over at 0, and so does a
    // negative one. The repeat mode is matched by exact case, so "ALL" falls back to off without
    // spoiling the rest.
    const Case cases[] = {{"249.5", "all", 0, RepeatMode::all},
                          {"-1", "one", 0, RepeatMode::one},
                          {"30", "ALL", 30, RepeatMode::off}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // A new player each time, since a player that already has a queue wouldn't take the
        // remembered one.
        auto fresh = make();
        write("[[5,9,5],[9,5,5]]", R"({"extra":1,"repeatMode":")" + c.repeat + R"(","seconds":)" + c.seconds + R"(,"shuffle":false,"audioID":"audio-5","index":2})");
        fresh->restoreRemembered(lookup());
        ASSERT_EQ(fresh->queue().size(), 3u);
        EXPECT_EQ(fresh->currentTime(), c.expectedTime);
        EXPECT_EQ(fresh->repeatMode(), c.expectedMode);
    }
}

TEST_F(PlayerRememberTest, AQueueStartedMeanwhileWins)
{
    library = {{5, track(5)}, {9, track(9)}};
    write("[[5,9,5],[9,5,5]]", place());
    std::function<void(std::vector<Track>)> pending;
    // Holds the reply back, as a slow library would, so that the user can start something between
    // the question and the answer.
    player->restoreRemembered([&](const std::vector<int64_t>&, std::function<void(std::vector<Track>)> reply) {
        pending = std::move(reply);
    });
    player->play({track(9)}, 0);
    ASSERT_TRUE(pending);
    // The answer fits the files fully, so only the queue started in the meantime can be the reason
    // that it is dropped.
    pending({track(5), track(9)});
    EXPECT_EQ(ids(player->queue()), (std::vector<int64_t>{9}));
}

}
