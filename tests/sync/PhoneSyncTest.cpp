#include "app/AppTestSupport.h"
#include "app/library/LibraryController.h"
#include "cleanup/TrashHome.h"
#include "app/import/ImportController.h"
#include "app/phones/PhonesController.h"
#include "link/LinkServer.h"
#include "link/tools/PhoneStandIn.h"
#include "playlists/PlaylistQueries.h"
#include "store/LibraryStore.h"
#include "store/StoreTestSupport.h"
#include "support/BackgroundWork.h"
#include "support/Fixtures.h"
#include "sync/PhoneSync.h"
#include "sync/SyncQueries.h"
#include "link/ui/LinkViews.h"
#include "link/ui/PhonesView.h"
#include "sync/ui/ManifestEditor.h"
#include "sync/ui/PhoneSyncViews.h"
#include "sync/ui/SyncSheet.h"
#include "sync/ui/SyncViews.h"
#include "widgets/Format.h"
#include "widgets/PageRegistry.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <csignal>

namespace folvia {
namespace {

using test::waitUntil;

// Gives the digest as 32 lower-case hex digits. Library rows and the phone's song list both get
// theirs from here, so equal bytes compare equal on the two sides.
std::string md5(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

// Repeats one letter 32 times, so id('a') and id('b') are distinct audio IDs that can be told
// apart in a failure message.
std::string id(char c) { return std::string(32, c); }

// The model's link listens on loopback only and advertises nothing; phones are stand-ins.
struct PhoneSyncRun : testing::Test, test::ModelFixture {
    // Runs once, before the first test's fixture and its model are built, so the address is in the
    // environment before a link could read it.
    static void SetUpTestSuite()
    {
        qputenv("FOLVIA_LINK_ADDRESS", "127.0.0.1");
        // As the program does: a phone going away mid-write ends its connection, not the process.
        std::signal(SIGPIPE, SIG_IGN);
    }

    // Borrowed from the phones controller and null until SetUp has seen the link come up.
    LinkServer* link = nullptr;
    std::unique_ptr<PhoneStandIn> phone;

    void SetUp() override
    {
        // The assignment inside the condition keeps the pointer as soon as there is one. If the
        // wait fails, the fatal failure in SetUp keeps the test body from running with a null
        // link.
        ASSERT_TRUE(waitUntil([&] { return (link = model->phonesController().link()) != nullptr; }));
    }

    // A library song whose file in the music folder holds `bytes`.
    void addSong(test::SongSpec spec, const std::string& bytes)
    {
        // Size and MD5 are taken from the bytes, so the row and the file written below agree
        // whatever the caller put in the spec.
        spec.size = int64_t(bytes.size());
        spec.fileMD5 = md5(bytes);
        auto track = test::newTrack(spec);
        model->libraryController().store()->insert(track, test::sourceFor("/source/" + spec.storePath));
        const auto file = model->libraryController().music().root / spec.storePath;
        std::filesystem::create_directories(file.parent_path());
        test::writeFile(file, bytes);
    }

    // Pairs a stand-in with the user saying yes.
    void pairPhone()
    {
        // The steps depend on each other: the link must be open to pairing before the phone asks,
        // and there is nothing to answer until the prompt is up.
        phone = std::make_unique<PhoneStandIn>(dir / "phone");
        // The tests find this phone by "P-1", and the model identifier is what comes out as
        // "iPhone 16 Pro" in the texts they check.
        phone->setIdentity("P-1", "iPhone17,1");
        link->setOpenToPair(true);
        // Empty until the phone hears back. Comparing it with true below rejects both no answer
        // yet and a refusal.
        std::optional<bool> accepted;
        phone->pair(
            "127.0.0.1", link->pairingPort(), [](std::string) {}, [&](bool a, QString) { accepted = a; });
        ASSERT_TRUE(waitUntil([&] { return link->prompt().has_value(); }));
        link->answer(true);
        // Waits for the computer's side too: connectPhone needs a paired port other than 0 and a
        // listed phone.
        ASSERT_TRUE(waitUntil([&] { return accepted == true && link->pairedPort() != 0 && !link->phones().empty(); }));
    }

    // Songs the stand-in holds, written into its folder; `bytes` absent leaves the file out.
    struct Held {
        PhoneReport::Song song;
        std::optional<std::string> bytes;
    };
    void holdOnPhone(const std::vector<Held>& held)
    {
        const auto folder = dir / "phone";
        QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(test::readFile(folder / "songs.json"))).object();
        QJsonArray songs = document["songs"].toArray();
        for (const auto& h : held) {
            const std::string file = h.song.md5 + ".mp3";
            if (h.bytes)
                test::writeFile(folder / "songs" / file, *h.bytes);
            // The entry is written even when the file was left out, which is how a phone comes to
            // list a song it can't hand over. The qint64 cast picks one QJsonValue constructor
            // whatever integer type the size has.
            songs.append(QJsonObject{{"file", QString::fromStdString(file)},
                                     {"audioID", QString::fromStdString(*h.song.audioID)},
                                     {"md5", QString::fromStdString(h.song.md5)},
                                     {"size", qint64(h.song.size)},
                                     {"title", QString::fromStdString(h.song.title)},
                                     {"artist", QString::fromStdString(h.song.artist)},
                                     {"album", QString::fromStdString(h.song.album)},
                                     {"duration", 1.0},
                                     {"source", "files"},
                                     {"ext", "mp3"}});
        }
        // toArray() gave a copy, so the longer list has to be put back before the document is
        // written.
        document["songs"] = songs;
        test::writeFile(folder / "songs.json", QJsonDocument(document).toJson().toStdString());
    }

    // (Re)starts the stand-in from its folder and connects it; waits for its first report.
    void connectPhone()
    {
        phone = std::make_unique<PhoneStandIn>(dir / "phone");
        bool welcomed = false;
        phone->welcomed = [&] { welcomed = true; };
        phone->connectTo("127.0.0.1", link->pairedPort());
        ASSERT_TRUE(waitUntil([&] {
            return welcomed && !link->phones().empty() && link->phones()[0].connected && link->phones()[0].report
                   && link->phones()[0].report->songs.size() == phone->songs().size();
        }));
        // The callback refers to a local of this method, so it must not stay set after the return.
        phone->welcomed = nullptr;
    }

    // Turns the callback into a return value. An empty result means either that no answer came,
    // which also fails the test, or that the answer held no preview, so callers check it before
    // use.
    std::optional<SyncPreview> preview(int64_t manifest)
    {
        // The outer optional says whether the callback has run, the inner one is what it was
        // given. One level couldn't tell "not yet" from "no preview".
        std::optional<std::optional<SyncPreview>> answer;
        model->phonesController().phoneSync()->preview("P-1", manifest, [&](std::optional<SyncPreview> p) { answer = std::move(p); });
        // EXPECT, because gtest's ASSERT macros return without a value and can't be used in a
        // method that returns one.
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer ? *answer : std::nullopt;
    }

    // Null when the link holds no sync for the phone, as before the first one or after a
    // dismissal. The pointer goes into the link's own map, so callers ask again after each wait
    // and don't keep it.
    const LinkServer::SyncStatus* status() const
    {
        auto it = link->syncs().find("P-1");
        return it == link->syncs().end() ? nullptr : &it->second;
    }

    std::optional<PhoneStandIn::Song> onPhone(const std::string& audioID) const
    {
        for (const auto& s : phone->songs())
            if (s.song.audioID == audioID)
                return s;
        return std::nullopt;
    }
};

TEST_F(PhoneSyncRun, AWholeSyncSendsUpdatesRemovesAndBringsInWhatOnlyThePhoneHad)
{
    // The library: A (newer than the phone's copy), B (a member of an audio family, which the
    // link knows by its family's ID), and Zed's song, which the manifest leaves out.
    addSong({.title = "A", .audioID = id('a'), .storePath = "Ann/X/01 A.mp3"}, "A, with its cover");
    // The "#2" marks the family member. The phone is expected to hold this song under plain
    // id('b').
    addSong({.title = "B", .audioID = id('b') + "#2", .storePath = "Ann/X/02 B.mp3"}, "B's bytes");
    addSong({.title = "Z", .artist = "Zed", .audioID = id('c'), .storePath = "Zed/Y/01 Z.mp3"}, "Z's bytes");
    const int64_t gym = createManifest(*model->libraryController().store(), "Gym");
    // Everything but Zed puts A and B in the manifest. Z stays in the library and still has to
    // leave the phone.
    saveManifestRules(*model->libraryController().store(), ManifestRules{.everything = true, .artists = {{"Zed", false}}}, gym);

    ASSERT_NO_FATAL_FAILURE(pairPhone());
    // Only on the phone: one to import though no one chose for it, one to set aside, one to
    // let go, and one whose file has gone from the phone.
    test::makeAudio(dir / "found.mp3", 0.5, {"-metadata", "title=Found", "-metadata", "artist=Band"});
    // The other length and title give this file its own bytes and so its own MD5, which the
    // choices below use as a key.
    test::makeAudio(dir / "aside.mp3", 0.6, {"-metadata", "title=Aside", "-metadata", "artist=Band"});
    phone->addSong(dir / "found.mp3");
    phone->addSong(dir / "aside.mp3");
    const std::string foundMD5 = phone->songs()[0].song.md5;
    const std::string asideMD5 = phone->songs()[1].song.md5;
    // The entry names A by audio ID, a song the library has, so the playlist can be taken over
    // with its song.
    phone->setPlaylists({LinkPlaylist{"9F1E2D3C-0000-4000-8000-00000000ABCD", "Road", {LinkPlaylist::Entry{id('a'), std::nullopt, "A", "Ann", 1}}}});
    // Same audio ID as the library's A but another MD5, which makes it an update, not a song only
    // the phone has. The sizes here match the bytes, as "A, old" is 6 long.
    const PhoneReport::Song oldA{id('a'), md5("A, old"), 6, "A", "Ann", "", 1, "files", "mp3"};
    // MD5 and ID equal the library's copy, so Z is removed without being offered for import.
    const PhoneReport::Song z{id('c'), md5("Z's bytes"), 9, "Z", "Zed", "", 1, "files", "mp3"};
    const PhoneReport::Song lost{id('e'), md5("lost"), 4, "Lost", "Band", "", 1, "files", "mp3"};
    const PhoneReport::Song letGo{id('f'), md5("let go"), 6, "Let Go", "Band", "", 1, "files", "mp3"};
    holdOnPhone({{oldA, "A, old"}, {z, "Z's bytes"}, {lost, std::nullopt}, {letGo, "let go"}});
    ASSERT_NO_FATAL_FAILURE(connectPhone());

    const auto before = preview(gym);
    ASSERT_TRUE(before);
    // B is the one to add and A the one to update. The four to bring in are Found, Aside, Lost and
    // Let Go; Z isn't among them because the library has it.
    EXPECT_EQ(before->add.size(), 1u);
    EXPECT_EQ(before->update.size(), 1u);
    EXPECT_EQ(before->salvage.size(), 4u);

    // Keyed by MD5. Found is left out on purpose and must be imported all the same.
    PhoneSync::Choices choices{{asideMD5, LinkServer::Salvage::quarantine},
                               {lost.md5, LinkServer::Salvage::importIt},
                               {letGo.md5, LinkServer::Salvage::ignore}};
    model->phonesController().phoneSync()->sync("P-1", gym, "Gym", choices);
    // Checked without a wait: sync() has to put the status up before it returns, so the user sees
    // it at once.
    ASSERT_TRUE(status());
    EXPECT_EQ(status()->stage, "Starting…");
    // A second sync while the first prepares changes nothing.
    model->phonesController().phoneSync()->sync("P-1", gym, "Other", {});
    EXPECT_EQ(status()->manifest, "Gym");

    ASSERT_TRUE(waitUntil([&] { return status() && status()->finished; }, 60000));
    // The dereference is evaluated only when the expectation fails, which is exactly when there is
    // a failure to print.
    EXPECT_FALSE(status()->failure) << *status()->failure;
    // Added are B and the new copy of A. Removed are Z, Aside and Let Go. Replacing A doesn't
    // count as a removal, and Lost stays out of both figures.
    EXPECT_EQ(status()->stage, "Done: 2 added, 3 removed. 1 song couldn't be brought in from the phone: Lost");

    // The phone: A replaced by this computer's copy, B under its family's ID, the imported song
    // (now one of the manifest's), and the song that never reached this computer; Zed's song,
    // the one set aside and the one let go are gone.
    ASSERT_TRUE(onPhone(id('a')));
    EXPECT_EQ(test::readFile(phone->fileOf(*onPhone(id('a')))), "A, with its cover");
    ASSERT_TRUE(onPhone(id('b')));
    EXPECT_EQ(test::readFile(phone->fileOf(*onPhone(id('b')))), "B's bytes");
    EXPECT_TRUE(onPhone(id('e')));
    // Six songs before, less the three removed, plus B: A, B, Found and Lost.
    EXPECT_EQ(phone->songs().size(), 4u);

    // The library: the unchosen song imported, the chosen one set aside, the phone's playlist.
    auto& store = *model->libraryController().store();
    // notHere gives back the songs the library lacks, so empty means Found arrived. With only the
    // MD5 filled in, nothing else can make the match.
    EXPECT_TRUE(store.notHere({PhoneReport::Song{.md5 = foundMD5}}).empty());
    const auto aside = quarantined(store);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].file, "Band - Aside.mp3");
    EXPECT_EQ(aside[0].fromPhone, "iPhone 16 Pro");
    EXPECT_TRUE(std::filesystem::exists(model->libraryController().music().root / ".Quarantine" / "Band - Aside.mp3"));
    const auto lists = playlists(store);
    EXPECT_TRUE(std::any_of(lists.begin(), lists.end(), [](const PlaylistSummary& p) { return p.name == "Road"; }));
    // is_empty throws on a missing path, so .Incoming itself must still be there with nothing left
    // in it.
    EXPECT_TRUE(std::filesystem::is_empty(model->libraryController().music().root / ".Incoming"));

