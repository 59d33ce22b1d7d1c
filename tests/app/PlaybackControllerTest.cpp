/*
 * Runs the playback controller with a real player on a null output and checks what playing does to
 * the library, the remembered queue, the party and the notices. Tests that need stored songs use a
 * fixture that inserts tracks, writes their audio files and advances the output by hand; the party
 * tests use made-up tracks instead. Plays, album queues and cleanups finish later than the call
 * that starts them, so the tests wait for a visible result before they compare. Several tests are
 * sequences in which each step starts from the queue or party that the step before it left.
 */
#include "app/LibraryModel.h"
#include "app/playback/PlaybackController.h"
#include "app/library/LibraryController.h"
#include "app/SongChanges.h"
#include "app/NoticeBoard.h"
#include "app/cleanup/CleanupController.h"

#include "AppTestSupport.h"
#include "playback/Player.h"
#include "browse/SongTable.h"
#include "cleanup/ClearWinnerRules.h"
#include "cleanup/TrashHome.h"
#include "browse/ui/BrowsePages.h"
#include "browse/ui/SongsView.h"
#include "browse/ui/TrackInspector.h"
#include "app/browse/BrowseController.h"
#include "store/LibraryStore.h"
#include "support/Fixtures.h"
#include "support/BackgroundWork.h"

#include <gtest/gtest.h>

#include <functional>

using namespace folvia;
using folvia::test::ModelFixture;
using folvia::test::waitUntil;

namespace {

// A model over a library of songs with real audio files in its music folder; the test moves
// the null output along.
struct Playing : ModelFixture {
    // Stores one track per title, writes a playable file for each, and returns the tracks as the
    // library reads them back, so they carry their real ids. The tests count on the result
    // following the order of the titles.
    std::vector<Track> add(const std::vector<std::string>& titles, double seconds = 0.3)
    {
        std::vector<int64_t> ids;
        std::filesystem::create_directories(dir / "music/Artist/Album");
        for (const auto& title : titles) {
            LibraryStore::NewTrack track;
            track.audioID = "audio-" + title;
            track.fileMD5 = "md5-" + title;
            track.storePath = "Artist/Album/" + title + ".flac";
            track.tags.title = title;
            track.tags.album = "Album";
            // The ids gathered so far give the position in the album, so the first title becomes
            // track 1.
            track.tags.trackNumber = int(ids.size()) + 1;
            track.tags.duration = seconds;
            track.groupArtist = "Artist";
            track.format = "FLAC";
            track.size = 5;
            // The file is written at the same relative path that the row stores, because the
            // player finds it by joining that path to the music folder.
            test::makeAudio(dir / "music" / track.storePath, seconds);
            LibraryStore::SourceRecord source;
            source.path = "/src/" + title;
            ids.push_back(model->libraryController().store()->insert(track, source));
        }
        return model->libraryController().store()->tracks(ids);
    }

    // The reference belongs to the current model. A test that replaces the model has to ask for
    // the player again.
    Player& player() { return *model->playbackController().player(); }

