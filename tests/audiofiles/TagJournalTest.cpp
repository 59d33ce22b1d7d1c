/*
 * Checks that a song edited in place can be restored after an interrupted write. The old bytes of
 * each changed region go into a journal beside the song, together with the song's name and old
 * size, and a later recovery, write or sweep uses them to roll back. Most interrupted states are
 * built by hand from half-changed song bytes and an encoded journal; the tests then compare the
 * song's bytes and look whether the journal is gone. Staged edits run in the order stage, patch,
 * finish, and putBack undoes them.
 */
#include "audiofiles/TagJournal.h"
#include "audiofiles/TagWriter.h"

#include "support/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

namespace fs = std::filesystem;
using namespace folvia;
using TagJournal::Contents;
using TagJournal::Recovery;

namespace {

// A song whose bytes are `now`, with the journal a write cut short would have left behind.
fs::path leftBehind(const fs::path& folder, const std::string& now, const Contents& before)
{
    fs::create_directories(folder);
    // The file takes its name from the journal's songName, since a journal that names another song
    // is discarded instead of applied.
    fs::path song = folder / before.songName;
    test::writeFile(song, now);
    test::writeFile(TagJournal::pathFor(song), TagJournal::encode(before));
    return song;
}

}

TEST(TagJournal, EncodesAndRefusesEveryTornOrAlteredJournal)
{
    // The second region ends at 9 + 3 = 12, exactly the old size, which is the furthest a saved
    // region may reach. The last check of this test goes one too far, with 2 + 3 = 5 against a
    // size of 4.
    Contents contents{"01 Song.mp3", 12, {{0, "ID3old"}, {9, "xyz"}}};
    std::string whole = TagJournal::encode(contents);
    auto back = TagJournal::decode(whole);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->songName, contents.songName);
    EXPECT_EQ(back->sizeBefore, 12u);
    EXPECT_EQ(back->old, contents.old);

    for (size_t cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(TagJournal::decode(whole.substr(0, cut))) << "cut at " << cut;
    // XOR with 0x20 flips one bit, so the byte is sure to differ whatever it held. The decoder may
    // not ignore a change at any position.
    for (size_t at = 0; at < whole.size(); ++at) {
        std::string altered = whole;
        altered[at] = char(altered[at] ^ 0x20);
        EXPECT_FALSE(TagJournal::decode(altered)) << "byte " << at;
    }
    EXPECT_FALSE(TagJournal::decode(TagJournal::encode({"s.mp3", 4, {{2, "abc"}}}))) << "old bytes past the old end";
}

TEST(TagJournal, NamesAreHiddenBesideTheSongAndRecognised)
{
    fs::path journal = TagJournal::pathFor("/music/A/B/01 Song.mp3");
    EXPECT_EQ(journal.parent_path(), fs::path("/music/A/B"));
    EXPECT_TRUE(TagJournal::isJournalName(journal.filename().string()));
    EXPECT_NE(journal, TagJournal::pathFor("/music/A/B/02 Song.mp3"));
    EXPECT_FALSE(TagJournal::isJournalName(".folvia-journal-xyz"));
    // A journal must not pass for an ordinary leftover, because deleting it unapplied would lose
    // the old bytes its song needs.
    EXPECT_FALSE(TagWriter::isLeftoverName(journal.filename().string()));
}

