/*
 * Checks tag changes as plain values, then the writer that puts them into files, then batches that
 * stage several songs and land them together. Most tests on disk note a song's bytes or mode, make
 * one call and compare, so a failed write has to leave the song byte for byte and no ".folvia-"
 * file beside it. The byte-level calls run on small text files; batches and the full-disk cases
 * need real audio from ffmpeg. A batch goes through stage, land, putBack and finish in that order.
 * Tests that need a read-only folder or a mounted disk skip themselves where they can't have one.
 */
#include "audiofiles/AudioTags.h"
#include "audiofiles/TagJournal.h"
#include "audiofiles/TagReader.h"
#include "audiofiles/TagWriter.h"
#include "audiofiles/WriterChecks.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/ReadOnlyFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

using namespace folvia;
namespace fs = std::filesystem;

TEST(TagChanges, EmptinessAndFieldNames)
{
    TagChanges none;
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(none.fieldNames().empty());

    // An empty string is still a change: it asks for the picture to go, while an unset optional
    // leaves the picture alone. isEmpty therefore has to ask whether a field is set, not whether
    // its text is empty.
    TagChanges removeArt;
    removeArt.artwork = std::string();
    EXPECT_FALSE(removeArt.isEmpty());

    TagChanges yearAndArt;
    yearAndArt.year = 1999;
    yearAndArt.artwork = "x";
    EXPECT_EQ(yearAndArt.fieldNames(), (std::vector<std::string>{"Year", "Art"}));

    // These values go in by position, so adding or moving a member in TagChanges changes what this
    // line sets.
    TagChanges all{"t", "a", "aa", "al", "g", 1, 2, 3, "p"};
    EXPECT_EQ(all.fieldNames(),
              (std::vector<std::string>{"Title", "Artist", "Album Artist", "Album", "Genre", "Year", "Track", "Disc", "Art"}));
}

TEST(TagChanges, EqualityTreatsCanonicallyEquivalentTextsAsEqual)
{
    // C3 A9 is one code point, é, while "e" plus CC 81 is a letter followed by a combining accent.
    // They are the same text in different bytes, so a plain byte comparison would report a change
    // that nobody made. The third value differs from the second only in its case and must stay
    // unequal.
    TagChanges precomposed, decomposed, other;
    precomposed.title = "Caf\xC3\xA9";
    decomposed.title = "Cafe\xCC\x81";
    other.title = "cafe\xCC\x81";
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_FALSE(precomposed == other);
}

// The record holds the wanted tags and the file the present ones; needed returns only what must be
// written to make the file agree. A removal is written as a value: an empty string for a text, 0
// for a number.
TEST(TagChanges, NeededComparesEachField)
{
    struct Case {
        const char* name;
        AudioTags record, file;
        TagChanges expected;
    };
    auto tags = [](std::string title, std::optional<int> year = {}, std::optional<int> track = {}) {
        AudioTags t;
        t.title = std::move(title);
        t.year = year;
        t.trackNumber = track;
        return t;
    };
    // The title is optional here, unlike in the helper above, because unset and empty mean
    // different things: change({}, 0) leaves the title alone and clears the year, while change("")
    // clears the title.
    auto change = [](std::optional<std::string> title, std::optional<int> year = {}, std::optional<int> track = {}) {
        TagChanges c;
        c.title = std::move(title);
        c.year = year;
        c.trackNumber = track;
        return c;
    };
    // Texts are compared after trimming, and E2 80 A8 (U+2028, the line separator) counts as white
    // space. For numbers, 0 and none are the same: a record track of 0 against no track needs
    // nothing, but a missing year against 1999 gives 0, which removes it.
    const Case cases[] = {
        {"same", tags("Song"), tags("Song"), {}},
        {"surrounding white space", tags(" Song\t"), tags("Song\xE2\x80\xA8"), {}},
        {"decomposed accent", tags("Caf\xC3\xA9"), tags("Cafe\xCC\x81"), {}},
        {"case matters", tags("song"), tags("Song"), change("song")},
        {"trimmed record value", tags(" New "), tags("Old"), change("New")},
        {"empty record title removes", tags(""), tags("Old"), change("")},
        {"year the record lacks becomes 0", tags("S"), tags("S", 1999), change({}, 0)},
        {"both lack the year", tags("S"), tags("S"), {}},
        {"record track 0 against none", tags("S", {}, 0), tags("S"), {}},
        {"record year against none", tags("S", 2001), tags("S"), change({}, 2001)},
        {"different track", tags("S", {}, 4), tags("S", {}, 3), change({}, {}, 4)},
    };
    for (const Case& c : cases) {
        TagChanges got = TagChanges::needed(c.record, c.file);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_FALSE(got.artwork) << c.name;
    }
    // The table's helpers set only title, year and track, so the other fields are tried here.
    // Genre and album artist are gained, the disc number 2 that the record lacks becomes 0, and
    // artist and album, empty on both sides, stay unset.
    AudioTags record, file;
    record.genre = "Rock";
    record.albumArtist = "X";
    file.discNumber = 2;
    TagChanges got = TagChanges::needed(record, file);
    EXPECT_EQ(got.genre, "Rock");
    EXPECT_EQ(got.albumArtist, "X");
    EXPECT_EQ(got.discNumber, 0);
    EXPECT_FALSE(got.artist);
    EXPECT_FALSE(got.album);
}