    template <typename Condition>
    bool playUntil(Condition done, int limit = 20000)
    {
        // Each round lets queued events run, takes one block from the output and sleeps briefly so
        // that other threads get on. With the usual limit the sleeps alone allow 20,000 times 0.3
        // ms, about 6 seconds, before it gives up.
        for (int i = 0; i < limit && !done(); ++i) {
            QCoreApplication::processEvents();
            output->pump(1024);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        // Asks once more, so a condition that came true in the last round still counts as success.
        return done();
    }
};

std::vector<int64_t> ids(const std::vector<Track>& songs)
{
    std::vector<int64_t> out;
    for (const auto& s : songs)
        out.push_back(s.id);
    return out;
}

// A track that is in no library. The length of 180 seconds makes it 3 minutes long, which the
// waiting times in the party tests build on.
Track song(int64_t id, const std::string& title, double duration = 180)
{
    Track t;
    t.id = id;
    t.title = title;
    t.storePath = title + ".flac";
    t.duration = duration;
    return t;
}

}

TEST(PlaybackController, ThePlayerExistsEvenWithoutALibrary)
{
    test::TempDir dir;
    test::writeFile(dir / "support", "a file where the library's folder should be");
    LibraryModel model({dir / "support", dir / "music"}, test::nullPlayback());
    ASSERT_TRUE(model.libraryController().openError());
    ASSERT_NE(model.playbackController().player(), nullptr);
    // Without a library there is no folder to remember a queue in, so the player is left without
    // one.
    EXPECT_FALSE(model.playbackController().player()->rememberIn);
    EXPECT_EQ(model.playbackController().mpris(), nullptr);
    // A finished song has no library to be counted in.
    emit model.playbackController().player()->songFinished(song(1, "One"));
    EXPECT_TRUE(test::waitForBackgroundWork({&model}));
}

TEST(PlaybackController, AFinishedSongCountsAsAPlay)
{
    Playing f;
    const auto songs = f.add({"One", "Two"});
    f.player().play(songs, 0);
    // Being stopped is not enough to show that both songs have ended: the last one must also be
    // current and no load may be under way.
    ASSERT_TRUE(f.playUntil([&] { return !f.player().isPlaying() && f.player().currentIndex() == 1 && !f.player().isLoading(); }));
    // The count is written after the song has ended, so the store is asked again until both plays
    // have arrived.
    ASSERT_TRUE(waitUntil([&] {
        const auto now = f.model->libraryController().store()->tracks({songs[0].id, songs[1].id});
        return now.size() == 2 && now[0].playCount == 1 && now[1].playCount == 1;
    }));
    EXPECT_TRUE(f.model->libraryController().store()->details(songs[0], false).lastPlayed);
}

// The library's path for a song is joined to the music folder only when it stays inside: a row
// naming a file above the folder plays nothing, and the notice says why.
TEST(PlaybackController, ASongWhosePathLeavesTheMusicFolderDoesntPlayAndSaysWhy)
{
    Playing f;
    // The file exists and could be played, so the refusal can come only from where the path leads.
    test::makeAudio(f.dir / "outside.flac", 0.3);
    LibraryStore::NewTrack track;
    track.audioID = "audio-outside";
    track.storePath = "../outside.flac";
    track.tags.title = "Outside";
    track.tags.duration = 0.3;
    track.format = "FLAC";
    LibraryStore::SourceRecord source;
    source.path = "/src/outside";
    const int64_t id = f.model->libraryController().store()->insert(track, source);
    f.player().play(f.model->libraryController().store()->tracks({id}), 0);
    ASSERT_TRUE(f.playUntil([&] { return f.player().notice() && !f.player().isLoading(); }));
    EXPECT_EQ(f.player().notice()->headline, "Can't play this song");
    EXPECT_EQ(f.player().notice()->detail, "The song's path \u201C../outside.flac\u201D leads outside the music folder");
    EXPECT_FALSE(f.player().isPlaying());
}

TEST(PlaybackController, ThePlaysColumnCountsAFinishedSongWithoutAnImport)
{
    Playing f;
    const auto songs = f.add({"One"});
    SongsView view(BrowsePages::uses(f.model.get()), false);
    SongTableModel* table = view.tableModel();
    // A listed song without plays shows an empty cell. The separate text for a missing row keeps
    // that apart from a table that has not loaded, so waiting for "" also waits for the list.
    const auto playsShown = [&] {
        const int row = table->rowOf(songs[0].id);
        return row < 0 ? QStringLiteral("(not listed)")
                       : table->data(table->index(row, int(SongColumn::plays))).toString();
    };
    ASSERT_TRUE(waitUntil([&] { return playsShown() == ""; }));

    f.player().play(songs, 0);
    ASSERT_TRUE(f.playUntil([&] { return !f.player().isPlaying() && !f.player().isLoading(); }));
    EXPECT_TRUE(waitUntil([&] { return playsShown() == "1"; })) << playsShown().toStdString();
}

// A recorded play reloads what shows plays (the Plays column, the selected song's record in
// the info pane) and nothing else: the library's version, which reloads every library view,
// the Cleanup page and the media server, stays.
TEST(PlaybackController, AFinishedSongRefreshesWhatShowsPlaysAndNothingElse)
{
    Playing f;
    const auto songs = f.add({"One"});
    SongsView view(BrowsePages::uses(f.model.get()), false);
    TrackInspector pane(BrowsePages::uses(f.model.get()));
    SongTableModel* table = view.tableModel();
    const auto playsShown = [&] {
        const int row = table->rowOf(songs[0].id);
        return row < 0 ? QStringLiteral("(not listed)") : table->data(table->index(row, int(SongColumn::plays))).toString();
    };
    ASSERT_TRUE(waitUntil([&] { return playsShown() == ""; }));
    f.model->browseController().setSelection({songs[0]});
    // The table and the pane have to be settled before the versions are noted, or work left from
    // opening them could be taken for an effect of the play.
    ASSERT_TRUE(test::waitForBackgroundWork({f.model.get(), &pane}));
    const int64_t version = f.model->noticeBoard().libraryVersion();
    const int64_t plays = f.model->noticeBoard().playsVersion();

    f.player().play(songs, 0);
    ASSERT_TRUE(f.playUntil([&] { return !f.player().isPlaying() && !f.player().isLoading(); }));
    EXPECT_TRUE(waitUntil([&] { return playsShown() == "1"; })) << playsShown().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        const auto& selected = f.model->browseController().selection();
        return selected.size() == 1 && selected[0].playCount == 1;
    }));
    // Lets late work finish before comparing, since a change of version that came after the check
    // would go unnoticed.
    ASSERT_TRUE(test::waitForBackgroundWork({f.model.get(), &pane}));
    EXPECT_EQ(f.model->noticeBoard().libraryVersion(), version);
    // One finished song is one step, so a play reported twice would fail as well.
    EXPECT_EQ(f.model->noticeBoard().playsVersion(), plays + 1);
}

