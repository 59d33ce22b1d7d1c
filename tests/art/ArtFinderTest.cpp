/*
 * Runs the art finder on real song files, a library store and a scripted local web server, then
 * checks what it returns and what it leaves in the files, the database and the artwork folder. The
 * fixture's helpers make a song file with its row and read rows and album states back. The
 * finder's work goes in steps: missing scans the songs and settles each album's state, look
 * fetches a candidate picture, apply and fill write a picture into songs, and clearArt takes it
 * out again. Songs are filed under the artist "Ann", so the album title alone tells albums apart.
 */
#include "art/ArtFinder.h"

#include "art/ArtLookup.h"
#include "art/ArtQueries.h"
#include "audiofiles/AudioFile.h"
#include "audiofiles/AudioID.h"
#include "audiofiles/EmbeddedArt.h"
#include "audiofiles/TagWriter.h"
#include "cleanup/CleanupQueries.h"
#include "store/StoreTestSupport.h"
#include "support/Fixtures.h"
#include "support/ReadOnlyFolder.h"
#include "support/TempDir.h"

#include "AwaitFuture.h"
#include "Pictures.h"
#include "ScriptedServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

namespace folvia {
namespace {

namespace fs = std::filesystem;
using Status = AlbumArtState::Status;
using test::ScriptedServer;

// The same seed gives the same bytes and different seeds give different ones. The tests depend on
// both, since they compare pictures byte by byte.
QByteArray picture(quint32 seed = 0) { return test::noisyJpeg(seed); }

using test::await;

// ffprobe's word on whether a file carries a picture.
bool ffprobeSeesPicture(const fs::path& file)
{
    // With these options ffprobe prints a 0 or a 1 for each stream, so a 1 anywhere means an
    // attached picture. Asking another program keeps the check apart from the code that wrote the
    // file.
    std::string out;
    test::runProgram("ffprobe", {"-v", "error", "-show_entries", "stream_disposition=attached_pic", "-of", "csv=p=0", file.string()},
                     &out);
    return out.find('1') != std::string::npos;
}

// Gives each test its own folder, store, server and finder. The order of the members matters: they
// are built from top to bottom, so the folder exists before the stores that take paths in it, and
// it is destroyed after them.
struct ArtFinderTest : testing::Test {
    test::TempDir temp;
    std::shared_ptr<LibraryStore> store = std::make_shared<LibraryStore>(temp / "Support");
    MusicStore music{temp / "Music"};
    AlbumArtStore art{temp / "Support" / "Artwork"};
    ScriptedServer server;
    std::shared_ptr<ArtLookup> lookup;
    std::shared_ptr<ArtFinder> finder;

    void SetUp() override
    {
        // The three services share one server and are told apart by path: iTunes at the root, the
        // others under /mb and /caa. No request leaves the machine.
        ArtLookup::Services services;
        services.itunes = QUrl(server.base());
        services.musicBrainz = QUrl(server.base() + QStringLiteral("/mb"));
        services.coverArtArchive = QUrl(server.base() + QStringLiteral("/caa"));
        // A clock that stands still at one hour and makes no one wait, so pauses between requests
        // cost the tests no time. The callback is queued on the event loop instead of being called
        // here, so it still runs after wait has returned, as it would with a real delay.
        struct NoWait : ArtClock {
            Time now() const override { return Time(std::chrono::hours(1)); }
            void wait(Duration, QObject* context, std::function<void()> done) override
            {
                QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
            }
        };
        lookup = std::make_shared<ArtLookup>(services, std::make_shared<NoWait>());
        finder = std::make_shared<ArtFinder>(store, music, art, lookup);
    }