    // The sync is recorded and the phone reports afresh: the manifest is all there now.
    ASSERT_TRUE(waitUntil([&] {
        // The record and the new report may come after the status says finished. A preview taken
        // before them would still count the old songs.
        return link->phones()[0].lastSync && link->phones()[0].report && link->phones()[0].report->songs.size() == 4;
    }));
    EXPECT_EQ(link->phones()[0].lastSync->manifest, "Gym");
    const auto after = preview(gym);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->add.empty());
    EXPECT_TRUE(after->update.empty());
    // A, B and Found. Lost is on the phone too, but the library doesn't have it, so it isn't part
    // of the manifest.
    EXPECT_EQ(after->keep, 3);

    model->phonesController().phoneSync()->dismissSync("P-1");
    EXPECT_FALSE(status());
}

// A song whose file on the phone is not the size the phone listed is not brought in: the size
// is checked before a byte lands, and the song after it still comes whole.
TEST_F(PhoneSyncRun, ASongOfAnotherSizeThanThePhoneListedIsNotBroughtIn)
{
    const int64_t gym = createManifest(*model->libraryController().store(), "Gym");
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    // The file holds 11 bytes where the list says 5. The MD5 is that of the real bytes, so the
    // size alone gives the song away.
    const PhoneReport::Song grown{id('g'), md5("grown since"), 5, "Grown", "Band", "", 1, "files", "mp3"};
    const PhoneReport::Song kept{id('k'), md5("kept"), 4, "Kept", "Band", "", 1, "files", "mp3"};
    holdOnPhone({{grown, "grown since"}, {kept, "kept"}});
    ASSERT_NO_FATAL_FAILURE(connectPhone());

    // Both are to be set aside, so what reaches the quarantine shows which of them came over.
    model->phonesController().phoneSync()->sync(
        "P-1", gym, "Gym", {{grown.md5, LinkServer::Salvage::quarantine}, {kept.md5, LinkServer::Salvage::quarantine}});
    ASSERT_TRUE(waitUntil([&] { return status() && status()->finished; }, 60000));
    EXPECT_FALSE(status()->failure) << *status()->failure;
    // The counts in front are left open, as the point here is that Grown is named and Kept is not.
    EXPECT_TRUE(status()->stage.ends_with(". 1 song couldn't be brought in from the phone: Grown")) << status()->stage;
    const auto aside = quarantined(*model->libraryController().store());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].file, "Band - Kept.mp3");
}