TEST(PlaybackController, TheRememberedQueueComesBackWithTheNextModel)
{
    Playing f;
    // Three seconds per song leave room to stop in the middle of one before it ends.
    const auto songs = f.add({"One", "Two", "Three"}, 3.0);
    f.player().cycleRepeatMode();
    f.player().play(songs, 1);
    ASSERT_TRUE(f.playUntil([&] { return f.player().isPlaying(); }));
    f.player().seek(1.25);
    f.player().pause();
    f.player().toggleShuffle();
    // Taken after shuffling, because this order has to come back exactly and a new shuffle would
    // give another.
    const std::vector<int64_t> order = ids(f.player().queue());
    // What quitting the application does.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    ASSERT_TRUE(std::filesystem::exists(f.dir / "support/Remembered Queue.json"));
    ASSERT_TRUE(std::filesystem::exists(f.dir / "support/Remembered Place.json"));

    // The old model is destroyed before the next one is built, so the two never have the same
    // library folder open together.
    f.model.reset();
    f.model = std::make_unique<LibraryModel>(LibraryFolders{f.dir / "support", f.dir / "music"},
                                             test::nullPlayback(&f.output));
    Player& player = f.player();
    ASSERT_TRUE(waitUntil([&] { return !player.queue().empty(); }));
    EXPECT_EQ(ids(player.queue()), order);
    EXPECT_EQ(ids(player.unshuffledQueue()), ids(songs));
    EXPECT_EQ(player.currentTrack()->id, songs[1].id);
    // The place is kept in tenths of a second: 1.25 is 12.5 tenths, which rounds to 13 and comes
    // back as 1.3.
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.3);
    EXPECT_TRUE(player.shuffleEnabled());
    EXPECT_EQ(player.repeatMode(), RepeatMode::all);
    // The queue returns at rest: nothing plays or loads until the user asks for it.
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isLoading());
}