    // A song file made by ffmpeg (with a picture when given one) and its library row.
    Track add(const std::string& album, const std::string& name, std::optional<QByteArray> withPicture = {},
              std::optional<int> disc = {}, std::optional<int> track = {})
    {
        const fs::path file = music.root / "Ann" / album / name;
        fs::create_directories(file.parent_path());
        // These four kinds get a fifth of a second of real sound; a file with another extension
        // gets plain text.
        const std::string ext = file.extension().string();
        if (ext == ".mp3" || ext == ".flac" || ext == ".wav" || ext == ".m4a")
            test::makeAudio(file, 0.2);
        else
            test::writeFile(file, "not audio");
        // The picture goes in before record is called, so the row's size and fileMD5 describe the
        // finished file. Written afterwards, it would leave the row out of step with the file from
        // the start.
        if (withPicture) {
            TagChanges changes;
            changes.artwork = withPicture->toStdString();
            TagWriter::write(changes, file);
        }
        return record(album, name, disc, track);
    }

    // The library row of the song file `name` already made in the album's folder.
    Track record(const std::string& album, const std::string& name, std::optional<int> disc = {},
                 std::optional<int> track = {})
    {
        const fs::path file = music.root / "Ann" / album / name;
        const std::string ext = file.extension().string();
        test::SongSpec spec;
        spec.title = name;
        spec.artist = "Ann";
        spec.album = album;
        spec.disc = disc;
        spec.track = track;
        // The path is kept relative to the music folder, for example "Ann/Blue/01.mp3"; music.url
        // turns it back into a full one.
        spec.storePath = "Ann/" + album + "/" + name;
        spec.size = int64_t(fs::file_size(file));
        if (ext != ".txt")
            spec.fileMD5 = AudioID::identify(file).fileMD5;
        // The song file is named as its own source too, so the album's folder is where look
        // searches for a cover beside the source files.
        const int64_t id = store->insert(test::newTrack(spec), test::sourceFor(file.string()));
        return tracks(*store, "t.id=?", {id}).at(0);
    }

    // Reads the row as it is now. The Track a test holds keeps the values from when it was added,
    // so comparing the two shows whether the row changed.
    Track reread(const Track& song) { return tracks(*store, "t.id=?", {song.id}).at(0); }

    // Reads the has_art column directly: 1 for a song with a picture, 0 for one without, -1 for
    // one that can't hold any, and no value while that is unsettled, as after a write that may
    // succeed another time.
    std::optional<int64_t> hasArt(const Track& song)
    {
        auto locked = store->locked();
        return locked.db.query("SELECT has_art FROM tracks WHERE id=?", {song.id},
                               [](const SQLiteDatabase::Row& row) { return row.optionalInt(0); })
            .at(0);
    }

    // Artist and title are enough to name an album to the finder, so the other fields keep their
    // defaults.
    AlbumSummary album(const std::string& title)
    {
        AlbumSummary a;
        a.artist = "Ann";
        a.title = title;
        return a;
    }

    // States are keyed by artist and title with the character 1F between them, so "Blue" is looked
    // up as "Ann", 1F, "Blue". An album with no recorded state gives no value, which differs from
    // one recorded as missing.
    std::optional<AlbumArtState> state(const std::string& title)
    {
        const auto states = artStates(*store);
        const auto at = states.find("Ann\x1F" + title);
        return at == states.end() ? std::nullopt : std::optional<AlbumArtState>(at->second);
    }
};

TEST_F(ArtFinderTest, ApplyingSavesThePictureAndWritesItIntoTheSongsWithoutOne)
{
    const QByteArray cover = picture(1);
    // Three songs, three outcomes: the bare MP3 is written, the one with a picture is left alone,
    // and the WAV is neither written nor reported as failed. That makes one added and none failed.
    const Track bare = add("Blue", "01 bare.mp3");
    const Track carrying = add("Blue", "02 carrying.mp3", picture(2));
    const Track wave = add("Blue", "03 wave.wav");
    // A candidate is waiting for this album; applying a picture has to remove it.
    art.saveCandidate("waiting", "Ann", "Blue");

    const ArtFinder::Applied applied = finder->apply(cover, album("Blue"), "itunes");

    EXPECT_EQ(applied.added, 1);
    EXPECT_TRUE(applied.failed.empty());
    EXPECT_EQ(AlbumArtStore::read(art.url("Ann", "Blue")), cover);
    EXPECT_FALSE(fs::exists(art.candidateURL("Ann", "Blue")));
    EXPECT_EQ(state("Blue"), (AlbumArtState{Status::applied, "itunes"}));
    EXPECT_TRUE(ffprobeSeesPicture(music.url(bare.storePath)));
    // The embedded bytes must equal the cover exactly, so the picture goes in as it is and is not
    // encoded again.
    const auto written = EmbeddedArt::data(music.url(bare.storePath));
    ASSERT_TRUE(written);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(written->data()), qsizetype(written->size())), cover);
    // The written song's new identity is recorded; the one that had a picture keeps its own.
    EXPECT_EQ(reread(bare).fileMD5, AudioID::identify(music.url(bare.storePath)).fileMD5);
    EXPECT_NE(reread(bare).fileMD5, bare.fileMD5);
    // Known at once, so the album offers its cover before any scan.
    EXPECT_EQ(hasArt(bare), 1);
    EXPECT_EQ(reread(bare).size, int64_t(fs::file_size(music.url(bare.storePath))));
    EXPECT_EQ(hasArt(carrying), 1);
    EXPECT_EQ(reread(carrying), carrying);
    EXPECT_EQ(reread(wave), wave);