TEST_F(PhoneSyncRun, APhoneThatGoesAwayEndsThePreparationAndStoppingIsSaid)
{
    const int64_t gym = createManifest(*model->libraryController().store(), "Gym");
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    ASSERT_NO_FATAL_FAILURE(connectPhone());
    // A sync for a phone that isn't listed does nothing.
    model->phonesController().phoneSync()->sync("P-2", gym, "Gym", {});
    // No status may appear either, or the page would show a sync for an unknown phone.
    EXPECT_TRUE(link->syncs().empty());

    model->phonesController().phoneSync()->sync("P-1", gym, "Gym", {});
    // Called with no wait in between, so the preparation is still under way when it is stopped.
    model->phonesController().phoneSync()->stopSync("P-1");
    ASSERT_TRUE(status());
    EXPECT_TRUE(status()->finished);
    // The first of two texts. The stop is shown at once, and the preparation replaces it below
    // when it has really ended.
    EXPECT_EQ(status()->failure, "Stopped. What landed stays; syncing again picks up the rest.");
    // The cancelled preparation says so when it ends, and a new sync may start.
    ASSERT_TRUE(waitUntil([&] { return !model->phonesController().phoneSync()->preparing("P-1"); }));
    EXPECT_EQ(status()->failure, "Stopped.");

    // Allowed only now: while the phone is still being prepared, another sync() is ignored.
    model->phonesController().phoneSync()->sync("P-1", gym, "Gym", {});
    ASSERT_TRUE(model->phonesController().phoneSync()->preparing("P-1"));
    phone->disconnect();
    ASSERT_TRUE(waitUntil([&] { return !model->phonesController().phoneSync()->preparing("P-1"); }));
    ASSERT_TRUE(status()->failure);
    // Either ending will do. What counts is that the preparation ends and leaves a reason behind.
    EXPECT_TRUE(*status()->failure == "Stopped." || *status()->failure == "The connection was lost.") << *status()->failure;
}