TEST(PlaybackController, PartyEndsLeaveTheirNotice)
{
    test::PlaybackRig f;
    Player& player = *f.playback.player();
    struct Case {
        const char* name;
        int waiting;
        Player::PartyEnd end;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"host, nothing kept", 0, Player::PartyEnd::endedByHost, std::nullopt},
        {"host, one kept", 1, Player::PartyEnd::endedByHost,
         QStringLiteral("Party's over. Its song is kept: start a party again to pick up where it left off.")},
        {"host, twelve kept", 12, Player::PartyEnd::endedByHost,
         QStringLiteral("Party's over. Its 12 songs are kept: start a party again to pick up where it left off.")},
        {"ran out", 12, Player::PartyEnd::queueRanOut, QStringLiteral("The queue ran out, so the party's over.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Another toast is put up first, so the case without a text shows that ending the party
        // removes an old toast and not merely that it adds none.
        PartyToast earlier;
        earlier.text = QStringLiteral("earlier");
        f.playback.setPartyToast(earlier);
        player.startParty();
        std::vector<Track> songs;
        for (int i = 0; i < c.waiting; ++i)
            songs.push_back(song(100 + i, "Song"));
        player.addToParty(songs, false);
        // Ended by the host while the first added song loads: it and the rest are kept.
        player.finishParty(c.end);
        ASSERT_EQ(f.playback.partyToast().has_value(), c.text.has_value());
        if (c.text) {
            EXPECT_EQ(f.playback.partyToast()->text, *c.text);
            EXPECT_FALSE(f.playback.partyToast()->title);
            EXPECT_FALSE(f.playback.partyToast()->verb);
            EXPECT_FALSE(f.playback.partyToast()->undo);
        }
        // Start the next case with nothing kept.
        player.startParty();
        player.finishParty(Player::PartyEnd::queueRanOut);
    }
}

TEST(PlaybackController, QueueingAtAPartySaysWhereTheSongsLanded)
{
    test::PlaybackRig f;
    Player& player = *f.playback.player();
    std::set<int64_t> noUndo;
    struct Case {
        const char* name;
        std::vector<Track> songs;
        bool next;
        std::optional<QString> verb;
        std::optional<QString> title;
        QString text;
        std::optional<std::set<int64_t>> undo;
    };
    // Songs 1 to 3 last 3 minutes each; song 1 starts the party.
    const Case cases[] = {
        {"first song starts", {song(1, "One")}, false, {}, QStringLiteral("One"), QStringLiteral(" is playing now"), {}},
        {"next", {song(2, "Two"), song(3, "Three")}, true, {}, QStringLiteral("Two"), QStringLiteral(" and 1 more play next"), std::set<int64_t>{2, 3}},
        {"added at the end", {song(4, "Four"), song(2, "Two")}, false, QStringLiteral("Added"), QStringLiteral("Four"), QStringLiteral(" \u2014 3rd in the queue, about 9 min from now \u00b7 1 already queued"), std::set<int64_t>{4}},
        {"one already queued", {song(3, "Three")}, false, {}, QStringLiteral("Three"), QStringLiteral(" is already queued \u2014 2nd in the queue, about 6 min from now"), {}},
        {"the playing one", {song(1, "One")}, true, {}, QStringLiteral("One"), QStringLiteral(" is already queued \u2014 it's playing now"), {}},
        {"all queued", {song(1, "One"), song(4, "Four")}, false, {}, {}, QStringLiteral("Those songs are all queued already."), {}},
    };
    player.startParty();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.playback.queueForParty(c.songs, c.next);
        ASSERT_TRUE(f.playback.partyToast());
        const PartyToast& toast = *f.playback.partyToast();
        EXPECT_EQ(toast.verb, c.verb);
        EXPECT_EQ(toast.title, c.title);
        EXPECT_EQ(toast.text, c.text);
        EXPECT_EQ(toast.undo, c.undo);
    }
    // Songs that were offered again have not been added twice or moved.
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{1, 2, 3, 4}));

    // A song right after the current one waits less than a minute when the current one ends soon.
    player.finishParty(Player::PartyEnd::queueRanOut);
    player.startParty();
    // Five has just 20 seconds to run, so Six, first in line, is less than a minute away and no
    // number of minutes is given.
    player.addToParty({song(5, "Five", 20), song(6, "Six")}, false);
    f.playback.queueForParty({song(6, "Six")}, false);
    EXPECT_EQ(f.playback.partyToast()->text, QStringLiteral(" is already queued \u2014 1st in the queue, in under a minute"));
}