    // The next scan looks at the written song again and finds its picture.
    EXPECT_TRUE(finder->missing([](int64_t, int64_t) {}).empty());
    EXPECT_EQ(hasArt(bare), 1);
}

TEST_F(ArtFinderTest, AFailedWriteMarksTheSongOnlyWhenTheFileCannotHoldAPicture)
{
    const Track song = add("Blue", "01 song.mp3");
    test::ReadOnlyFolder readOnly(music.root / "Ann" / "Blue");
    // Where the folder can't be made read-only the write would succeed, and the test would prove
    // nothing.
    if (!readOnly.ok())
        GTEST_SKIP() << readOnly.why();

    const ArtFinder::Applied applied = finder->apply(picture(), album("Blue"), "chosen");
    ASSERT_EQ(applied.failed.size(), 1u);
    EXPECT_EQ(applied.failed[0].title, "01 song.mp3");
    EXPECT_EQ(applied.added, 0);
    // The write may succeed another time: the song still counts as lacking art.
    EXPECT_EQ(hasArt(song), std::nullopt);
    // The file can be written again, but nothing has been written yet, so the scan finds no
    // picture in it and lists the album.
    readOnly.release();
    EXPECT_EQ(finder->missing([](int64_t, int64_t) {}).size(), 1u);
}

// A copy-protected song can never hold a picture: it is marked so, and the scan no longer
// counts it against its album, while its file stays untouched.
TEST_F(ArtFinderTest, ACopyProtectedSongIsMarkedAsOneThatCannotHoldAPicture)
{
    const Track song = add("Locked", "01 song.m4a");
    const fs::path file = music.url(song.storePath);
    std::string bytes = test::readFile(file);
    // Changing the four letters that name the sound format to four others marks the file as
    // protected. The length stays the same, so positions recorded inside the file still hold.
    const size_t entry = bytes.find("mp4a");
    ASSERT_NE(entry, std::string::npos);
    bytes.replace(entry, 4, "drms");
    test::writeFile(file, bytes);
    ASSERT_TRUE(AudioFile::isProtected(file));

    const ArtFinder::Applied applied = finder->apply(picture(), album("Locked"), "chosen");

    ASSERT_EQ(applied.failed.size(), 1u);
    EXPECT_EQ(applied.failed[0].why, ArtFinder::protectedReason);
    EXPECT_EQ(hasArt(song), -1);
    // Compared with the bytes after the marking, so even a partial write by apply would show.
    EXPECT_EQ(test::readFile(file), bytes);
    // The album's one song can't hold a picture, so nothing is left to look for and the album is
    // not listed.
    EXPECT_TRUE(finder->missing([](int64_t, int64_t) {}).empty());
}