// The accepted form is narrow: the ".folvia-" prefix, a UUID in either case, then exactly one
// extension that isn't empty. Anything looser could match a file that the writer didn't make.
TEST(TagWriterNames, LeftoverNames)
{
    const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    EXPECT_TRUE(TagWriter::isLeftoverName(".folvia-" + uuid + ".mp3"));
    EXPECT_TRUE(TagWriter::isLeftoverName(".folvia-0f8fad5b-d9cb-469f-a165-70867728950e.flac"));
    EXPECT_FALSE(TagWriter::isLeftoverName(".folvia-" + uuid));
    EXPECT_FALSE(TagWriter::isLeftoverName(".folvia-" + uuid + "."));
    EXPECT_FALSE(TagWriter::isLeftoverName(".folvia-not-a-uuid.mp3"));
    EXPECT_FALSE(TagWriter::isLeftoverName(".folvia-" + uuid + ".tmp.mp3"));
    EXPECT_FALSE(TagWriter::isLeftoverName("folvia-" + uuid + ".mp3"));
}

// Lying in the song's own folder keeps the temporary on the same file system, which a plain rename
// over the song requires.
TEST(TagWriterNames, TemporaryLiesBesideTheSongWithAFreshUpperCaseUUID)
{
    fs::path song = "/music/A/B/01 Song.MP3";
    fs::path a = TagWriter::temporary(song);
    fs::path b = TagWriter::temporary(song, "m4a");
    EXPECT_EQ(a.parent_path(), song.parent_path());
    std::string name = a.filename().string();
    // 8 characters of ".folvia-", 36 of UUID text and 4 of ".MP3" make 48. This is an ASSERT
    // because the substr calls below count on that length.
    ASSERT_EQ(name.size(), 8 + 36 + 4);
    EXPECT_EQ(name.substr(name.size() - 4), ".MP3");
    // Upper-casing leaves digits and hyphens as they are, so this fails only if the UUID has a
    // lower-case letter.
    EXPECT_EQ(name.substr(8, 36), QString::fromStdString(name.substr(8, 36)).toUpper().toStdString());
    EXPECT_TRUE(TagWriter::isLeftoverName(name));
    EXPECT_EQ(b.extension(), ".m4a");
    // Both names were made for the same song, so different UUIDs show that each call draws a new
    // one.
    EXPECT_NE(a.filename().string().substr(8, 36), b.filename().string().substr(8, 36));
}