// Songs brought in from the phone that the library can't take end the sync with the reason:
// no plan reaches the phone, so it keeps them, the incoming folder goes, and the next sync of
// the phone runs.
TEST_F(PhoneSyncRun, AnImportThatCantTakeThePhonesSongsEndsTheSyncAndTheNextOneRuns)
{
    const int64_t gym = createManifest(*model->libraryController().store(), "Gym");
    saveManifestRules(*model->libraryController().store(), ManifestRules{.everything = true}, gym);
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    test::makeAudio(dir / "found.mp3", 0.5, {"-metadata", "title=Found", "-metadata", "artist=Band"});
    phone->addSong(dir / "found.mp3");
    const std::string foundMD5 = phone->songs()[0].song.md5;
    ASSERT_NO_FATAL_FAILURE(connectPhone());

    // Kept so that the second sync can run with the real import.
    auto import = link->importSalvaged;
    // Fails at once through the completion, after the song has already come over from the phone.
    link->importSalvaged = [](std::vector<LinkServer::SalvagedSong>, std::string, std::function<void(int64_t, int64_t)>,
                              tasks::Completion done) { done.fail(QStringLiteral("The disk is full.")); };
    const PhoneSync::Choices choices{{foundMD5, LinkServer::Salvage::importIt}};
    model->phonesController().phoneSync()->sync("P-1", gym, "Gym", choices);
    ASSERT_TRUE(waitUntil([&] { return status() && status()->finished; }, 60000));
    EXPECT_EQ(status()->failure, "The songs from the phone couldn't be added to the library: The disk is full.");
    // If this stayed true, the next sync() would be taken for a second one during a preparation
    // and be ignored.
    EXPECT_FALSE(model->phonesController().phoneSync()->preparing("P-1"));
    EXPECT_TRUE(std::filesystem::is_empty(model->libraryController().music().root / ".Incoming"));
    // The song couldn't be saved here, so the phone's copy may be the last one and has to survive.
    ASSERT_EQ(phone->songs().size(), 1u);
    EXPECT_EQ(phone->songs()[0].song.md5, foundMD5);

    link->importSalvaged = import;
    model->phonesController().phoneSync()->sync("P-1", gym, "Gym", choices);
    // The failed status wasn't dismissed. A new sync has to replace it by itself.
    EXPECT_EQ(status()->stage, "Starting…");
    ASSERT_TRUE(waitUntil([&] { return status() && status()->finished; }, 60000));
    EXPECT_FALSE(status()->failure) << *status()->failure;
    EXPECT_TRUE(model->libraryController().store()->notHere({PhoneReport::Song{.md5 = foundMD5}}).empty());
}