TEST_F(ArtFinderTest, ClearingAWholeAlbumForgetsItsPictureOnlyWhenEveryFileWasCleared)
{
    const Track one = add("Blue", "01 one.mp3", picture(1));
    const Track two = add("Blue", "02 two.mp3", picture(1));
    const Track other = add("Green", "01 other.mp3", picture(3));
    // These saved covers are plain words, not pictures: the test compares their bytes and nothing
    // has to decode them.
    art.save("blue", "Ann", "Blue");
    art.save("green", "Ann", "Green");
    setArtState(*store, album("Blue"), {Status::applied, "chosen"});

    // One file of the album cannot be written: its picture stays, and so do the album's.
    fs::remove(music.url(two.storePath));
    // The result counts the files cleared. The first song is written and the second is gone from
    // the disk, so two songs give 1. The first row turns to 0 although the album keeps its cover
    // and state.
    EXPECT_EQ(finder->clearArt({one, two}), 1);
    EXPECT_FALSE(ffprobeSeesPicture(music.url(one.storePath)));
    EXPECT_EQ(hasArt(one), 0);
    EXPECT_EQ(AlbumArtStore::read(art.url("Ann", "Blue")), QByteArray("blue"));
    EXPECT_EQ(state("Blue"), (AlbumArtState{Status::applied, "chosen"}));

    // Every file of the other album cleared: it loses its saved picture and is missing art.
    EXPECT_EQ(finder->clearArt({other}), 1);
    EXPECT_FALSE(fs::exists(art.url("Ann", "Green")));
    EXPECT_EQ(state("Green"), (AlbumArtState{Status::missing, ""}));
}

TEST_F(ArtFinderTest, TheScanFlagsSongsAndSettlesEachAlbumsState)
{
    // Each album is one case: a song lacking a picture beside one that has it, a full album, a
    // WAV, a cover saved earlier, and a saved cover the user turned down.
    add("Bare", "01.mp3");
    add("Bare", "02.mp3", picture(1));
    add("Full", "01.mp3", picture(1));
    add("Waves", "01.wav");
    add("Saved", "01.mp3");
    art.save("saved picture", "Ann", "Saved");
    add("Rejected", "01.mp3");
    art.save("saved picture", "Ann", "Rejected");
    setArtState(*store, album("Rejected"), {Status::notFound, "rejected"});
    // The full album starts with a leftover "found" state and a candidate, to show that the scan
    // clears both once its songs have their picture.
    setArtState(*store, album("Full"), {Status::found, "itunes"});
    art.saveCandidate("candidate", "Ann", "Full");

    std::vector<std::pair<int64_t, int64_t>> reports;
    const auto listed = finder->missing([&](int64_t done, int64_t total) { reports.push_back({done, total}); });

    std::vector<std::string> titles;
    for (const AlbumSummary& a : listed)
        titles.push_back(a.title);
    // The albums come back sorted by title, not in the order they were added.
    EXPECT_EQ(titles, (std::vector<std::string>{"Bare", "Rejected", "Saved", "Waves"}));
    // Six songs were added, but the total is 5: the MP3 files are looked at and the WAV is left
    // out.
    EXPECT_EQ(reports, (std::vector<std::pair<int64_t, int64_t>>{{0, 5}, {5, 5}}));
    EXPECT_EQ(state("Bare"), (AlbumArtState{Status::missing, ""}));
    EXPECT_EQ(state("Full"), (AlbumArtState{Status::has, ""}));
    EXPECT_FALSE(fs::exists(art.candidateURL("Ann", "Full")));
    // A saved cover is copied to the candidate and offered as found. The rejected album has one as
    // well, but keeps its refusal, so the user isn't offered the same picture again.
    EXPECT_EQ(state("Saved"), (AlbumArtState{Status::found, "saved"}));
    EXPECT_EQ(AlbumArtStore::read(art.candidateURL("Ann", "Saved")), QByteArray("saved picture"));
    EXPECT_EQ(state("Rejected"), (AlbumArtState{Status::notFound, "rejected"}));
    EXPECT_EQ(state("Waves"), (AlbumArtState{Status::missing, ""}));

    // A scan of an unchanged library looks at no file; a picture saved for the WAV album completes it.
    art.save("waves", "Ann", "Waves");
    reports.clear();
    // The first scan settled the five MP3 files, so none is left to open and the single report is
    // 0 of 0. Bare, Rejected and Saved remain listed.
    EXPECT_EQ(finder->missing([&](int64_t done, int64_t total) { reports.push_back({done, total}); }).size(), 3u);
    EXPECT_EQ(reports, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}}));
    EXPECT_EQ(state("Waves"), (AlbumArtState{Status::has, ""}));
}