// Empty changes have to return before any other step: the .wav extension would otherwise throw as
// unsupported, and making the song writable would turn 0444 into 0644.
TEST(TagWriter, EmptyChangesTouchNothingEvenForUnsupportedReadOnlyFiles)
{
    test::TempDir dir;
    fs::path song = dir / "song.wav";
    test::writeFile(song, "RIFF....");
    chmod(song.c_str(), 0444);
    struct stat before {};
    stat(song.c_str(), &before);
    EXPECT_NO_THROW(TagWriter::write(TagChanges{}, song));
    struct stat after {};
    stat(song.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // The nanosecond part shows a write that falls within the same second as the first one.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(test::readFile(song), "RIFF....");
}

TEST(TagWriter, UnsupportedExtensionsKeepTheirSpellingInTheMessage)
{
    test::TempDir dir;
    TagChanges changes;
    changes.title = "x";
    for (const char* name : {"song.WAV", "song.ogg"}) {
        test::writeFile(dir / name, "data");
        try {
            TagWriter::write(changes, dir / name);
            // FAIL returns from the whole test, so the second name isn't tried once the first goes
            // through without an error.
            FAIL() << name;
        } catch (const TagWriterError& e) {
            EXPECT_EQ(e.kind(), TagWriterError::Kind::unsupported);
            std::string ext = fs::path(name).extension().string();
            EXPECT_EQ(std::string(e.what()), "Can't write tags into this file: Folvia doesn't write " + ext + " tags.");
        }
    }
    EXPECT_STREQ(TagWriterError::malformed("a frame with no name").what(),
                 "The file's tags couldn't be read: a frame with no name.");
}

TEST(TagWriter, MakeWritableAddsOwnerWriteOnlyWhenMissing)
{
    test::TempDir dir;
    // Each pair is the mode before and after. Only the owner's write bit, 0200, is added: 0444
    // becomes 0644 and 0400 becomes 0600, while 0640 already has it and stays.
    const std::pair<mode_t, mode_t> cases[] = {{0444, 0644}, {0640, 0640}, {0400, 0600}};
    for (auto [before, expected] : cases) {
        fs::path song = dir / "s.mp3";
        test::writeFile(song, "x");
        chmod(song.c_str(), before);
        TagWriter::makeWritable(song);
        struct stat st {};
        stat(song.c_str(), &st);
        // st_mode also holds the file type, which the mask 07777 strips before the comparison.
        EXPECT_EQ(st.st_mode & 07777, expected) << std::oct << before;
    }
    EXPECT_THROW(TagWriter::makeWritable(dir / "missing.mp3"), fs::filesystem_error);
}

TEST(TagWriter, RewriteReplacesTheHeadAndKeepsTheRestAndPermissions)
{
    test::TempDir dir;
    fs::path song = dir / "s.mp3";
    // A 3 MiB tail of 'a' with a marker every 4097 bytes. As 4097 is 16 * 256 + 1, the markers
    // count 0, 1, 2 and so on, wrapping at 256, and each sits one byte further into its 4096-byte
    // block, so a lost, repeated or swapped block shows in the comparison.
    std::string tail(3 << 20, 'a');
    for (size_t i = 0; i < tail.size(); i += 4097)
        tail[i] = char(i);
    test::writeFile(song, "OLDHEAD" + tail);
    chmod(song.c_str(), 0640);
    // The last argument is where the kept part begins: 7 is the length of "OLDHEAD", so the result
    // is "NEW" followed by the tail.
    TagWriter::rewrite(song, "NEW", 7);
    EXPECT_EQ(test::readFile(song), "NEW" + tail);
    struct stat st {};
    stat(song.c_str(), &st);
    // A newly created file gets its mode from the umask, so 0640 can only survive if the rewrite
    // carries it over.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::temporaryFilesIn(dir.path()), 0);
}

TEST(TagWriter, ARewriteThatRunsOutOfSpaceLeavesTheSongAndNoTemporary)
{
    test::TempDir dir;
    fs::path song = dir / "s.mp3";
    std::string original(2 << 20, 'z');
    test::writeFile(song, original);
    {
        // The limit lives in its own block so that it is lifted before the checks read the song
        // back.
        test::FileSizeLimit full(1 << 20);
        // With offset 0 the new file would hold 4096 bytes plus the whole 2 MiB song, about twice
        // the 1 MiB limit, so the copy breaks off partway, after the temporary exists.
        EXPECT_THROW(TagWriter::rewrite(song, std::string(4096, 'h'), 0), fs::filesystem_error);
    }
    EXPECT_EQ(test::readFile(song), original);
    EXPECT_EQ(test::temporaryFilesIn(dir.path()), 0);
}

TEST(TagWriter, ARewriteInAReadOnlyFolderLeavesTheSong)
{
    test::TempDir dir;
    fs::create_directory(dir / "ro");
    fs::path song = dir / "ro" / "s.mp3";
    test::writeFile(song, "keep");
    test::ReadOnlyFolder readOnly(dir / "ro");
    if (!readOnly.ok())
        GTEST_SKIP() << readOnly.why();
    // A rewrite needs a new file beside the song, so a folder that takes no new entries stops it
    // even though the song itself could be opened.
    EXPECT_THROW(TagWriter::rewrite(song, "new", 0), fs::filesystem_error);
    readOnly.release();
    EXPECT_EQ(test::readFile(song), "keep");
    EXPECT_EQ(test::temporaryFilesIn(dir / "ro"), 0);
}

TEST(TagWriter, OverwriteWritesInPlace)
{
    test::TempDir dir;
    fs::path song = dir / "s.mp3";
    test::writeFile(song, "0123456789");
    // Two bytes at offset 3 replace "34" and nothing moves. The next call starts at 9, the last
    // byte, so "X" replaces "9" and "YZ" makes the file grow from 10 to 12 bytes.
    TagWriter::overwrite(song, "ab", 3);
    EXPECT_EQ(test::readFile(song), "012ab56789");
    TagWriter::overwrite(song, "XYZ", 9);
    EXPECT_EQ(test::readFile(song), "012ab5678XYZ");
}

TEST(TagWriter, SweepRemovesOldLeftoversAndTheFoldersTheyLeaveEmpty)
{
    test::TempDir dir;
    fs::path root = dir / "Music";
    // Takes its name from TagWriter::temporary so that the sweep recognises it. The date is set
    // after the body is written, since writing would make the file new again.
    auto leftover = [](const fs::path& folder, int minutesOld, const std::string& body) {
        fs::create_directories(folder);
        fs::path file = TagWriter::temporary(folder / "song.mp3");
        test::writeFile(file, body);
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutesOld));
        return file;
    };
    // The sweep below gets 3600 seconds, so 59 minutes is too young to remove and 61 is old
    // enough.
    fs::path fresh = leftover(root / "Fresh" / "Album", 59, "fresh");
    // Once the leftover is gone, Album holds only a .DS_Store, and then so does Gone. Such a
    // folder counts as empty, and the removal has to climb from Album to Gone.
    leftover(root / "Gone" / "Album", 61, "12345");
    test::writeFile(root / "Gone" / "Album" / ".DS_Store", "");
    test::writeFile(root / "Gone" / ".DS_Store", "");
    leftover(root / "Kept" / "Album", 61, "123");
    test::writeFile(root / "Kept" / "Album" / "01 Song.mp3", "song");
    leftover(root, 120, "1");
    fs::create_directories(root / "Other");
    test::writeFile(root / "Other" / "x.folvia", "not ours");

    LeftoverSweep sweep = TagWriter::sweepLeftovers(root, 3600);
    // The three are the 5 bytes in Gone, 3 in Kept and 1 in the root itself, 9 in all. The fresh
    // file and the removed .DS_Store files aren't counted.
    EXPECT_EQ(sweep.files, 3);
    EXPECT_EQ(sweep.bytes, 9);
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(root / "Gone"));
    EXPECT_TRUE(fs::exists(root / "Kept" / "Album" / "01 Song.mp3"));
    EXPECT_EQ(test::temporaryFilesIn(root / "Kept" / "Album"), 0);
    EXPECT_TRUE(fs::exists(root));
    // A root that doesn't exist gives an empty result, not an exception.
    EXPECT_EQ(TagWriter::sweepLeftovers(dir / "missing", 3600).files, 0);
}