// After the library's songs change (a delete, its undo, a put back, a purge, an import), connected
// phones are asked for fresh reports, so their pages count anew what each lacks.
TEST_F(PhoneSyncRun, ConnectedPhonesAreAskedForFreshReportsAfterTheSongsChange)
{
    addSong({.title = "A", .audioID = id('a'), .storePath = "Ann/X/01 A.mp3"}, "A's bytes");
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    ASSERT_NO_FATAL_FAILURE(connectPhone());
    // Counts the report requests that reach the phone. The cases compare it with an earlier value,
    // since connecting and set-ups may add to it.
    int asked = 0;
    phone->received = [&asked](const LinkMessage& message) {
        if (std::holds_alternative<Link::ReportRequest>(message))
            ++asked;
    };
    LibraryController& library = model->libraryController();
    // A copy, so the cases can go on using it after the row is deleted. at() throws if the song
    // isn't found.
    const Track song = library.store()->tracks({1}).at(0);
    // Read anew on each call, because the cases keep changing what is deleted.
    auto deleted = [&] { return library.store()->deletedTracks(""); };
    // A failed ASSERT leaves just this lambda, so the loop wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    auto deleteFirst = [&] {
        library.deleteSongs({song});
        ASSERT_TRUE(waitUntil([&] { return deleted().size() == 1 && test::waitForBackgroundWork({model.get()}); }));
    };
    std::filesystem::create_directories(dir / "new");
    test::makeAudio(dir / "new" / "New.mp3", 0.5, {"-metadata", "title=New"});
    // Purged files go to a Trash of the test's own.
    test::TrashHome trash(dir.path());
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::function<void()> change;
    };
    // The order matters, as the cases share one library. The delete leaves the song for the undo,
    // which brings it back for the put back, which restores it for the purge. deleteFirst waits
    // for exactly one deleted song, so it must start with none. The import comes last with a file
    // of its own.
    const Case cases[] = {
        {"a delete", {}, [&] { library.deleteSongs({song}); }},
        {"its undo", {}, [&] { library.undoDelete(); }},
        {"a put back", deleteFirst, [&] { library.putBack(deleted()); }},
        {"a purge", deleteFirst, [&] { library.purge(deleted()); }},
        {"an import", {}, [&] {
             ImportController& imports = model->importController();
             imports.importDropped({dir / "new"});
             // Copies that can't be cloned wait for the user's word.
             ASSERT_TRUE(waitUntil([&] { return imports.pendingPlan() || imports.importState().isIdle(); }, 30000));
             // Without a plan to confirm, the import has already gone through by itself.
             if (imports.pendingPlan())
                 imports.confirmPendingPlan();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setUp) {
            // The set-up's own request reaches the phone before the change is made.
            const int before = asked;
            ASSERT_NO_FATAL_FAILURE(c.setUp());
            ASSERT_TRUE(waitUntil([&] { return asked > before; }, 30000));
        }
        // Work left from the set-up or the case before could still send a request, which would be
        // counted for this change. The baseline is taken once it is done.
        ASSERT_TRUE(test::waitForBackgroundWork({model.get()}));
        const int before = asked;
        c.change();
        // EXPECT lets the remaining cases run after a failure, and the trace names the one that
        // failed.
        EXPECT_TRUE(waitUntil([&] { return asked > before; }, 30000));
    }
}