TEST(TagJournal, RecoveryRollsBackWholeJournalsAndDropsTheRest)
{
    test::TempDir dir;
    const Contents before{"s.mp3", 10, {{0, "0123"}, {7, "789"}}};
    struct Case {
        const char* name;
        std::string now;
        std::string journal;  // "" for the whole journal of `before`
        Recovery expected;
        std::string after;
    };
    std::string whole = TagJournal::encode(before);
    // The journal holds bytes 0 to 3 and 7 to 9, so 456 is never restored and has to be intact in
    // the song. In the second case 0123 and 789 go back over ABCD and XYZ, and cutting the file to
    // the old size of 10 removes the W. A song of 3 bytes can't be the one of 10 that was
    // journalled, so it stays as it is.
    std::vector<Case> cases = {
        {"cut inside the second region", "ABCD456X89", "", Recovery::rolledBack, "0123456789"},
        {"written past the old end", "ABCD456XYZW", "", Recovery::rolledBack, "0123456789"},
        {"torn journal: the song was not touched yet", "0123456789", whole.substr(0, whole.size() - 1),
         Recovery::discarded, "0123456789"},
        {"another song's journal", "ABCD456789", TagJournal::encode({"t.mp3", 10, {{0, "0123"}}}),
         Recovery::discarded, "ABCD456789"},
        {"song shorter than before", "ABC", "", Recovery::discarded, "ABC"},
    };
    for (const auto& c : cases) {
        fs::path song = leftBehind(dir / c.name, c.now, before);
        if (!c.journal.empty())
            test::writeFile(TagJournal::pathFor(song), c.journal);
        TagJournal::SongLock lock(song);
        EXPECT_EQ(TagJournal::recover(song), c.expected) << c.name;
        EXPECT_EQ(test::readFile(song), c.after) << c.name;
        EXPECT_FALSE(fs::exists(TagJournal::pathFor(song))) << c.name;
        // The journal is gone after either outcome, so running recovery again finds nothing to do.
        EXPECT_EQ(TagJournal::recover(song), Recovery::none) << c.name;
    }
}

TEST(TagJournal, OverwriteLeavesNoJournalAndTheNextWriteRollsBackFirst)
{
    test::TempDir dir;
    fs::path song = dir / "s.mp3";
    test::writeFile(song, "0123456789");
    // The second patch starts at 8 in a song of ten bytes, so it replaces 89 and makes the file
    // one byte longer.
    TagJournal::overwrite(song, {{0, "ab"}, {8, "XYZ"}});
    EXPECT_EQ(test::readFile(song), "ab234567XYZ");
    EXPECT_FALSE(fs::exists(TagJournal::pathFor(song)));

    // A write of an MP3 cut short: new ID3v2 bytes in front, the old ID3v1 tag still at the end.
    fs::path mp3 = dir / "cut.mp3";
    test::makeAudio(mp3, 0.5, {"-write_id3v1", "1", "-metadata", "title=Old"});
    std::string old = test::readFile(mp3);
    TagChanges changes;
    changes.title = "New";
    TagWriter::write(changes, mp3);
    std::string fresh = test::readFile(mp3);
    // The byte-by-byte comparison and the splice of the last 128 bytes below work only when both
    // versions have the same length.
    ASSERT_EQ(fresh.size(), old.size()) << "the new title fits in place";
    std::vector<TagJournal::Patch> oldBytes;
    // Each differing byte becomes a patch of its own, in rising order, so the last patch has the
    // highest offset.
    for (size_t i = 0; i < old.size(); ++i)
        if (old[i] != fresh[i])
            oldBytes.push_back({i, old.substr(i, 1)});
    ASSERT_FALSE(oldBytes.empty());
    ASSERT_GT(oldBytes.back().offset, old.size() - 128) << "the ID3v1 tag changed too";
    std::string torn = fresh.substr(0, old.size() - 128) + old.substr(old.size() - 128);
    test::writeFile(mp3, torn);
    test::writeFile(TagJournal::pathFor(mp3), TagJournal::encode({"cut.mp3", old.size(), oldBytes}));

    // Only the artist is set, so the old title can come back only through the rollback; the torn
    // song has the new one in front.
    TagChanges none;
    none.artist = "Someone";
    TagWriter::write(none, mp3);
    EXPECT_FALSE(fs::exists(TagJournal::pathFor(mp3)));
    std::string after = test::readFile(mp3);
    // An ID3v1 tag fills the last 128 bytes and starts with the three letters TAG and a title of
    // 30 bytes, which makes 33.
    EXPECT_EQ(after.substr(after.size() - 128, 33), old.substr(old.size() - 128, 33)) << "the old title is back in ID3v1";
}