TEST_F(ArtFinderTest, LookingTriesTheSavedPictureTheSourceFoldersThenTheWeb)
{
    const Track song = add("Blue", "01.mp3");
    const QByteArray web = picture(5);
    // The search result names a picture of 100 by 100, but the server has just the 1000 by 1000
    // one and answers 404 to other paths. Getting the web bytes back therefore proves that the
    // larger size was asked for.
    server.answer = [&](const ScriptedServer::Request& r) -> ScriptedServer::Answer {
        if (r.target.startsWith("/search"))
            return {200, "{\"results\":[{\"collectionName\":\"Blue\",\"artistName\":\"Ann\",\"artworkUrl100\":\"" + server.base().toUtf8() + "/a/100x100bb.jpg\"}]}", {}};
        if (r.target == "/a/1000x1000bb.jpg")
            return {200, web, {}};
        return {404, {}, {}};
    };

    // Nothing saved, no cover beside the files: the web.
    EXPECT_EQ(await(finder->look(album("Blue"), false)), (AlbumArtState{Status::found, "itunes"}));
    EXPECT_EQ(AlbumArtStore::read(art.candidateURL("Ann", "Blue")), web);

    // A cover beside the source file comes before the web; a small or oddly named one does not count.
    const fs::path folder = music.url(song.storePath).parent_path();
    // This one holds 800 letters and is too small to count. The next is a whole picture under a
    // name that isn't taken for a cover, while "cover (1).jpg" is accepted in spite of its number.
    test::writeFile(folder / "Folder.JPG", std::string(800, 'x'));
    test::writeFile(folder / "back.jpg", picture(6).toStdString());
    const QByteArray beside = picture(7);
    test::writeFile(folder / "cover (1).jpg", beside.toStdString());
    // Counted before the look and compared after it: a cover found in the folder must cost no web
    // request.
    const qsizetype before = server.requests.size();
    EXPECT_EQ(await(finder->look(album("Blue"), false)), (AlbumArtState{Status::found, "folder"}));
    EXPECT_EQ(AlbumArtStore::read(art.candidateURL("Ann", "Blue")), beside);
    EXPECT_EQ(server.requests.size(), before);

    // The saved picture first, unless the user turned it down.
    art.save("saved", "Ann", "Blue");
    EXPECT_EQ(await(finder->look(album("Blue"), false)), (AlbumArtState{Status::found, "saved"}));
    // Passing true skips the saved picture, so the search moves on to the folder.
    EXPECT_EQ(await(finder->look(album("Blue"), true)), (AlbumArtState{Status::found, "folder"}));
}

