/*
 * Covers what the store knows about paired phones and watched folders. The first tests check the
 * phone's report as JSON, from a full round trip to the input that is refused, since the store
 * keeps that report with each device. The rest pair, rename and remove devices, sort out which
 * songs on a phone the library never had, and register folders. Most go through the store's own
 * methods, with direct SQL, under the store's lock, for states those calls would not produce.
 */
#include "store/StoreTestSupport.h"

using namespace folvia;
using namespace folvia::test;

namespace {

using DevicesTest = StoreFixture;

// Fills every member, including the optional ones, so a round trip would notice one that got lost.
// The second song lacks an audio id and an extension, which covers absent values inside the list
// as well.
PhoneReport report(const std::string& model)
{
    PhoneReport r;
    r.modelIdentifier = model;
    r.systemVersion = "18.1";
    r.appVersion = "2.0";
    r.capacityBytes = 128'000'000'000;
    r.freeBytes = 5'000'000'000;
    r.folviaBytes = {{"music", 1000}, {"art", 20}};
    r.songs = {{"b#2", "m1", 100, "T", "A", "Al", 200.5, "mac", "mp3"},
               {std::nullopt, "m2", 200, "Ü", "B", "", 30, "phone", std::nullopt}};
    r.audioIDsPending = 1;
    r.nowPlaying = PhoneReport::NowPlaying{"T", "A", true};
    // 978307200 is the start of 2001 in Unix seconds, so this date has to appear in the JSON as
    // 1000.25.
    r.date = dateFromSeconds(978307200 + 1000.25);
    r.favorites = std::vector<LinkFavorite>{{"b", true, 1700000000.5}};
    return r;
}

// Only the audio id and digest matter for recognising a song, so the other members keep their
// defaults.
PhoneReport::Song phoneSong(std::optional<std::string> audioID, std::string md5)
{
    PhoneReport::Song s;
    s.audioID = std::move(audioID);
    s.md5 = std::move(md5);
    return s;
}

}

TEST(PhoneReportJSON, RoundTripsAndWritesDatesFrom2001)
{
    auto r = report("iPhone17,1");
    auto json = r.toJSON();
    EXPECT_NE(json.find("\"date\":1000.25"), std::string::npos) << json;
    // Shows that the JSON is written compactly. This works only while no text in the sample report
    // contains a space.
    EXPECT_EQ(json.find(' '), std::string::npos);
    EXPECT_EQ(PhoneReport::fromJSON(json), r);
    // Optional members without a value must be left out entirely, not written as null, and still
    // read back as absent.
    r.nowPlaying.reset();
    r.favorites.reset();
    r.songs[0].ext.reset();
    json = r.toJSON();
    EXPECT_EQ(json.find("nowPlaying"), std::string::npos);
    EXPECT_EQ(json.find("favorites"), std::string::npos);
    EXPECT_EQ(PhoneReport::fromJSON(json), r);
}