// A patch is journalled and written only where it changes the song, so an in-place tag write
// that rewrites its padding costs the few bytes it changes; the song ends up the same, and
// goes back the same.
TEST(TagJournal, APatchKeepsOnlyTheBytesItChanges)
{
    struct Case {
        const char* name;
        TagJournal::Patch patch;
        std::string after;
        std::vector<TagJournal::Patch> written;
        std::vector<TagJournal::Patch> journalled;
    };
    // In the first case the patch meets 234567 at offset 2: the equal 23 and 7 are trimmed from
    // its ends, leaving x5y at 4, and the equal 5 in between stays. Bytes added at offset 10 have
    // no old bytes, so their journal entry is empty and the recorded size of 10 is what undoes
    // them.
    const std::vector<Case> cases = {
        {"middle", {2, "23x5y7"}, "0123x5y789", {{4, "x5y"}}, {{4, "456"}}},
        {"unchanged", {1, "1234"}, "0123456789", {}, {}},
        {"both ends", {0, "a12345678b"}, "a12345678b", {{0, "a12345678b"}}, {{0, "0123456789"}}},
        {"past the end", {7, "789ab"}, "0123456789ab", {{10, "ab"}}, {{10, ""}}},
        {"at the end", {10, "ab"}, "0123456789ab", {{10, "ab"}}, {{10, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path song = dir / "s.flac";
        test::writeFile(song, "0123456789");

        // The journal is already on disk when stage returns, so it can be read here before the
        // patch is applied.
        TagJournal::Staged staged = TagJournal::stage(song, {c.patch});
        EXPECT_EQ(staged.patches, c.written);
        const auto journal = TagJournal::decode(test::readFile(staged.journal));
        ASSERT_TRUE(journal);
        EXPECT_EQ(journal->old, c.journalled);
        EXPECT_EQ(journal->sizeBefore, 10u);

        TagJournal::patch(staged, true);
        TagJournal::finish(staged);
        EXPECT_EQ(test::readFile(song), c.after);
        // Called after finish, so an edit that went through completely can still be undone, growth
        // included.
        TagJournal::putBack(staged);
        EXPECT_EQ(test::readFile(song), "0123456789");
        EXPECT_FALSE(fs::exists(staged.journal));
    }
}

TEST(TagJournal, TheSweepRollsBackBeforeItDeletesAndSparesWritesInProgress)
{
    test::TempDir dir;
    fs::path root = dir / "Music";
    const Contents before{"s.flac", 6, {{0, "fLaC"}}};
    fs::path cut = leftBehind(root / "A" / "Cut", "XXXXab", before);
    fs::path busy = leftBehind(root / "A" / "Busy", "YYYYab", before);
    fs::path tornYoung = root / "A" / "Young" / TagJournal::pathFor("x.flac").filename();
    fs::path tornOld = root / "A" / "Old" / TagJournal::pathFor("x.flac").filename();
    // Neither torn journal has a song beside it, so age alone separates them: one is new, the
    // other is set back two hours against a limit of 3600 seconds.
    for (const fs::path& torn : {tornYoung, tornOld}) {
        fs::create_directories(torn.parent_path());
        test::writeFile(torn, "FOLVIAJ1 torn");
    }
    fs::last_write_time(tornOld, fs::file_time_type::clock::now() - std::chrono::hours(2));

    // Holding the lock makes this song look like one being written. Its journal is as whole as the
    // one in Cut, so only the lock keeps the sweep away.
    std::optional<TagJournal::SongLock> writing = TagJournal::SongLock::tryLock(busy);
    ASSERT_TRUE(writing);
    LeftoverSweep sweep = TagWriter::sweepLeftovers(root, 3600);
    EXPECT_EQ(sweep.rolledBack, 1);
    EXPECT_EQ(test::readFile(cut), "fLaCab");
    EXPECT_FALSE(fs::exists(TagJournal::pathFor(cut)));
    EXPECT_EQ(test::readFile(busy), "YYYYab") << "a write in progress is left alone";
    EXPECT_TRUE(fs::exists(TagJournal::pathFor(busy)));
    EXPECT_TRUE(fs::exists(tornYoung));
    EXPECT_FALSE(fs::exists(tornOld));

    // Once the lock is free the same journal is rolled back, although it is younger than the
    // limit: age matters for torn journals, not for whole ones.
    writing.reset();
    EXPECT_EQ(TagWriter::sweepLeftovers(root, 3600).rolledBack, 1);
    EXPECT_EQ(test::readFile(busy), "fLaCab");
}