TEST(PhoneSyncProgress, TheStatusFollowsThePhone)
{
    // Fixes the digit grouping, so 1234 reads "1,234" whatever the machine's locale.
    test::useEnglishNumbers();
    LinkServer::SyncStatus start{"Gym", 3, "Sending the plan to the phone", 0, 3, false, std::nullopt};
    struct Case {
        LinkSyncProgress progress;
        bool done;
        std::optional<std::string> note;
        std::string stage;
        int64_t shownDone, shownTotal;
        std::optional<std::string> failure;
    };
    // The second and third values are removals done and expected, the next two are copies. At 2 of
    // 5 the removals are shown and the title "x" is ignored; at 5 of 5 the display moves on to the
    // copies. A failure beats the note: the last case says just "Stopped", and its counts stay at
    // 0 of 2.
    const Case cases[] = {
        {{"P", 0, std::nullopt, 0, 7, "", std::nullopt}, false, {}, "Copying songs to the phone", 0, 7, {}},
        {{"P", 2, 5, 0, 7, "x", std::nullopt}, false, {}, "Removing songs not in “Gym” from the phone", 2, 5, {}},
        {{"P", 5, 5, 0, 7, "Song", std::nullopt}, false, {}, "Copying to the phone: Song", 0, 7, {}},
        {{"P", 0, 0, 1234, 1234, "", std::nullopt}, true, {}, "Done: 1,234 added, 0 removed", 1234, 1234, {}},
        {{"P", 1, 1, 2, 2, "", std::nullopt}, true, "1 song couldn't be brought in from the phone: X", "Done: 2 added, 1 removed. 1 song couldn't be brought in from the phone: X", 2, 2, {}},
        {{"P", 1, 1, 0, 2, "", "No space"}, true, "a note", "Stopped", 0, 2, "No space"},
    };
    for (const auto& c : cases) {
        // Every case starts from the same status, so the results don't depend on the order of the
        // table.
        const auto s = PhoneSync::progressed(start, c.progress, c.done, c.note);
        EXPECT_EQ(s.stage, c.stage);
        EXPECT_EQ(s.done, c.shownDone) << c.stage;
        EXPECT_EQ(s.total, c.shownTotal) << c.stage;
        EXPECT_EQ(s.finished, c.done) << c.stage;
        EXPECT_EQ(s.failure, c.failure) << c.stage;
    }
    // The count covers all five, but only the first three are named, which keeps the line short.
    EXPECT_EQ(PhoneSync::salvageNote({"a", "b", "c", "d", "e"}), "5 songs couldn't be brought in from the phone: a, b, c");
}

TEST(PhoneSyncPlan, ThePlanSpeaksOfFamiliesAndKeepsWhatMustStay)
{
    SyncPreview preview;
    Track a;
    // The plan must carry plain id('a'), without the family member's suffix.
    a.audioID = id('a') + "#3";
    a.storePath = "G/Al/01 A.mp3";
    a.title = "A";
    a.groupArtist = "G";
    a.size = 10;
    // Copied from a, so b keeps the group artist "G", the size and the path. Only what is set
    // below tells the two apart.
    Track b = a;
    b.audioID = id('b');
    b.artist = "Solo";
    b.albumArtist = "";
    b.trackNumber = 2;
    preview.manifest.tracks = {a, b};
    preview.add = {a};
    preview.update = {b};
    // The last argument holds IDs that must stay on the phone though the manifest lacks them.
    // Without id('e') in the plan's songs, that song would be left out of what the phone is to
    // hold.
    const SyncPlan plan = PhoneSync::makePlan(preview, "Mac", "Gym", std::nullopt, {id('e')});
    EXPECT_EQ(plan.id.size(), 36u);
    EXPECT_EQ(plan.songs, (std::vector<std::string>{id('a'), id('b'), id('e')}));
    // Additions and updates share one list, additions first: both mean sending a file.
    ASSERT_EQ(plan.add.size(), 2u);
    // a has no artist of its own, so "G" comes from its group artist. For b the artist "Solo" goes
    // first.
    EXPECT_EQ(plan.add[0], (SyncPlan::File{id('a'), 10, "G/Al/01 A.mp3", "A", "G"}));
    EXPECT_EQ(plan.add[1].audioID, id('b'));
    EXPECT_EQ(plan.add[1].artist, "Solo");
    ASSERT_TRUE(plan.names);
    ASSERT_EQ(plan.names->size(), 2u);
    EXPECT_EQ((*plan.names)[0].albumArtist, "");
    // Track number 2 shows that this is b. Its own album artist is empty, and it goes out under
    // the group artist.
    EXPECT_EQ((*plan.names)[1].albumArtist, "G");
    EXPECT_EQ((*plan.names)[1].trackNumber, 2);
    EXPECT_FALSE(plan.favorites);
}

