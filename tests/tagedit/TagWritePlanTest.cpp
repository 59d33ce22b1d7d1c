#include "tagedit/TagWritePlan.h"

#include "audiofiles/AudioID.h"
#include "audiofiles/TagReader.h"
#include "cleanup/CleanupFixture.h"
#include "tagedit/TagEdit.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

namespace folvia::test {
namespace {

namespace fs = std::filesystem;

// Songs whose files are real audio made by ffmpeg with the tags given.
class TagWritePlanTest : public CleanupFixture {
protected:
    Track song(const std::string& name, const std::string& ext, const std::vector<std::string>& fileTags,
               bool cloned = false)
    {
        SongSpec spec;
        spec.title = "Title " + name;
        spec.artist = "Artist";
        spec.album = "Album";
        spec.genre = "";
        spec.track = 1;
        spec.storePath = "Artist/Album/" + name + "." + ext;
        spec.cloned = cloned;
        const fs::path file = music.url(spec.storePath);
        fs::create_directories(file.parent_path());
        std::vector<std::string> args = {"-metadata", "track=1"};
        args.insert(args.end(), fileTags.begin(), fileTags.end());
        if (ext == "mp3")
            args.insert(args.end(), {"-id3v2_version", "3"});
        if (ext != "wav")
            makeAudio(file, 0.5, args);
        else
            makeAudio(file, 0.5);
        spec.size = int64_t(fs::file_size(file));
        return trackWithID(store->insert(newTrack(spec), sourceFor("/source/" + spec.storePath))).value();
    }

