/*
 * Runs NetworkSharing's repair of M4A files that Sonos can't read against real files and a real
 * library. A scan compiles the list of unreadable songs; the fix then rewrites each into a copy,
 * checks the copy's audio, swaps it in while holding the write gate, and records the new size and
 * digest. Tests step into that sequence through the hooks in SharingSetup, which must be set
 * before scanned() builds the NetworkSharing from them. Both steps are asynchronous, so results
 * are read after waitFor returns.
 */
#include "audiofiles/AudioID.h"
#include "audiofiles/FastStart.h"
#include "audiofiles/SongFileWriteGate.h"
#include "audiofiles/WriterChecks.h"
#include "bytes/Bytes.h"
#include "sharing/NetworkSharing.h"
#include "sharing/Waiting.h"
#include "store/StoreTestSupport.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace folvia {
namespace {

namespace fs = std::filesystem;
using test::waitFor;

// What the library holds for one song. `md5` is empty when the column is NULL, which is how a
// forgotten digest shows.
struct Row {
    std::optional<std::string> md5;
    int64_t size = 0;
    bool cloned = false;
    std::string audioID;
};

// Library songs whose files are made with ffmpeg: index last, a 64-bit media-data header,
// already fine, an .mp4, and one whose file is missing.
struct RepairFixture : testing::Test {
    test::TempDir dir;
    fs::path music = dir / "Music";
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(dir / "Support");
    std::shared_ptr<SongFileWriteGate> gate = std::make_shared<SongFileWriteGate>();
    std::map<std::string, int64_t> ids;
    SharingSetup setup;

    // Also called by hand to start a case afresh, so it must work more than once on the same
    // `dir`.
    void SetUp() override
    {
        fs::create_directories(music / "A" / "B");
        // The two sources differ in length, so the two songs to repair have different audio.
        test::makeAudio(dir / "last.m4a", 2.0, {"-c:a", "aac", "-b:a", "96k"});
        test::makeAudio(dir / "first.m4a", 2.5, {"-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart"});
        fs::copy_file(dir / "last.m4a", music / "A" / "B" / "01 Last.m4a");
        // The upper-case extension checks that the scan finds .M4A as well as .m4a.
        test::writeFile(music / "A" / "B" / "02 Wide.M4A", test::widened(test::readFile(dir / "first.m4a")));
        fs::copy_file(dir / "first.m4a", music / "A" / "B" / "03 Fine.m4a");
        // Has its index last too, yet must stay off the list: the scan is for .m4a files.
        fs::copy_file(dir / "last.m4a", music / "A" / "B" / "04 Video.mp4");
        add("A/B/01 Last.m4a", true);
        add("A/B/02 Wide.M4A", false);
        add("A/B/03 Fine.m4a", false);
        add("A/B/04 Video.mp4", false);
        // No file was made for this row, so the scan has to get past a song it can't open.
        add("A/B/05 Missing.m4a", false);
    }

    void add(const std::string& path, bool cloned)
    {
        test::SongSpec spec;
        spec.storePath = path;
        spec.title = fs::path(path).stem().string();
        spec.cloned = cloned;
        std::error_code error;
        // For the missing song this sets `error` instead of throwing, and the size becomes -1.
        spec.size = int64_t(fs::file_size(music / path, error));
        // Songs share their audio here; only the two to repair carry their real audio IDs.
        if (!error && (path == "A/B/01 Last.m4a" || path == "A/B/02 Wide.M4A"))
            spec.audioID = AudioID::identify(music / path).audioID;
        // No real digest equals "old", so a matching digest after a fix proves that the fix wrote
        // it.
        spec.fileMD5 = "old";
        ids[path] = store->insert(test::newTrack(spec), test::sourceFor("/src/" + path));
    }