TEST(PlaybackController, ThePartyButtonStartsShowsAndAsks)
{
    test::PlaybackRig f;
    // Counts the requests to open the panel. The controller only asks by signal, and no panel
    // exists in this test.
    struct {
        int n = 0;
        int count() const { return n; }
    } panel;
    QObject::connect(&f.playback, &PlaybackController::partyPanelRequested, [&] { ++panel.n; });
    // The same button does three things in turn: it starts a party, then asks for the panel, and
    // with the panel showing it asks whether to end the party.
    f.playback.partyButton();
    EXPECT_TRUE(f.playback.player()->isPartying());
    EXPECT_EQ(panel.count(), 0);
    f.playback.partyButton();
    EXPECT_EQ(panel.count(), 1);
    EXPECT_FALSE(f.playback.confirmingPartyEnd());
    // The controller has to be told that the panel is showing, because its own request does not
    // count as the panel being open.
    f.playback.setPartyPanelVisible(true);
    f.playback.partyButton();
    EXPECT_TRUE(f.playback.confirmingPartyEnd());
    f.playback.endPartyByHost();
    EXPECT_FALSE(f.playback.player()->isPartying());

    // The menu item asks at once, panel or not.
    f.playback.setConfirmingPartyEnd(false);
    f.playback.setPartyPanelVisible(false);
    f.playback.partyCommand();
    EXPECT_TRUE(f.playback.player()->isPartying());
    f.playback.partyCommand();
    EXPECT_TRUE(f.playback.confirmingPartyEnd());
    EXPECT_EQ(panel.count(), 1);
}

TEST(PlaybackController, SongActionsFillTheQueue)
{
    Playing f;
    const auto songs = f.add({"One", "Two", "Three"});
    const auto [one, two, three] = std::tuple{songs[0].id, songs[1].id, songs[2].id};
    AlbumSummary album;
    album.artist = "Artist";
    album.title = "Album";
    Player& player = f.player();
    // Each action ends in a load; pausing at once keeps the queue where the action left it.
    auto played = [&] {
        // Waits for the load to begin before pausing; a pause given earlier would come before the
        // action had filled the queue.
        const bool loading = waitUntil([&] { return player.isLoading(); });
        player.pause();
        return loading;
    };

    // No song has the id 999, so it is left out. The starting place is found by id in what
    // remains, which makes it index 1 and not 2.
    f.model->playbackController().play({three, 999, one}, one);
    ASSERT_TRUE(played());
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{three, one}));
    EXPECT_EQ(player.currentIndex(), 1);

    // The album's songs are fetched later, so each addition is awaited before the next: 2 plus 3
    // gives 5, and 3 more give 8. Both land behind the current song, so its index stays 1.
    f.model->playbackController().queue(album, false);
    ASSERT_TRUE(waitUntil([&] { return player.queue().size() == 5; }));
    f.model->playbackController().queue(album, true);
    ASSERT_TRUE(waitUntil([&] { return player.queue().size() == 8; }));
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{three, one, one, two, three, one, two, three}));
    EXPECT_EQ(player.currentIndex(), 1);

    f.model->playbackController().play(album, true);
    ASSERT_TRUE(played());
    // The shuffled order is not fixed, so only the size is compared.
    EXPECT_EQ(player.queue().size(), 3u);
    EXPECT_TRUE(player.shuffleEnabled());
    // Shuffle stays on across queues; the chosen first song leads.
    f.model->playbackController().play(album, false);
    ASSERT_TRUE(played());
    EXPECT_EQ(player.queue().front().id, one);
    EXPECT_EQ(ids(player.unshuffledQueue()), ids(songs));

    // While partying, the chosen song joins the party's line.
    player.startParty();
    // Outside a party this would queue both songs and start at the second. At a party the list is
    // not taken over, and just the chosen song is added.
    f.model->playbackController().play({one, two}, two);
    ASSERT_TRUE(waitUntil([&] { return f.model->playbackController().partyToast().has_value(); }));
    EXPECT_EQ(ids(player.queue()), (std::vector<int64_t>{two}));
    EXPECT_EQ(f.model->playbackController().partyToast()->text, QStringLiteral(" is playing now"));

    // Deleted songs leave the queue at once.
    player.finishParty(Player::PartyEnd::queueRanOut);
    // Ending the party brings back the queue from before it, with the same song current.
    ASSERT_EQ(player.currentTrack()->id, one);
    f.model->libraryController().deleteSongs({songs[1]});
    // Checked without waiting, so the queue lets go of the song when deletion is asked for and not
    // when it is done.
    EXPECT_FALSE(player.heldTrackIDs().contains(two));
    // Waits for the deletion to report success or failure, so that it is not still running when
    // the model is destroyed.
    EXPECT_TRUE(waitUntil([&] { return f.model->noticeBoard().lastImportSummary() || f.model->noticeBoard().alert(); }));
}