namespace {

// A song made by ffmpeg with the title "Old". An MP3 has no room in its tag, so a first write
// rewrites it; a FLAC has padding, so it is written in place; an M4A is always rewritten.
fs::path madeSong(const fs::path& folder, const std::string& name)
{
    const fs::path song = folder / name;
    std::vector<std::string> args = {"-metadata", "title=Old"};
    if (song.extension() == ".mp3")
        args.insert(args.end(), {"-id3v2_version", "3"});
    test::makeAudio(song, 0.5, args);
    return song;
}

TagChanges titled(const std::string& title)
{
    TagChanges changes;
    changes.title = title;
    return changes;
}

}

// A batch writes each song's new file (or journal) beside it, leaves the songs alone until it
// lands, then swaps all in; a landed song is put back on request, and finishing leaves nothing.
TEST(TagWriteBatch, LandsEveryStagedSongAndPutsBackOnRequest)
{
    // inPlace says which way the song should be written: through a journal with its size
    // unchanged, or as a new file of another size. putBack picks the songs that are restored after
    // landing, so each format is tried both ways.
    struct Case {
        const char* name;
        bool inPlace;
        bool putBack;
    };
    const std::vector<Case> cases = {
        {"rewritten.mp3", false, false},
        {"back.mp3", false, true},
        {"patched.flac", true, false},
        {"back.flac", true, true},
        {"rewritten.m4a", false, false},
        {"back.m4a", false, true},
    };
    test::TempDir dir;
    std::vector<std::string> before;
    // The batch gets its number of slots up front, and the same index names a song in stage, in
    // land's result and in putBack.
    TagWriteBatch batch(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const fs::path song = madeSong(dir.path(), cases[i].name);
        before.push_back(test::readFile(song));
        batch.stage(i, titled("New title"), song);
        EXPECT_EQ(test::readFile(song), before[i]) << cases[i].name;
        // Only a song patched in place has a journal at this point; the others have a complete new
        // file waiting beside them.
        EXPECT_EQ(fs::exists(TagJournal::pathFor(song)), cases[i].inPlace) << cases[i].name;
    }
    const std::vector<std::optional<std::string>> landed = batch.land();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const fs::path song = dir / cases[i].name;
        // land gives one entry per slot, and nullopt means that the song landed.
        EXPECT_EQ(landed[i], std::nullopt);
        EXPECT_EQ(TagReader::read(song, "").title, "New title");
        EXPECT_FALSE(fs::exists(TagJournal::pathFor(song)));
        // "New title" is six bytes longer than "Old". A FLAC's padding takes that up and its size
        // stays the same, while a rewritten song must come out at a different size.
        EXPECT_EQ(fs::file_size(song) == before[i].size(), cases[i].inPlace);
        if (cases[i].putBack) {
            // Putting back belongs between land and finish, while the batch still has what it
            // needs to restore the old bytes.
            batch.putBack(i);
            EXPECT_EQ(test::readFile(song), before[i]);
        }
    }
    batch.finish();
    for (size_t i = 0; i < cases.size(); ++i) {
        if (!cases[i].putBack) {
            EXPECT_EQ(TagReader::read(dir / cases[i].name, "").title, "New title") << cases[i].name;
        }
    }
    EXPECT_EQ(test::temporaryFilesIn(dir.path()), 0);
}