    Row row(const std::string& path)
    {
        // The lock is held until the row has been copied out, so the values belong together.
        auto locked = store->locked();
        auto rows = locked.db.query("SELECT file_md5, size, cloned, audio_id FROM tracks WHERE id=?", {ids[path]},
                                    [](const SQLiteDatabase::Row& r) {
                                        return Row{r.isNull(0) ? std::nullopt : std::optional(r.text(0)), r.int64(1),
                                                   r.int64(2) != 0, r.text(3)};
                                    });
        return rows.at(0);
    }

    std::vector<std::string> paths(const std::vector<Track>& songs)
    {
        std::vector<std::string> out;
        for (const Track& song : songs)
            out.push_back(song.storePath);
        return out;
    }

    std::unique_ptr<NetworkSharing> scanned()
    {
        auto sharing = std::make_unique<NetworkSharing>(setup);
        // EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value.
        EXPECT_TRUE(waitFor(sharing->findUnreadable(store, music)));
        return sharing;
    }
};

TEST_F(RepairFixture, findsAndFixesTheFilesSonosCantReadKeepingTheirAudio)
{
    auto sharing = scanned();
    ASSERT_TRUE(sharing->unreadable());
    EXPECT_EQ(paths(*sharing->unreadable()), (std::vector<std::string>{"A/B/01 Last.m4a", "A/B/02 Wide.M4A"}));
    // Of the two songs listed, just "01 Last" is marked as a clone, so the sum is its size alone.
    // A rewritten file shares nothing with its source any more, which is why the sum is 0 after
    // the fix and `cloned` is cleared.
    EXPECT_EQ(sharing->cloneBytes(), row("A/B/01 Last.m4a").size);
    const Row lastBefore = row("A/B/01 Last.m4a");
    const Row wideBefore = row("A/B/02 Wide.M4A");
    // Digest of the decoded sound. The audio ID covers the media data's bytes and would not notice
    // an index pointing at the wrong samples.
    const std::string pcmBefore = test::pcmDigest(music / "A/B/01 Last.m4a");

    ASSERT_TRUE(waitFor(sharing->fixUnreadable(store, music, gate)));
    EXPECT_TRUE(sharing->fixFailures().empty());
    EXPECT_EQ(sharing->unreadable()->size(), 0u);
    EXPECT_FALSE(sharing->fixing());
    EXPECT_EQ(sharing->cloneBytes(), 0);

    for (const auto& [path, before] : {std::pair{"A/B/01 Last.m4a", lastBefore}, std::pair{"A/B/02 Wide.M4A", wideBefore}}) {
        const fs::path file = music / path;
        EXPECT_EQ(FastStart::moovIsLast(file), false) << path;
        EXPECT_EQ(FastStart::hasWideMdat(file), false) << path;
        EXPECT_FALSE(test::probe(file).isEmpty()) << path;
        const AudioIdentity now = AudioID::identify(file);
        // The library keeps its audio ID through a repair, so the rewritten file must still yield
        // the same one.
        EXPECT_EQ(now.audioID, before.audioID) << path;
        const Row after = row(path);
        EXPECT_EQ(after.md5, now.fileMD5) << path;
        EXPECT_EQ(after.size, int64_t(fs::file_size(file))) << path;
        EXPECT_FALSE(after.cloned) << path;
        EXPECT_EQ(test::temporaryFilesIn(file.parent_path()), 0);
    }
    EXPECT_EQ(test::pcmDigest(music / "A/B/01 Last.m4a"), pcmBefore);
}

// Adds 8 to every 32-bit chunk offset of the copy: the media data's bytes stay the same, so
// its audio ID does too, but the index points at the wrong samples.
void shiftChunkOffsets(const fs::path& file)
{
    std::string bytes = test::readFile(file);
    // The copy has been fixed already, so its index lies ahead of the media data and the first
    // match is the table, not chance audio bytes.
    const size_t stco = bytes.find("stco");
    ASSERT_NE(stco, std::string::npos);
    // After the four letters come 4 bytes of version and flags, then the count at +8 and the
    // offsets from +12. With a count of 3 they sit at +12, +16 and +20.
    const uint32_t count = *bytes::be32(bytes::asBytes(bytes), stco + 8);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = stco + 12 + 4 * i;
        std::string moved;
        bytes::appendBE32(moved, *bytes::be32(bytes::asBytes(bytes), at) + 8);
        bytes.replace(at, 4, moved);
    }
    test::writeFile(file, bytes);
}