    std::vector<std::string> agreeing(const std::string& name)
    {
        return {"-metadata", "title=Title " + name, "-metadata", "artist=Artist", "-metadata", "album=Album"};
    }
};

TEST_F(TagWritePlanTest, AFileIsComparedWithItsRecord)
{
    Track same = song("same", "flac", agreeing("same"));
    Track other = song("other", "mp3", {"-metadata", "title=Something else", "-metadata", "artist=Artist"});
    Track wav = song("wave", "wav", {});
    Track gone = song("gone", "m4a", agreeing("gone"));
    fs::remove(music.url(gone.storePath));

    EXPECT_EQ(TagFiles::check(music, same).kind, FileTags::Kind::agrees);
    EXPECT_EQ(TagFiles::check(music, wav).kind, FileTags::Kind::unwritable);
    EXPECT_EQ(TagFiles::check(music, gone).kind, FileTags::Kind::missing);
    const FileTags differs = TagFiles::check(music, other);
    ASSERT_EQ(differs.kind, FileTags::Kind::needs);
    EXPECT_EQ(differs.changes.title, "Title other");
    EXPECT_EQ(differs.changes.album, "Album");
    EXPECT_EQ(differs.changes.artist, std::nullopt);
}

// The check reads only the tags it compares, not the stream: it answers as a full read of the
// file would, for files whose name and content disagree and for damaged files too, and a
// damaged file it sends to be written fails with a reason.
TEST_F(TagWritePlanTest, TheCheckAnswersAsAFullReadOfTheFileWould)
{
    using Kind = FileTags::Kind;
    const std::vector<std::string> differing = {"-metadata", "title=Other", "-metadata", "artist=Artist", "-metadata",
                                                "album=Album"};
    const std::vector<std::string> unread = {"Title", "Artist", "Album", "Track"};
    auto cut = [](size_t keep) { return [keep](std::string& bytes) { bytes.resize(std::min(keep, bytes.size())); }; };
    auto onlyTheID3Tag = [](std::string& bytes) {
        size_t size = 0;
        for (size_t i = 6; i < 10; ++i)
            size = size << 7 | (uint8_t(bytes[i]) & 0x7F);
        bytes.resize(10 + size);
    };
    struct Case {
        const char* name;
        const char* made;    // the content, as ffmpeg makes it for this extension
        const char* stored;  // the file's own extension
        bool agreeing;
        std::function<void(std::string&)> damage;
        Kind kind;
        std::vector<std::string> fields;  // the fields the changes hold
    };
    const std::vector<Case> cases = {
        {"mp3", "mp3", "mp3", true, {}, Kind::agrees, {}},
        {"flac", "flac", "flac", true, {}, Kind::agrees, {}},
        {"m4a", "m4a", "m4a", true, {}, Kind::agrees, {}},
        {"mp3 differs", "mp3", "mp3", false, {}, Kind::needs, {"Title"}},
        {"flac differs", "flac", "flac", false, {}, Kind::needs, {"Title"}},
        {"m4a differs", "m4a", "m4a", false, {}, Kind::needs, {"Title"}},
        {"flac named mp3", "flac", "mp3", true, {}, Kind::needs, unread},
        {"mp3 named m4a", "mp3", "m4a", true, {}, Kind::agrees, {}},
        {"m4a named flac", "m4a", "flac", true, {}, Kind::agrees, {}},
        {"mp3 cut in its audio", "mp3", "mp3", true, cut(3000), Kind::agrees, {}},
        {"mp3 cut after its tag", "mp3", "mp3", false, onlyTheID3Tag, Kind::needs, unread},
        {"flac cut in its metadata", "flac", "flac", false, cut(200), Kind::needs, unread},
        {"m4a cut before its index", "m4a", "m4a", true, cut(2000), Kind::needs, unread},
        {"mp3 of noise", "mp3", "mp3", true, [](std::string& bytes) { std::fill(bytes.begin(), bytes.end(), '\x5a'); },
         Kind::needs, unread},
        {"empty flac", "flac", "flac", true, cut(0), Kind::needs, unread},
        {"wav", "wav", "wav", true, {}, Kind::unwritable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        std::replace(name.begin(), name.end(), ' ', '-');
        Track track = song(name, c.made, c.agreeing ? agreeing(name) : differing);
        fs::path file = music.url(track.storePath);
        if (std::string(c.made) != c.stored) {
            track.storePath = fs::path(track.storePath).replace_extension(c.stored).string();
            fs::rename(file, music.url(track.storePath));
            file = music.url(track.storePath);
        }
        if (c.damage) {
            std::string bytes = readFile(file);
            c.damage(bytes);
            writeFile(file, bytes);
        }

        const FileTags checked = TagFiles::check(music, track);
        EXPECT_EQ(checked.kind, c.kind);
        EXPECT_EQ(checked.changes.fieldNames(), c.fields);
        if (c.kind == Kind::agrees || c.kind == Kind::needs) {
            EXPECT_EQ(checked.changes, TagChanges::needed(tagsOf(track), TagReader::read(file, "")));
        }
    }

    Track gone = song("gone", "flac", agreeing("gone"));
    fs::remove(music.url(gone.storePath));
    EXPECT_EQ(TagFiles::check(music, gone).kind, Kind::missing);

    // FLAC keeps its tags ahead of its audio: a file cut there can't have them written.
    Track damaged = song("damaged", "flac", differing);
    const fs::path file = music.url(damaged.storePath);
    std::string bytes = readFile(file);
    bytes.resize(200);
    writeFile(file, bytes);
    const TagFiles::Outcome outcome =
        TagFiles::writePlanned(*store, music, {damaged, TagFiles::check(music, damaged).changes});
    EXPECT_EQ(outcome.kind, TagFiles::Outcome::Kind::failed);
    EXPECT_THAT(outcome.why, ::testing::HasSubstr("runs past the end"));
    EXPECT_EQ(readFile(file), bytes);
}

// Written files are recorded with their new digest and size; a copy stays a clone only when
// its tag was written in place and it is no M4A.
TEST_F(TagWritePlanTest, AWrittenFileIsRecordedAndReadsBackAsTheLibrarySays)
{
    struct Case {
        const char* name;
        const char* ext;
        bool cloned;
    };
    const std::vector<Case> cases = {
        {"mp3", "mp3", true},
        {"flac", "flac", true},
        {"m4a", "m4a", true},
        {"uncloned", "mp3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Track track = song(c.name, c.ext, {"-metadata", "title=x"}, c.cloned);
        const FileTags before = TagFiles::check(music, track);
        ASSERT_EQ(before.kind, FileTags::Kind::needs);
        const std::string audioID = AudioID::identify(music.url(track.storePath)).audioID;

        EXPECT_EQ(TagFiles::write(*store, music, before.changes, track), std::nullopt);

        const fs::path file = music.url(track.storePath);
        const Track recorded = trackWithID(track.id).value();
        EXPECT_EQ(recorded.fileMD5, AudioID::identify(file).fileMD5);
        EXPECT_EQ(recorded.size, int64_t(fs::file_size(file)));
        EXPECT_EQ(AudioID::identify(file).audioID, audioID);
        EXPECT_EQ(recorded.audioID, track.audioID);
        if (recorded.size == track.size && std::string(c.ext) != "m4a") {
            EXPECT_EQ(recorded.cloned, c.cloned);
        } else {
            EXPECT_FALSE(recorded.cloned);
        }
        // Read back, FLAC titles included, the file now says what the library does.
        EXPECT_EQ(TagReader::read(file, "").title, "Title " + std::string(c.name));
        EXPECT_EQ(TagFiles::check(music, recorded).kind, FileTags::Kind::agrees);
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".folvia-")) << entry.path();
    }
}

// When the written file can't be recorded, it is put back as it was: the recorded digest and
// size keep describing it. A FLAC with room in its tag is written in place, an MP3 without
// room and any M4A are rewritten: each way has its own way back.
TEST_F(TagWritePlanTest, AFileWhoseRecordFailsIsPutBack)
{
    sql("CREATE TRIGGER refuse BEFORE UPDATE OF file_md5 ON tracks BEGIN SELECT RAISE(ABORT, 'refused'); END");
    for (const char* ext : {"flac", "mp3", "m4a"}) {
        SCOPED_TRACE(ext);
        const Track track = song(std::string("kept-") + ext, ext, {"-metadata", "title=x"});
        const std::string before = readFile(music.url(track.storePath));

        const FileTags file = TagFiles::check(music, track);
        const auto why = TagFiles::write(*store, music, file.changes, track);

        ASSERT_TRUE(why.has_value());
        EXPECT_THAT(*why, ::testing::HasSubstr("refused"));
        EXPECT_EQ(readFile(music.url(track.storePath)), before);
        EXPECT_EQ(trackWithID(track.id).value(), track);
        for (const auto& entry : fs::directory_iterator(music.url(track.storePath).parent_path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".folvia-")) << entry.path();
    }
}

// A confirmed plan is written as the library has each song at write time.
TEST_F(TagWritePlanTest, APlannedWriteUsesTheSongAsItIsNow)
{
    const Track renamed = song("renamed", "mp3", {"-metadata", "title=x"});
    const Track refiled = song("refiled", "mp3", {"-metadata", "title=x"});
    const Track agreed = song("agreed", "mp3", {"-metadata", "title=x"});
    const TagWritePlan::Write first{renamed, TagFiles::check(music, renamed).changes};
    const TagWritePlan::Write second{refiled, TagFiles::check(music, refiled).changes};
    const TagWritePlan::Write third{agreed, TagFiles::check(music, agreed).changes};

    // Between the check and the write: one song renamed, another filed elsewhere with a new
    // song's file at its old place, and a file that got its names by now.
    sql("UPDATE tracks SET title='Newer' WHERE id=" + std::to_string(renamed.id));
    sql("UPDATE tracks SET store_path='Artist/Album/elsewhere.mp3' WHERE id=" + std::to_string(refiled.id));
    fs::rename(music.url(refiled.storePath), music.url("Artist/Album/elsewhere.mp3"));
    makeAudio(music.url(refiled.storePath), 0.5, {"-metadata", "title=Someone else's"});
    const std::string intruder = readFile(music.url(refiled.storePath));
    ASSERT_EQ(TagFiles::write(*store, music, third.changes, agreed), std::nullopt);

    EXPECT_EQ(TagFiles::writePlanned(*store, music, first).kind, TagFiles::Outcome::Kind::written);
    EXPECT_EQ(TagReader::read(music.url(renamed.storePath), "").title, "Newer");
    EXPECT_EQ(TagFiles::writePlanned(*store, music, second).kind, TagFiles::Outcome::Kind::moved);
    EXPECT_EQ(readFile(music.url(refiled.storePath)), intruder);
    EXPECT_EQ(TagFiles::writePlanned(*store, music, third).kind, TagFiles::Outcome::Kind::agreed);
    Track goneSong = renamed;
    goneSong.id = 9999;
    EXPECT_EQ(TagFiles::writePlanned(*store, music, {goneSong, first.changes}).kind, TagFiles::Outcome::Kind::moved);
}

// A plan is written in batches whose records go in together: a song whose record fails in
// the middle of a batch gets its file back, and the others of the batch stay written and
// recorded. Entries come back in the plan's order, and Stop is asked before every file.
TEST_F(TagWritePlanTest, OneFailedRecordInABatchPutsBackOnlyItsOwnFile)
{
    std::vector<Track> songs;
    std::vector<TagWritePlan::Write> writes;
    for (const char* name : {"one", "two", "three", "four"}) {
        songs.push_back(song(name, std::string(name) == "three" ? "flac" : "mp3", {"-metadata", "title=x"}));
        writes.push_back({songs.back(), TagFiles::check(music, songs.back()).changes});
    }
    const std::string before = readFile(music.url(songs[1].storePath));
    sql("CREATE TRIGGER refuse BEFORE UPDATE OF file_md5 ON tracks WHEN OLD.id=" + std::to_string(songs[1].id) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");

    EXPECT_TRUE(TagFiles::writePlan(*store, music, writes, [](int64_t) { return false; }).empty());
    std::vector<int64_t> asked;
    const std::vector<TagFiles::Outcome> outcomes = TagFiles::writePlan(*store, music, writes, [&](int64_t done) {
        asked.push_back(done);
        return true;
    });

    ASSERT_EQ(asked.size(), songs.size());
    EXPECT_EQ(asked.front(), 0);
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
    ASSERT_EQ(outcomes.size(), songs.size());
    for (size_t i = 0; i < songs.size(); ++i) {
        SCOPED_TRACE(songs[i].title);
        const fs::path file = music.url(songs[i].storePath);
        if (i == 1) {
            EXPECT_EQ(outcomes[i].kind, TagFiles::Outcome::Kind::failed);
            EXPECT_THAT(outcomes[i].why, ::testing::HasSubstr("refused"));
            EXPECT_EQ(readFile(file), before);
            EXPECT_EQ(trackWithID(songs[i].id).value(), songs[i]);
            continue;
        }
        EXPECT_EQ(outcomes[i].kind, TagFiles::Outcome::Kind::written);
        EXPECT_EQ(TagReader::read(file, "").title, songs[i].title);
        EXPECT_EQ(trackWithID(songs[i].id).value().fileMD5, AudioID::identify(file).fileMD5);
    }
    for (const auto& entry : fs::directory_iterator(music.url(songs[0].storePath).parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".folvia-")) << entry.path();
}

// Stop is heeded before each file, also within a batch: the files started before it are
// written and recorded, and no file after them is touched.
TEST_F(TagWritePlanTest, AStopWithinABatchStartsNoFurtherFile)
{
    std::vector<Track> songs;
    std::vector<TagWritePlan::Write> writes;
    std::vector<std::string> before;
    for (int i = 0; i < 10; ++i) {
        songs.push_back(song("song" + std::to_string(i), "mp3", {"-metadata", "title=x"}));
        writes.push_back({songs.back(), TagFiles::check(music, songs.back()).changes});
        before.push_back(readFile(music.url(songs.back().storePath)));
    }
    for (const size_t stopAt : {size_t(0), size_t(1), size_t(3), size_t(9)}) {
        SCOPED_TRACE(stopAt);
        size_t asked = 0;
        const std::vector<TagFiles::Outcome> outcomes = TagFiles::writePlan(*store, music, writes, [&](int64_t) {
            return asked++ < stopAt;
        });
        EXPECT_EQ(asked, stopAt + 1);
        ASSERT_EQ(outcomes.size(), stopAt);
        for (size_t i = 0; i < songs.size(); ++i) {
            const fs::path file = music.url(songs[i].storePath);
            if (i < stopAt) {
                EXPECT_EQ(outcomes[i].kind, TagFiles::Outcome::Kind::written);
                EXPECT_EQ(trackWithID(songs[i].id).value().fileMD5, AudioID::identify(file).fileMD5);
            } else {
                EXPECT_EQ(readFile(file), before[i]) << i;
            }
        }
        // The written files as they were, for the next case.
        for (size_t i = 0; i < stopAt; ++i)
            writeFile(music.url(songs[i].storePath), before[i]);
    }
}

// A batch starts no song once the bytes it wrote beside its songs reach its limit: it lands
// first, so whole copies of large songs never pile up on the disk.
TEST_F(TagWritePlanTest, ABatchStartsNoSongOnceItHoldsItsBytes)
{
    std::vector<Track> songs;
    std::vector<TagWritePlan::Write> writes;
    for (int i = 0; i < 20; ++i) {
        songs.push_back(song("song" + std::to_string(i), "m4a", {"-metadata", "title=x"}));
        writes.push_back({songs.back(), TagFiles::check(music, songs.back()).changes});
    }
    const fs::path folder = music.url(songs[0].storePath).parent_path();
    size_t mostStaged = 0;
    size_t asked = 0;
    std::string firstTitleAtLast;
    const std::vector<TagFiles::Outcome> outcomes = TagFiles::writePlan(
        *store, music, writes,
        [&](int64_t) {
            size_t staged = 0;
            for (const auto& entry : fs::directory_iterator(folder))
                staged += entry.path().filename().string().starts_with(".folvia-");
            mostStaged = std::max(mostStaged, staged);
            // Asked once before each song starts: this is the last one.
            if (++asked == songs.size())
                firstTitleAtLast = TagReader::read(music.url(songs[0].storePath), "").title;
            return true;
        },
        TagFiles::Batches{.songs = 1024, .bytes = 1});

    // Each of the eight threads starts at most one song before the batch holds bytes.
    EXPECT_LE(mostStaged, 8u);
    EXPECT_EQ(firstTitleAtLast, songs[0].title) << "the first batch landed before the last song started";
    ASSERT_EQ(outcomes.size(), songs.size());
    for (size_t i = 0; i < songs.size(); ++i) {
        EXPECT_EQ(outcomes[i].kind, TagFiles::Outcome::Kind::written) << i;
        EXPECT_EQ(trackWithID(songs[i].id).value().fileMD5, AudioID::identify(music.url(songs[i].storePath)).fileMD5) << i;
    }
}

TEST(TagWritePlan, CountsAndRoom)
{
    auto track = [](const char* path, bool cloned, int64_t size) { return Track{.storePath = path, .size = size, .cloned = cloned}; };
    TagWritePlan plan = TagWritePlan::make("songs");
    const FileTags needs{FileTags::Kind::needs, TagChanges{.title = "t"}};
    plan.add(track("a.M4A", true, 100), needs);
    plan.add(track("b.m4a", false, 200), needs);
    plan.add(track("c.mp3", true, 400), needs);
    plan.add(track("d.wav", false, 1), {FileTags::Kind::unwritable, {}});
    plan.add(track("e.mp3", false, 1), {FileTags::Kind::missing, {}});
    plan.add(track("f.mp3", false, 1), {FileTags::Kind::agrees, {}});
    EXPECT_EQ(plan.writes.size(), 3u);
    EXPECT_EQ(plan.rewrittenBytes, 100);
    EXPECT_EQ(plan.writtenBytes(), 700);
    EXPECT_EQ(plan.unwritable, 1);
    EXPECT_EQ(plan.missing, 1);
    EXPECT_NE(plan.id, TagWritePlan::make("songs").id);

    struct Case {
        int64_t rewritten;
        std::optional<int64_t> free;
        bool room;
    };
    const std::vector<Case> cases = {
        {0, 0, true},
        {100, 1'000'000'101, true},
        {100, 1'000'000'100, false},
        {100, 0, false},
        {100, std::nullopt, true},  // a volume that doesn't say never blocks
    };
    for (const Case& c : cases) {
        plan.rewrittenBytes = c.rewritten;
        plan.freeBytes = c.free;
        EXPECT_EQ(plan.hasRoom(), c.room) << c.rewritten << " " << c.free.value_or(-1);
    }
}

}
}