// A batch dropped before it lands leaves every song as it was and nothing beside them.
TEST(TagWriteBatch, ABatchThatNeverLandsLeavesTheSongs)
{
    test::TempDir dir;
    const fs::path rewritten = madeSong(dir.path(), "a.mp3");
    const fs::path patched = madeSong(dir.path(), "b.flac");
    const std::string beforeRewritten = test::readFile(rewritten);
    const std::string beforePatched = test::readFile(patched);
    {
        // The block ends the batch without land or finish, so its destructor alone has to clear
        // away the MP3's new file and the FLAC's journal.
        TagWriteBatch batch(2);
        batch.stage(0, titled("New"), rewritten);
        batch.stage(1, titled("New"), patched);
    }
    EXPECT_EQ(test::readFile(rewritten), beforeRewritten);
    EXPECT_EQ(test::readFile(patched), beforePatched);
    EXPECT_EQ(test::temporaryFilesIn(dir.path()), 0);
}

namespace {

// A small file system of its own (root only), filled up to `freeBytes` free.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& point) : point_(point)
    {
        fs::create_directories(point);
        // The command returns 0 only when the mount worked. Any other result, such as not being
        // root, just makes ok() false, and the test can skip.
        mounted_ = std::system(("mount -t tmpfs -o size=2m tmpfs '" + point.string() + "' 2>/dev/null").c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(point_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }

    void fillLeaving(uint64_t freeBytes)
    {
        struct statvfs info {};
        ASSERT_EQ(::statvfs(point_.c_str(), &info), 0);
        // f_bavail counts blocks of f_frsize bytes. With 1200 KiB available and 100 KiB to leave,
        // the filler takes 1100 KiB.
        const uint64_t available = uint64_t(info.f_bavail) * info.f_frsize;
        // Keeps the unsigned subtraction below from wrapping round. ASSERT macros return without a
        // value, which is why this method is void.
        ASSERT_GT(available, freeBytes);
        test::writeFile(point_ / "filler", std::string(available - freeBytes, 'f'));
    }

private:
    fs::path point_;
    bool mounted_ = false;
};

}

// A write that finds the disk full fails naming the song, not the journal or the new file it
// was writing beside the song, whether it goes in place or rewrites, alone or in a batch.
TEST(TagWriter, AFullDiskNamesTheSong)
{
    struct Case {
        const char* name;
        size_t pictureBytes;  // the same size as the song holds goes in place; larger rewrites
        bool batched;
    };
    const std::vector<Case> cases = {
        {"in place", 300 << 10, false},
        {"rewrite", 600 << 10, false},
        {"in place, batched", 300 << 10, true},
        {"rewrite, batched", 600 << 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // Declared after the temporary folder and so destroyed before it: the disk is unmounted
        // before the folder is deleted.
        SmallDisk disk(dir / "disk");
        if (!disk.ok())
            GTEST_SKIP() << "can't mount a small file system here";
        const fs::path song = madeSong(dir / "disk", "song.flac");
        TagChanges picture;
        // The first picture is written while there is room and sets the size that later counts as
        // the same. The second uses 'b' so that its content differs even where its size doesn't.
        picture.artwork = std::string(300 << 10, 'a');
        TagWriter::write(picture, song);
        const std::string before = test::readFile(song);
        // 100 KiB is too little for either the in-place journal or the rewritten file with these
        // pictures.
        disk.fillLeaving(100 << 10);

        picture.artwork = std::string(c.pictureBytes, 'b');
        std::string message;
        try {
            if (c.batched) {
                TagWriteBatch batch(1);
                // land is never called, so the error has to come from staging, and unwinding
                // destroys the batch before the checks below look for leftovers.
                batch.stage(0, picture, song);
            } else {
                TagWriter::write(picture, song);
            }
            ADD_FAILURE() << "the write didn't fail";
        } catch (const fs::filesystem_error& error) {
            message = error.what();
            EXPECT_EQ(error.code(), std::errc::no_space_on_device);
            EXPECT_EQ(error.path1(), song);
        }
        EXPECT_THAT(message, ::testing::HasSubstr(song.string()));
        EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr(".folvia-")));
        EXPECT_EQ(test::readFile(song), before);
        EXPECT_EQ(test::temporaryFilesIn(dir / "disk"), 0);
    }
}