TEST_F(RepairFixture, leavesASongAsItWasWhenItsRewriteCantBeTrusted)
{
    // Each case breaks a later stage than the one before: checking the copy, swapping it in,
    // recording it. How far the song got decides what must be left behind.
    struct Case {
        std::string name;
        std::function<void(RepairFixture&)> arrange;
        std::string error;
        bool fileChanged;      // the song's file is not the original any more
        bool stillListed;      // the song stays in the list to fix
        bool digestForgotten;  // the row's digest was cleared for the upkeep to read again
    };
    const std::vector<Case> cases = {
        {"offsets moved",
         [](RepairFixture& f) {
             // Does the real rewrite first, so the copy is a well-formed file with the right audio
             // ID and just its decoded sound gives it away.
             f.setup.rewrite = [](const fs::path& song, const fs::path& copy) {
                 FastStart::fixForSonos(song, copy);
                 shiftChunkOffsets(copy);
             };
         },
         "Its audio came out different, so it was left as it was.", false, true, false},
        {"written meanwhile",
         [](RepairFixture& f) {
             // Runs once the copy is ready, so the copy no longer matches the song. Swapping it in
             // would lose the other writer's change.
             f.setup.beforeSwap = [](const fs::path& song) {
                 std::ofstream(song, std::ios::app) << "x";
             };
         },
         "It changed while it was being fixed, so it was left as it was.", true, true, true},
        {"library refuses",
         [](RepairFixture& f) {
             // Fires just for updates that set `size`. Recording the repair is refused, while
             // clearing the digest, which leaves `size` alone, still goes through.
             f.store->locked().db.run(
                 "CREATE TRIGGER refuse BEFORE UPDATE OF size ON tracks BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
         },
         "It was fixed, but the library couldn't record it: SQLite error: disk I/O error", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        setup = {};
        store = std::make_shared<LibraryStore>(dir / ("Support-" + c.name));
        // copy_file throws when its target exists, so the last case's songs must go before SetUp
        // copies them again.
        fs::remove_all(music);
        SetUp();
        // After SetUp, as the trigger belongs in the new library, and before scanned(), which
        // passes the hooks on.
        c.arrange(*this);
        const std::string path = "A/B/01 Last.m4a";
        const std::string original = test::readFile(music / path);
        auto sharing = scanned();
        ASSERT_TRUE(waitFor(sharing->fixUnreadable(store, music, gate)));
        ASSERT_FALSE(sharing->fixFailures().empty());
        // The second song meets the same hook or trigger and can fail too; the first failure
        // belongs to the first song listed.
        EXPECT_EQ(sharing->fixFailures()[0].track.storePath, path);
        EXPECT_EQ(sharing->fixFailures()[0].error.toStdString(), c.error);
        EXPECT_EQ(test::readFile(music / path) != original, c.fileChanged);
        const auto listed = paths(*sharing->unreadable());
        EXPECT_EQ(std::find(listed.begin(), listed.end(), path) != listed.end(), c.stillListed);
        EXPECT_EQ(!row(path).md5.has_value(), c.digestForgotten);
        EXPECT_EQ(test::temporaryFilesIn(music / "A" / "B"), 0);
    }
}

TEST_F(RepairFixture, swapsEachFileInsideTheSongFileWriteGate)
{
    std::vector<std::optional<std::string>> holders;
    // Called once per song just before its swap, so two songs give two entries, both naming the
    // repair as holder. An empty entry would mean a swap outside the gate.
    setup.beforeSwap = [&](const fs::path&) { holders.push_back(gate->busyWith()); };
    auto sharing = scanned();
    ASSERT_TRUE(waitFor(sharing->fixUnreadable(store, music, gate)));
    EXPECT_EQ(holders, (std::vector<std::optional<std::string>>(2, std::string("a repair for Sonos"))));
    // The gate must be free again afterwards, or other writers would stay shut out.
    EXPECT_FALSE(gate->busyWith());
}

TEST_F(RepairFixture, aDiskWithoutRoomForTheClonesStopsTheRunBeforeItStarts)
{
    // Two seconds at 96 kbit/s come to about 24,000 bytes, far more than the 1000 said to be free.
    setup.freeSpace = [](const fs::path&) { return std::optional<uint64_t>(1000); };
    auto sharing = scanned();
    const std::string before = test::readFile(music / "A/B/01 Last.m4a");
    int fixingChanges = 0;
    QObject::connect(sharing.get(), &NetworkSharing::fixingChanged, sharing.get(), [&] { ++fixingChanges; });
    // Being refused still finishes the run normally; the reason is in fixProblem, not among the
    // failures of single songs.
    ASSERT_TRUE(waitFor(sharing->fixUnreadable(store, music, gate)));
    ASSERT_TRUE(sharing->fixProblem());
    EXPECT_TRUE(sharing->fixProblem()->startsWith("There isn't enough free space to rewrite these files"));
    EXPECT_EQ(fixingChanges, 0);
    EXPECT_EQ(sharing->unreadable()->size(), 2u);
    EXPECT_EQ(test::readFile(music / "A/B/01 Last.m4a"), before);
}

TEST_F(RepairFixture, stopsAfterTheSongInHand)
{
    // The hook has to be in `setup` before the NetworkSharing exists, so it reaches it through
    // this pointer, which is filled in before the fix starts.
    NetworkSharing* running = nullptr;
    // Asked for while the first song is being rewritten.
    setup.beforeSwap = [&](const fs::path&) {
        // Queued, so the request is handled by the object's own event loop and not inside the
        // hook.
        QMetaObject::invokeMethod(
            running, [&] { running->setStopFixing(true); }, Qt::QueuedConnection);
    };
    auto sharing = scanned();
    running = sharing.get();
    std::vector<int64_t> done;
    QObject::connect(sharing.get(), &NetworkSharing::fixingChanged, sharing.get(), [&] {
        // The change that ends the run finds fixing() empty and is skipped, which leaves 0 before
        // the first song and 1 after it.
        if (sharing->fixing())
            done.push_back(sharing->fixing()->done);
    });
    ASSERT_TRUE(waitFor(sharing->fixUnreadable(store, music, gate)));
    EXPECT_EQ(done, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(paths(*sharing->unreadable()), (std::vector<std::string>{"A/B/02 Wide.M4A"}));
    EXPECT_EQ(FastStart::moovIsLast(music / "A/B/01 Last.m4a"), false);
    // The request outlives the run it stopped, and the song not reached counts as waiting, not as
    // failed.
    EXPECT_TRUE(sharing->stopFixing());
    EXPECT_TRUE(sharing->fixFailures().empty());
}

TEST_F(RepairFixture, writesTestCopiesIntoTheQuarantine)
{
    auto sharing = scanned();
    Track odd = sharing->unreadable()->at(0);
    // A slash would split the file name into folders; it and the colon each become an underscore
    // in the copy's name.
    odd.groupArtist = "AC/DC";
    odd.album = "Live: 1991";
    Track gone = odd;
    gone.storePath = "A/B/05 Missing.m4a";
    auto copies = sharing->writeTestCopies({odd, gone}, music);
    ASSERT_TRUE(waitFor(copies));
    // The missing song is passed over without failing the whole job, and it isn't counted.
    EXPECT_EQ(copies.result().written, 1);
    EXPECT_EQ(copies.result().folder, music / ".Quarantine" / "Sonos Test Copies");
    const fs::path copy = copies.result().folder / "AC_DC - Live_ 1991 - 01 Last.m4a";
    EXPECT_EQ(FastStart::moovIsLast(copy), false);
    // One entry in the folder: nothing half-written remains from the missing song.
    EXPECT_EQ(std::distance(fs::directory_iterator(copies.result().folder), fs::directory_iterator()), 1);
}

}
}