// A PNG of one colour and `side` pixels a side: a few kilobytes, however large it is.
QByteArray plainPng(int side)
{
    QImage image(side, side, QImage::Format_Mono);
    // A new QImage holds undefined pixels, so it is filled to give one even colour, which also
    // packs down well.
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST_F(ArtFinderTest, ACoverBesideTheSongsIsHeldToTheBoundsOfAPictureFromTheWeb)
{
    const Track song = add("Blue", "01.mp3");
    const fs::path folder = music.url(song.storePath).parent_path();
    // Both services answer properly and find nothing. A cover that is turned away then ends as not
    // found rather than failed, and one that is taken can come from nowhere but the folder.
    server.answer = [](const ScriptedServer::Request& r) -> ScriptedServer::Answer {
        if (r.target.startsWith("/search"))
            return {200, "{\"results\":[]}", {}};
        return {200, "{\"release-groups\":[]}", {}};
    };
    struct Case {
        const char* what;
        const char* name;
        QByteArray bytes;
        bool taken;
    };
    // The limit on the side is inclusive: a picture of exactly maxPictureSide is taken and one
    // pixel more is refused.
    const Case cases[] = {
        {"a picture within the bounds", "cover.png", plainPng(ArtLookup::maxPictureSide), true},
        {"more pixels a side than a web picture may have", "cover.png", plainPng(ArtLookup::maxPictureSide + 1), false},
        // A picture padded beyond the byte limit still decodes: only its size turns it away.
        {"more bytes than a web picture may have", "cover.jpg", picture(8) + QByteArray(ArtLookup::maxPictureBytes, '\0'), false},
    };
    for (const Case& c : cases) {
        // Makes sure that no case is turned away for being too small, which would hide the limit
        // it is meant to test.
        ASSERT_GT(c.bytes.size(), 1000) << c.what;
        test::writeFile(folder / c.name, c.bytes.toStdString());
        const AlbumArtState expected = c.taken ? AlbumArtState{Status::found, "folder"} : AlbumArtState{Status::notFound, ""};
        EXPECT_EQ(await(finder->look(album("Blue"), true)), expected) << c.what;
        // Removed so that the next case finds its own cover alone: the last one has another name
        // and would not overwrite this file.
        fs::remove(folder / c.name);
    }
}

TEST_F(ArtFinderTest, ALookThatFindsNothingRecordsWhetherTheWebFailed)
{
    add("Blue", "01.mp3");
    struct Case {
        int searchStatus;
        Status expected;
    };
    // An error from the search makes the look count as failed, even though the second service
    // answers with a proper empty list. When both answer with nothing, the result is notFound.
    for (const Case& c : {Case{500, Status::failed}, Case{200, Status::notFound}}) {
        server.answer = [&](const ScriptedServer::Request& r) -> ScriptedServer::Answer {
            if (r.target.startsWith("/search"))
                return {c.searchStatus, "{\"results\":[]}", {}};
            return {200, "{\"release-groups\":[]}", {}};
        };
        EXPECT_EQ(await(finder->look(album("Blue"), false)), (AlbumArtState{c.expected, ""}));
        // The result is also stored as the album's state, not just handed to the caller.
        EXPECT_EQ(state("Blue"), (AlbumArtState{c.expected, ""}));
    }
}

TEST_F(ArtFinderTest, CoverPlansGiveEachBareSongThePictureMostSongsOnItsDiscCarry)
{
    const QByteArray a = picture(1);
    const QByteArray b = picture(2);
    // The names give disc and track, and the last two arguments repeat them for the row:
    // "2-03.mp3" is disc 2, track 3.
    add("Two", "1-01.mp3", a, 1, 1);
    add("Two", "1-02.mp3", {}, 1, 2);
    add("Two", "2-01.mp3", b, 2, 1);
    add("Two", "2-02.mp3", b, 2, 2);
    add("Two", "2-03.mp3", a, 2, 3);
    add("Two", "2-04.mp3", {}, 2, 4);
    add("Two", "2-05.mp3", b, 2, 5);
    add("Two", "3-01.mp3", {}, 3, 1);
    add("Tie", "01.mp3", a, {}, 1);
    add("Tie", "02.mp3", b, {}, 2);
    add("Tie", "03.mp3", b, {}, 3);
    add("Tie", "04.mp3", a, {}, 4);
    add("Tie", "05.mp3", {}, {}, 5);
    add("Tie", "06.wav", {}, {}, 6);
    add("None", "01.mp3", {}, {}, 1);

    std::vector<std::pair<int64_t, int64_t>> reports;
    const auto plans = finder->albumArtPlans({album("Two"), album("None"), album("Tie")},
                                             [&](int64_t done, int64_t total) { reports.push_back({done, total}); });
    // Progress counts albums, not songs, and starts with a report of 0 before the first one.
    EXPECT_EQ(reports, (std::vector<std::pair<int64_t, int64_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    auto titles = [](const std::vector<Track>& songs) {
        std::vector<std::string> list;
        for (const Track& s : songs)
            list.push_back(s.title);
        return list;
    };
    // "Two" gives two plans, "None" gives none because no song there has a picture to copy, and
    // "Tie" gives one.
    ASSERT_EQ(plans.size(), 3u);
    ASSERT_EQ(plans[1].songs.size(), 2u);
    // Disc 1 takes A; disc 2 takes B (three carriers against one); disc 3 has no carrier and
    // takes the album's most common picture, B, joining disc 2's plan.
    EXPECT_EQ(plans[0].image, a);
    // Carriers are gathered from the whole album: "2-03.mp3" is listed under A although the bare
    // song on its disc takes B. Over the album B has three carriers and A two, which is why disc 3
    // gets B.
    EXPECT_EQ(titles(plans[0].from), (std::vector<std::string>{"1-01.mp3", "2-03.mp3"}));
    EXPECT_EQ(titles(plans[0].songs), (std::vector<std::string>{"1-02.mp3"}));
    EXPECT_EQ(plans[1].image, b);
    EXPECT_EQ(titles(plans[1].from), (std::vector<std::string>{"2-01.mp3", "2-02.mp3", "2-05.mp3"}));
    EXPECT_EQ(titles(plans[1].songs), (std::vector<std::string>{"2-04.mp3", "3-01.mp3"}));
    // The cover is part of the id because one album can have several plans, as here.
    EXPECT_EQ(plans[1].id(), "Ann\x1FTwo\x1F" + plans[1].cover);
    // A tie goes to the picture whose first carrier comes first.
    EXPECT_EQ(plans[2].image, a);
    // Songs 1 and 4 carry A, songs 2 and 3 carry B: two each, and A comes first. The WAV has no
    // picture either but is not among the songs to fill.
    EXPECT_EQ(titles(plans[2].songs), (std::vector<std::string>{"05.mp3"}));

    // Filling saves the album's cover when it has none, and writes each bare song.
    const ArtFinder::Applied filled = finder->fill(plans[1]);
    EXPECT_EQ(filled.added, 2);
    EXPECT_EQ(AlbumArtStore::read(art.url("Ann", "Two")), b);
    EXPECT_TRUE(ffprobeSeesPicture(music.url(plans[1].songs[1].storePath)));
    // A song that got a picture meanwhile is recorded, not written.
    const ArtFinder::Applied again = finder->fill(plans[1]);
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(hasArt(plans[1].songs[0]), 1);
}

// A song whose first picture doesn't decode carries its second one; a song none of whose
// pictures decodes is neither copied from nor written over.
TEST_F(ArtFinderTest, CoverPlansCopyTheFirstPictureThatDecodes)
{
    const fs::path spoiled = temp / "spoiled.jpg";
    const fs::path good = temp / "good.jpg";
    test::writeFile(spoiled, picture(1).toStdString());
    test::writeFile(good, picture(2).toStdString());
    const fs::path folder = music.root / "Ann" / "Mixed";
    fs::create_directories(folder);
    // Both pictures go in whole, and the first is damaged afterwards inside the song, so the file
    // keeps two entries of which the second decodes.
    test::makeAudioWithPictures(folder / "01.mp3", {spoiled, good});
    test::spoilEmbeddedPicture(folder / "01.mp3", spoiled);
    test::makeAudioWithPictures(folder / "03.mp3", {spoiled});
    test::spoilEmbeddedPicture(folder / "03.mp3", spoiled);
    // Recorded after the damage, so the row matches the file as it now is. Calling add instead
    // would make the song anew over the prepared one.
    record("Mixed", "01.mp3", {}, 1);
    add("Mixed", "02.mp3", {}, {}, 2);
    record("Mixed", "03.mp3", {}, 3);

    const auto plans = finder->albumArtPlans({album("Mixed")}, [](int64_t, int64_t) {});
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].image, picture(2));
    // The third song appears in neither list: its broken picture can't be copied, yet it counts as
    // having one and so is not filled.
    ASSERT_EQ(plans[0].from.size(), 1u);
    EXPECT_EQ(plans[0].from[0].title, "01.mp3");
    ASSERT_EQ(plans[0].songs.size(), 1u);
    EXPECT_EQ(plans[0].songs[0].title, "02.mp3");
}

}
}