TEST(PhoneSyncQuarantine, NamesSetAsideNeverOverwrite)
{
    test::TempDir dir;
    PhoneReport::Song song{.title = "T", .artist = "A"};
    // The name is worked out from what the folder holds. The test writes each file itself, so the
    // next call finds that name taken and counts on from 2.
    EXPECT_EQ(PhoneSync::quarantineName(dir.path(), song, "mp3"), "A - T.mp3");
    test::writeFile(dir / "A - T.mp3", "x");
    EXPECT_EQ(PhoneSync::quarantineName(dir.path(), song, "mp3"), "A - T 2.mp3");
    test::writeFile(dir / "A - T 2.mp3", "x");
    EXPECT_EQ(PhoneSync::quarantineName(dir.path(), song, "mp3"), "A - T 3.mp3");
    // With neither artist nor title only the dash between them is left, which still makes a usable
    // file name.
    EXPECT_EQ(PhoneSync::quarantineName(dir.path(), PhoneReport::Song{}, "m4a"), "-.m4a");
}

TEST(SyncSheetTexts, PlaylistsSpaceAndPhoneOnlySongsAreSaidPlainly)
{
    test::useEnglishNumbers();
    EXPECT_EQ(SyncSheet::playlistLine({}), "No playlists go with it.");
    EXPECT_EQ(SyncSheet::playlistLine({"Road"}), "Installs the playlist “Road”.");
    EXPECT_EQ(SyncSheet::playlistLine({"A", "B"}), "Installs 2 playlists: “A” and “B”.");
    EXPECT_EQ(SyncSheet::playlistLine({"A", "B", "C"}), "Installs 3 playlists: “A”, “B” and “C”.");
    // Three names at most, the rest as a number: four lists leave "1 other", five leave "2
    // others".
    EXPECT_EQ(SyncSheet::playlistLine({"A", "B", "C", "D"}), "Installs 4 playlists: “A”, “B”, “C” and 1 other.");
    EXPECT_EQ(SyncSheet::playlistLine({"A", "B", "C", "D", "E"}), "Installs 5 playlists: “A”, “B”, “C” and 2 others.");
    EXPECT_EQ(SyncSheet::playlistLine({"Two\nLines"}), "Installs the playlist “Two Lines”.");
    // A name of 41 characters is cut to 39 and an ellipsis, 40 in all, while the 40 below stay
    // whole.
    EXPECT_EQ(SyncSheet::playlistLine({std::string(41, 'x')}), "Installs the playlist “" + QString(39, 'x') + "…”.");
    EXPECT_EQ(SyncSheet::playlistLine({std::string(40, 'x')}), "Installs the playlist “" + QString(40, 'x') + "”.");

    SyncPreview preview;
    preview.remove = {PhoneReport::Song{.size = 300'000'000}};
    Track big;
    big.size = 600'000'000;
    preview.add = {big};
    PhoneReport report;
    report.freeBytes = 400'000'000;
    // Free space counts after the removals and additions: 400 + 300 - 600 leaves 100 million. That
    // is above zero but still doesn't fit, because 500 million must stay free, so 400 are lacking.
    EXPECT_EQ(SyncSheet::spaceLine(preview, report),
              std::make_pair("Doesn't fit: the phone needs " + Format::bytes(400'000'000) + " more.", false));
    report.freeBytes = 800'000'000;
    // 800 + 300 - 600 leaves exactly 500 million, and the limit itself still fits.
    EXPECT_EQ(SyncSheet::spaceLine(preview, report),
              std::make_pair("Fits — " + Format::bytes(500'000'000) + " free afterwards.", true));

    EXPECT_EQ(SyncSheet::salvageHeader(1), "1 song on the phone isn't on this computer");
    EXPECT_EQ(SyncSheet::salvageHeader(1234), "1,234 songs on the phone aren't on this computer");
}