TEST(PlaybackController, ACopyTheTrashRefusesStaysItselfInTheQueueAndTheNoticeSaysSo)
{
    Playing f;
    const test::TrashHome home(f.dir.path());
    const auto songs = f.add({"Keep", "Stuck", "Gone"});
    const int64_t keep = songs[0].id, stuck = songs[1].id, gone = songs[2].id;
    // A copy whose file is gone already is removed without the Trash.
    std::filesystem::remove(f.dir / "music" / songs[2].storePath);
    Player& player = f.player();
    player.play(songs, 0);
    // The replaced copies are looked for in this queue, so all three have to be in it before the
    // first step.
    ASSERT_TRUE(waitUntil([&] { return player.queue().size() == 3; }));

    DuplicateGroup group;
    for (const Track& song : songs)
        group.copies.push_back({.track = song});
    // Keep and Stuck are the only copies here, because Gone has already been removed by the first
    // step when this winner is used.
    ClearWinner winner{.keep = group.copies[0], .remove = group.copies[1]};

    struct Step {
        const char* what;
        bool refusing;
        std::function<void()> act;
        QString notice;
        std::vector<int64_t> queue;
    };
    const QString refused = QString::fromUtf8("\u201CStuck.flac\u201D couldn't be moved to the Trash and stays in the library");
    // The steps share one queue. It starts as Keep, Stuck, Gone. The first removes Gone and puts
    // Keep in its place, while Stuck is refused and stays. The second changes nothing. The third
    // succeeds, so Stuck is replaced too and all three places hold Keep.
    const Step steps[] = {
        {"a group, the Trash refusing one copy", true, [&] { f.model->cleanupController().removeDuplicates(group, {stuck, gone}); }, QString::fromUtf8("Removed 1 copy of \u201CKeep\u201D, moved to the Trash \u00B7 its playlists play the copy kept \u00B7 ") + refused, {keep, stuck, keep}},
        {"a clear winner the Trash refuses", true, [&] { f.model->cleanupController().removeClearWinners({winner}); }, QStringLiteral("No duplicate copy was removed: ") + refused, {keep, stuck, keep}},
        {"the same winner once the Trash takes it", false, [&] { f.model->cleanupController().removeClearWinners({winner}); }, QString::fromUtf8("Removed 1 duplicate copy, moved to the Trash \u00B7 their playlists play the copies kept"), {keep, keep, keep}},
    };
    for (const Step& step : steps) {
        // The refusal lasts as long as this object, so it can cover one step and be lifted for the
        // next.
        std::optional<test::RefusingTrash> refusing;
        if (step.refusing)
            refusing.emplace(f.dir.path());
        step.act();
        // The work has to be marked as begun when the call returns. Without this check, the wait
        // for its end could pass before it had started.
        ASSERT_TRUE(f.model->songChanges().cleanupWork()) << step.what;
        ASSERT_TRUE(waitUntil([&] { return !f.model->songChanges().cleanupWork(); })) << step.what;
        refusing.reset();
        EXPECT_EQ(f.model->noticeBoard().lastImportSummary(), step.notice) << step.what;
        EXPECT_EQ(ids(player.queue()), step.queue) << step.what;
    }
}