// Text that is not JSON, JSON that is not an object, a missing required member (here the date) and
// a member of the wrong type all give no report, never a partly filled one.
TEST(PhoneReportJSON, RefusesWhatIsNotAReport)
{
    for (const char* text : {"", "not json", "[]", "{}",
                             R"({"modelIdentifier":"x","systemVersion":"1","appVersion":"1","capacityBytes":1,)"
                             R"("freeBytes":1,"folviaBytes":{},"songs":[],"audioIDsPending":0})",
                             R"({"modelIdentifier":5,"systemVersion":"1","appVersion":"1","capacityBytes":1,)"
                             R"("freeBytes":1,"folviaBytes":{},"songs":[],"audioIDsPending":0,"date":1})"})
        EXPECT_EQ(PhoneReport::fromJSON(text), std::nullopt) << text;
    // Optional members may be null or absent, and an unknown member is ignored, so a report with
    // additional fields can still be read.
    auto minimal = PhoneReport::fromJSON(
        R"({"modelIdentifier":"x","systemVersion":"1","appVersion":"1","capacityBytes":1,"freeBytes":1,)"
        R"("folviaBytes":{},"songs":[],"audioIDsPending":0,"date":1,"nowPlaying":null,"other":true})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->nowPlaying, std::nullopt);
    EXPECT_EQ(minimal->favorites, std::nullopt);
}

// Numbers past what the report's fields hold are refused, not cast into garbage.
TEST(PhoneReportJSON, RefusesNumbersOutOfRange)
{
    // Leaves out the capacity and the date, so the member passed in has to supply both.
    auto withMember = [](const std::string& member) {
        return R"({"modelIdentifier":"x","systemVersion":"1","appVersion":"1","freeBytes":1,"folviaBytes":{},)"
               R"("songs":[],"audioIDsPending":0,)"
               + member + "}";
    };
    const std::string fine = withMember(R"("capacityBytes":9007199254740992,"date":1e9)");
    // Proves that the template itself is accepted, so the refusals below can only come from the
    // numbers.
    ASSERT_TRUE(PhoneReport::fromJSON(fine)) << fine;
    // Each text has one number out of range and keeps the other at 1. 9223372036854775808 is 2 to
    // the 63rd, one more than a signed 64-bit integer can hold.
    for (const char* member : {R"("capacityBytes":1e300,"date":1)", R"("capacityBytes":-1e19,"date":1)",
                               R"("capacityBytes":9223372036854775808,"date":1)",
                               R"("capacityBytes":1,"date":1e300)", R"("capacityBytes":1,"date":-1e12)",
                               R"("capacityBytes":1,"date":78900002504)"}) {
        const std::string text = withMember(member);
        EXPECT_EQ(PhoneReport::fromJSON(text), std::nullopt) << text;
    }
}

TEST_F(DevicesTest, PairingSeeingRenamingAndUnpairing)
{
    // The store's clock moves one second at each reading, so every moment it records is known.
    const Date start = dateFromSeconds(1'700'000'000);
    int readings = 0;
    store->setClock([&] { return start + std::chrono::seconds(++readings); });
    auto second = [&](int n) { return start + std::chrono::seconds(n); };

    // The readings run as follows: the two pairings take 1 and 2, renaming takes none, the three
    // sightings take 3, 4 and 5, and pairing P1 again takes 6. An added or dropped clock reading
    // in the store shifts the moments expected below.
    store->addDevice("P1", "iPhone15,2");
    store->addDevice("P2", "iPad13,1");
    store->renameDevice("P1", "Kitchen");
    store->deviceSeen("P1", report("iPhone17,1"));
    store->deviceSeen("P2", std::nullopt);
    // A phone that was never paired is not added by being seen, so the list stays at two.
    store->deviceSeen("nobody", std::nullopt);

    auto list = store->devices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].phoneID, "P1");
    EXPECT_EQ(list[0].label, "Kitchen");
    // The report's model replaces the one given at pairing. P2 was seen without a report and keeps
    // its own.
    EXPECT_EQ(list[0].model, "iPhone17,1");
    EXPECT_EQ(list[0].report, report("iPhone17,1"));
    EXPECT_TRUE(list[0].lastSeen);
    EXPECT_EQ(list[0].paired, second(1));
    EXPECT_EQ(list[0].lastSeen, second(3));
    EXPECT_EQ(list[1].model, "iPad13,1");
    EXPECT_EQ(list[1].report, std::nullopt);
    EXPECT_TRUE(list[1].lastSeen);
    EXPECT_EQ(list[1].paired, second(2));
    EXPECT_EQ(list[1].lastSeen, second(4));

    // Pairing again starts the phone afresh and lists it after the others.
    store->addDevice("P1", "iPhone17,1");
    list = store->devices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].phoneID, "P1");
    EXPECT_EQ(list[1].label, "");
    EXPECT_EQ(list[1].lastSeen, std::nullopt);
    EXPECT_EQ(list[1].report, std::nullopt);
    EXPECT_EQ(list[1].paired, second(6));

    store->removeDevice("P2");
    EXPECT_EQ(store->devices().size(), 1u);
}

// One stored report is empty and the other is valid JSON of the wrong shape. Neither may make the
// listing fail or hide the phone.
TEST_F(DevicesTest, AnUnreadableStoredReportListsThePhoneWithoutOne)
{
    store->addDevice("P1", "m");
    store->addDevice("P2", "m");
    {
        auto guard = store->lock();
        store->database().run("UPDATE devices SET report = '' WHERE phone_id = 'P1'");
        store->database().run("UPDATE devices SET report = '{\"songs\":3}' WHERE phone_id = 'P2'");
    }
    auto list = store->devices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].report, std::nullopt);
    EXPECT_EQ(list[1].report, std::nullopt);
}

// A song counts as known if its file digest matches, or if its audio id does once the part from
// "#" on is dropped, so "b#3" belongs to "b". Deleted audio counts as known too. The songs left
// over keep the phone's order.
TEST_F(DevicesTest, NotHereKeepsOnlySongsThisLibraryNeverHad)
{
    add({.audioID = "b", .fileMD5 = "fb"});
    {
        auto guard = store->lock();
        // Has no track id, as after a purge, so the library remembers this audio without having
        // the song.
        store->database().run("INSERT INTO deleted_audio (audio_id, file_md5, deleted) VALUES ('gone', 'fgone', 1)");
    }
    std::vector<PhoneReport::Song> phone = {
        phoneSong(std::nullopt, "unknown"),  // kept
        phoneSong("b#3", "x1"),              // family of b
        phoneSong(std::nullopt, "fgone"),    // a song deleted for good
        phoneSong("c", "fb"),                // known by its file digest
        phoneSong("gone#2", "x2"),           // deleted audio's family
        phoneSong("bb", "x3"),               // kept: another family
    };
    auto kept = store->notHere(phone);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], phone[0]);
    EXPECT_EQ(kept[1], phone[5]);
}

// The two spellings of Café differ in bytes, an e with a combining accent against a single é, but
// name one folder. Adding both leaves one row, and with "/A" that makes two, listed in sorted
// order.
TEST_F(DevicesTest, FoldersAreStoredPrecomposed)
{
    std::string decomposed = "/Music/Cafe\xCC\x81";
    std::string precomposed = "/Music/Caf\xC3\xA9";
    store->addFolder(decomposed);
    store->addFolder(precomposed);
    store->addFolder("/A");
    EXPECT_EQ(store->folders(), (std::vector<std::filesystem::path>{"/A", precomposed}));
    auto added = count("SELECT COUNT(*) FROM folders WHERE last_scanned IS NULL");
    EXPECT_EQ(added, 2);
    // Finds the row that was first added under the decomposed spelling. A folder that was never
    // added is ignored and gains no row.
    store->markScanned(precomposed);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders WHERE last_scanned IS NOT NULL"), 1);
    store->markScanned("/never/added");
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders"), 2);
}