// The card's manifest row opens the sheet, the sheet starts the sync, the card follows it.
TEST_F(PhoneSyncRun, ThePhoneCardSyncsThroughTheSheetAndShowsTheProgress)
{
    SyncViews::registerViews(PageRegistry::shared());
    addSong({.title = "A", .audioID = id('a'), .storePath = "Ann/X/01 A.mp3"}, "A's bytes");
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    const PhoneReport::Song only{id('e'), md5("only"), 4, "Only", "Band", "Live", 1, "files", "mp3"};
    holdOnPhone({{only, "only"}});
    ASSERT_NO_FATAL_FAILURE(connectPhone());

    // The page isn't shown in this test. isVisibleTo() tells whether a widget would be visible if
    // the given ancestor were, so the checks below work without a window.
    PhonesView page(model->phonesController(), model->libraryController(), LinkViews::phoneViews(model.get()));
    page.resize(900, 700);
    // Looked up on each use, since the page may replace its widgets when the data changes.
    auto row = [&] { return page.findChild<ManifestRow*>(); };
    ASSERT_TRUE(waitUntil([&] { return row() && row()->createButton()->isVisibleTo(row()); }));
    // With no manifest yet there is nothing to sync, so the row offers to create one instead.
    EXPECT_FALSE(row()->syncButton()->isVisibleTo(row()));

    const int64_t gym = createManifest(*model->libraryController().store(), "Gym");
    saveManifestRules(*model->libraryController().store(), ManifestRules{.everything = true}, gym);
    // The manifest was written straight to the store, so the page has to be told before its picker
    // can list it.
    model->phonesController().bumpManifestVersion();
    ASSERT_TRUE(waitUntil([&] { return row() && row()->picker()->count() == 1 && row()->syncButton()->isEnabled(); }));
    EXPECT_EQ(row()->picker()->currentText(), "Gym");
    EXPECT_EQ(row()->syncButton()->toolTip(), "Put this manifest on the phone");

    row()->syncButton()->click();
    // Becomes null if the sheet is deleted when it closes, which the wait after the click allows
    // for.
    QPointer<SyncSheet> sheet = qobject_cast<SyncSheet*>(row()->sheet());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->preview().has_value() && sheet->canSync(); }));
    EXPECT_EQ(sheet->titleLabel()->text(), "Sync Gym to iPhone 16 Pro?");
    // Taken before the choices are changed. A is the one to add, and the phone's only song isn't
    // in Gym, so it is to be removed and nothing is kept.
    const QStringList texts = sheet->previewTexts();
    for (const char* expected : {"Adds 1 song", "Removes 1 song not in Gym", "Keeps 0 songs already there",
                                 "1 song on the phone isn't on this computer", "Band · Live"})
        EXPECT_TRUE(texts.contains(expected)) << expected << "\n"
                                              << texts.join("\n").toStdString();
    // A line for no updates is left out, unlike the one for songs kept, which appears even at 0.
    EXPECT_FALSE(texts.filter("Updates").size());
    EXPECT_EQ(sheet->choices().at(only.md5), LinkServer::Salvage::importIt);
    sheet->setAll(LinkServer::Salvage::quarantine);
    // Comes after setAll, so the single choice has to win over the one made for the whole list.
    sheet->choose(only.md5, LinkServer::Salvage::ignore);
    EXPECT_EQ(sheet->choices().at(only.md5), LinkServer::Salvage::ignore);

    sheet->syncButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    auto box = [&] { return page.findChild<SyncStatusView*>(); };
    ASSERT_TRUE(waitUntil([&] { return box() && box()->isVisibleTo(&page); }));
    ASSERT_TRUE(waitUntil([&] { return box() && box()->title()->text() == "Synced “Gym”"; }, 30000));
    EXPECT_EQ(box()->stage()->text(), "Done: 1 added, 1 removed");
    // A finished sync has nothing to measure or stop, so OK takes the place of both.
    EXPECT_FALSE(box()->bar()->isVisibleTo(box()));
    EXPECT_TRUE(box()->ok()->isVisibleTo(box()));
    EXPECT_FALSE(box()->stop()->isVisibleTo(box()));
    box()->ok()->click();
    ASSERT_TRUE(waitUntil([&] { return link->syncs().empty(); }));
    // After the dismissal the box may be deleted or merely hidden, and either is right.
    EXPECT_FALSE(box() && box()->isVisibleTo(&page));
    // The song let go is gone; nothing was set aside.
    EXPECT_FALSE(onPhone(id('e')));
    // Had the earlier setAll still held, the song would be here.
    EXPECT_TRUE(quarantined(*model->libraryController().store()).empty());
}

TEST_F(PhoneSyncRun, TheStatusBoxSaysStoppedInOrangeAndTheEditorSaysWhatFits)
{
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    ASSERT_NO_FATAL_FAILURE(connectPhone());
    // Put in place directly, with no sync behind it, so the numbers stand still while the box is
    // checked.
    link->setSync("P-1", LinkServer::SyncStatus{"Gym", 0, "Copying to the phone: A", 3, 120, false, std::nullopt});
    SyncStatusView box(SyncViews::uses(model.get()), "P-1", nullptr);
    EXPECT_EQ(box.title()->text(), "Syncing “Gym”");
    EXPECT_EQ(box.counter()->text(), "3 of 120");
    EXPECT_EQ(box.bar()->maximum(), 10000);
    // 3 of 120 is 0.025, times the bar's 10000 steps. The fine scale lets the bar move even in
    // long syncs.
    EXPECT_EQ(box.bar()->value(), 250);
    // The click must change the status and the box at once, as nothing is waited for before the
    // checks.
    box.stop()->click();
    EXPECT_EQ(box.title()->text(), "Sync stopped");
    EXPECT_EQ(box.stage()->text(), "Stopped. What landed stays; syncing again picks up the rest.");
    EXPECT_TRUE(box.stage()->styleSheet().contains("#ff9500"));
    EXPECT_FALSE(box.counter()->isVisibleTo(&box));

    const int64_t gym = createManifest(*model->libraryController().store(), "Gym");
    ManifestEditor editor(SyncViews::uses(model.get()), ManifestSummary{.id = gym, .name = "Gym"}, {}, {}, {});
    ASSERT_TRUE(waitUntil([&] { return editor.findChild<QLabel*>("fitLine") != nullptr; }));
    // The space left depends on the disk the test runs on, so just the beginning is compared.
    EXPECT_TRUE(editor.findChild<QLabel*>("fitLine")->text().startsWith("Fits on iPhone 16 Pro — "));
}

}
}
