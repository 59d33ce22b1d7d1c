/*
 * Checks the Sonos code in two ways. The functions that only read or write text are called
 * directly on tables of literal input with the expected result beside each. The SonosClient
 * requests run over the event loop against a FakeSonos, whose fields are set before the request to
 * shape its answer. The client replies through callbacks, so await turns each reply into a return
 * value, and a status or page comes paired with an optional error. The helpers at the top build
 * the songs and player entries that the comparison tests match against each other.
 */
#include "sharing/FakeSonos.h"
#include "sharing/SonosBrowser.h"
#include "sharing/SonosClient.h"
#include "sharing/SonosDiscovery.h"
#include "sharing/SonosLibraryCheck.h"
#include "sharing/Waiting.h"

#include <gtest/gtest.h>

namespace folvia {
namespace {

using test::await;
using test::FakeSonos;

// The one artist fills both artist fields, so two songs differ by artist only when the caller
// passes one, as songs 8 and 9 do below. It is copied rather than moved because it is used twice.
Track song(int64_t id, std::string path, std::string album, std::string title, std::string artist = "Artist")
{
    Track track;
    track.id = id;
    track.storePath = std::move(path);
    track.album = std::move(album);
    track.title = std::move(title);
    track.artist = artist;
    track.groupArtist = artist;
    return track;
}

// Builds an entry as a player would list it. A missing album (nullopt) and an empty one (a null
// QString inside the optional) are different inputs, and the comparison test uses both. The title
// is "t" throughout, so no expected match can come from titles.
SonosTrack listed(QString path, std::optional<QString> album = QString("Album"), QString share = "Folvia")
{
    return {"t", std::move(album), "x-file-cifs://192.168.1.20/" + share + "/" + path};
}

// Keeps the order of the songs, so the expectations below check the order of each outcome list as
// well as its members.
std::vector<int64_t> ids(const std::vector<Track>& songs)
{
    std::vector<int64_t> out;
    for (const Track& s : songs)
        out.push_back(s.id);
    return out;
}

TEST(SonosLibraryCheck, namesTheShareAndMapsSambasStandIns)
{
    struct Case {
        QString uri;
        std::optional<QString> path;
    };
    // The host plays no part in the match and the share name matches in either case, but the
    // scheme must be lower case and something must follow the share. In the path, U+F022 turns
    // back into the colon it stands for, and an "e" followed by a combining accent becomes the
    // single character "é", so the result can equal a store path.
    const std::vector<Case> cases = {
        {"x-file-cifs://host/Folvia/A/B/01 C.m4a", QString("A/B/01 C.m4a")},
        {"x-file-cifs://other/FOLVIA/A/x.mp3", QString("A/x.mp3")},
        {"x-file-cifs://host/Music/A/x.mp3", std::nullopt},
        {"X-FILE-CIFS://host/Folvia/A/x.mp3", std::nullopt},
        {"x-file-cifs://host/Folvia", std::nullopt},
        {"x-sonos-http:host/Folvia/A/x.mp3", std::nullopt},
        {QString("x-file-cifs://h/Folvia/AC") + QChar(0xF022) + "DC/x.mp3", QString("AC:DC/x.mp3")},
        {QString("x-file-cifs://h/Folvia/Cafe") + QChar(0x301) + ".mp3", QString("Caf\u00e9.mp3")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SonosLibraryCheck::storePath(c.uri, "Folvia"), c.path) << c.uri.toStdString();
}

TEST(SonosLibraryCheck, sortsEverySongIntoOneOutcome)
{
    const std::vector<Track> songs = {
        song(1, "A/Album/01 Found.m4a", "Album", "Found"),
        song(2, "A/Album/02 Case.m4a", "Album", "Case"),
        song(3, "A/Album/03 Untagged.m4a", "Album", "Untagged"),
        song(4, "A/Single/01 NoAlbum.mp3", "", "NoAlbum"),
        song(5, "A/Album/05 Missing.m4a", "Album", "Missing"),
        song(6, "A/Album/06 Found copy.m4a", "Album", "Found"),  // another copy of song 1
        song(7, "AC:DC/Live/01 Song.mp3", "Live", "Song", "AC:DC"),
        // Two singles called "Intro" by different artists are two songs, not one twice.
        song(8, "X/Intro/01 Intro.mp3", "Intro", "Intro", "X"),
        song(9, "Y/Intro/01 Intro.mp3", "Intro", "Intro", "Y"),
        // Songs without an album are never shown twice on one.
        song(10, "A/01 Loose.mp3", "", "Loose"),
        song(11, "A/02 Loose.mp3", "", "Loose"),
    };
    // Song 2 is found although its listed path differs in case. Songs 3 and 4 both come without an
    // album name, but only song 3 has one in the library, so it counts as untagged while song 4 is
    // simply found.
    const std::vector<SonosTrack> tracks = {
        listed("A/Album/01 Found.m4a"),
        listed("a/album/02 CASE.m4a"),
        listed("A/Album/03 Untagged.m4a", QString()),
        listed("A/Single/01 NoAlbum.mp3", std::nullopt),
        listed(QString("AC") + QChar(0xF022) + "DC/Live/01 Song.mp3"),
        listed("X/Intro/01 Intro.mp3"),
        listed("A/01 Loose.mp3", std::nullopt),
        listed("Gone/Old.mp3"),                                       // stale
        listed("Gone/Old.mp3"),                                       // counted once
        listed("A/Album/05 Missing.m4a", QString("Album"), "Other"),  // another share: ignored
    };
    // The outcomes add up to the eleven songs: six found (1, 2, 4, 7, 8, 10), one untagged, one
    // duplicate and three missing. Song 6 isn't listed itself but shares album, title and artist
    // with song 1, which is found. Song 9 differs from song 8 by artist and song 11 has no album,
    // so both are missing instead. The share is passed in lower case to show that its case doesn't
    // matter here either.
    const auto check = SonosLibraryCheck::compare(songs, tracks, "folvia");
    EXPECT_EQ(check.found, 6);
    EXPECT_EQ(ids(check.untagged), (std::vector<int64_t>{3}));
    EXPECT_EQ(ids(check.duplicates), (std::vector<int64_t>{6}));
    EXPECT_EQ(ids(check.missing), (std::vector<int64_t>{5, 9, 11}));
    EXPECT_EQ(check.stale, 1);
    EXPECT_EQ(check.changedSinceIndex, 0);

    // A duplicate needs a found copy to stand behind. With nothing listed, song 6 therefore moves
    // to the missing ones with all the others.
    const auto empty = SonosLibraryCheck::compare(songs, {}, "Folvia");
    EXPECT_EQ(empty.found, 0);
    EXPECT_EQ(empty.missing.size(), songs.size());
    EXPECT_TRUE(empty.duplicates.empty());
}

TEST(SonosLibraryCheck, aShareNamingAnyOfThisComputersAddressesReachesIt)
{
    const std::vector<std::string> addresses = {"192.168.1.20", "10.0.0.7"};
    EXPECT_TRUE(SonosLibraryCheck::sharesNameThisComputer({"//10.0.0.7/Folvia"}, addresses));
    EXPECT_TRUE(SonosLibraryCheck::sharesNameThisComputer({"//nas/x", "//192.168.1.20/Folvia"}, addresses));
    EXPECT_FALSE(SonosLibraryCheck::sharesNameThisComputer({"//192.168.1.2/Folvia"}, addresses));
    EXPECT_FALSE(SonosLibraryCheck::sharesNameThisComputer({"//10.0.0.70/Folvia"}, addresses));
    EXPECT_FALSE(SonosLibraryCheck::sharesNameThisComputer({"//10.0.0.7/Folvia"}, {}));
}

TEST(SonosClient, writesSoapAndReadsAnswersWithoutTrustingThem)
{
    // Argument values are taken as plain text and escaped once, so an "&amp;" already in the value
    // becomes "&amp;amp;" and reads back unchanged. An empty argument still gets its element, and
    // arguments stay in the order given.
    EXPECT_EQ(QString::fromUtf8(SonosClient::soapBody("Browse", {{"ObjectID", "A&B <x> &amp;"}, {"Empty", ""}})),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
              "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:Browse "
              "xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\"><ObjectID>A&amp;B &lt;x&gt; "
              "&amp;amp;</ObjectID><Empty></Empty></u:Browse></s:Body></s:Envelope>");

    // When a name occurs twice the first value stays: T is 3, not the later 9. Escaped markup
    // inside a field comes back as text, ready to be parsed in its own right.
    auto fields = SonosClient::readFields("<a:E><b:B><T>3</T><R>&lt;x/&gt;</R><T>9</T></b:B></a:E>");
    ASSERT_TRUE(fields);
    EXPECT_EQ((*fields)["T"], "3");
    EXPECT_EQ((*fields)["R"], "<x/>");
    // A document type declaration makes the whole answer unreadable, so entities declared inside
    // it are not expanded.
    EXPECT_FALSE(SonosClient::readFields("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY b \"c\">]><a>&b;</a>"));
    EXPECT_FALSE(SonosClient::readFields("not xml"));

    struct NumberCase {
        QString text;
        std::optional<int64_t> value;
    };
    // A sign is allowed, but spaces, fractions and an empty text are not. The last value has
    // twenty digits, more than 64 bits can hold, and gives nothing rather than a clipped number.
    for (const NumberCase& c : std::vector<NumberCase>{{"12", 12}, {"+3", 3}, {"-4", -4}, {"", std::nullopt}, {" 1", std::nullopt}, {"1.0", std::nullopt}, {"99999999999999999999", std::nullopt}})
        EXPECT_EQ(SonosClient::wholeNumber(c.text), c.value) << c.text.toStdString();

    // The time is read as UTC, whatever zone the test runs in. Text without a date, or with a
    // thirteenth month, gives no date.
    EXPECT_EQ(SonosClient::indexDate("S:2024-05-01 10:20:30"), QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));
    EXPECT_FALSE(SonosClient::indexDate("never"));
    EXPECT_FALSE(SonosClient::indexDate("2024-13-01 10:20:30"));

    // The list breaks off inside its fourth title. The three entries completed before that are
    // kept, a container counting like an item, and the unfinished one is dropped.
    const auto items = SonosClient::didlItems(
        "<DIDL-Lite><item><dc:title>A &amp; B</dc:title><res>x-file-cifs://h/F/My%20Song.mp3</res></item>"
        "<item><dc:title>C</dc:title><upnp:album></upnp:album><res>x-file-cifs://h/F/100%zz.mp3</res></item>"
        "<container><dc:title>Share</dc:title></container><item><dc:title>cut");
    ASSERT_EQ(items.size(), 3u);
    // Percent escapes in the address are decoded, so "%20" becomes a space, while "%zz" in the
    // next item is no valid escape and stays as written. A missing album element gives nullopt, an
    // empty one an empty string.
    EXPECT_EQ(items[0], (SonosTrack{"A & B", std::nullopt, "x-file-cifs://h/F/My Song.mp3"}));
    EXPECT_EQ(items[1], (SonosTrack{"C", QString(""), "x-file-cifs://h/F/100%zz.mp3"}));
    EXPECT_EQ(items[2].title, "Share");

    // Names from a device description are XML: entities are decoded.
    auto player = SonosClient::readDescription(
        "<root><device><roomName>Kitchen &amp; Den</roomName><UDN>uuid:RINCON_1</UDN></device></root>", "10.0.0.5",
        1400, "hh");
    ASSERT_TRUE(player);
    // The "uuid:" prefix is removed from the id, which leaves the same form that the service
    // records below carry before their "@".
    EXPECT_EQ(*player, (SonosPlayer{"RINCON_1", "Kitchen & Den", "10.0.0.5", 1400, "hh"}));
    // A description without a room name still gives a player, which is then called by its address.
    EXPECT_EQ(SonosClient::readDescription("<root/>", "10.0.0.5", 1400, "")->room, "10.0.0.5");
}

using StatusAnswer = std::pair<SonosStatus, SonosClient::Error>;
using PageAnswer = std::pair<SonosClient::Page, SonosClient::Error>;

// Packs the two callback arguments into a pair, because await can return just one value. If no
// answer comes, await records a test failure and returns an empty pair.
StatusAnswer statusOf(SonosClient& client, const SonosPlayer& player)
{
    return await<StatusAnswer>([&](auto done) {
        client.status(player, [done](SonosStatus s, SonosClient::Error e) { done({std::move(s), std::move(e)}); });
    });
}

TEST(SonosClient, readsAPlayersIndexState)
{
    FakeSonos fake;
    fake.indexing = true;
    fake.tracks = {listed("a.mp3"), listed("b.mp3")};
    fake.shares = {"//10.0.0.2/Folvia", "//nas/Music & More"};
    SonosClient client;
    const auto [status, error] = statusOf(client, fake.player());
    ASSERT_FALSE(error) << error->toStdString();
    EXPECT_TRUE(status.indexing);
    EXPECT_EQ(status.lastChange, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC));
    // The track count follows the two entries set above. The test sets no albums or artists, so 3
    // and 2 are the fake's own numbers; they differ from each other, which would show the two
    // being swapped.
    EXPECT_EQ(status.tracks, 2);
    EXPECT_EQ(status.albums, 3);
    EXPECT_EQ(status.artists, 2);
    EXPECT_EQ(status.shares, (std::vector<QString>{"//10.0.0.2/Folvia", "//nas/Music & More"}));
    EXPECT_EQ(fake.actions.size(), 6u);

    // Six small answers are read at once, so each has a cap of its own far below a track page's.
    fake.padding = SonosClient::maxStateAnswer;
    EXPECT_EQ(statusOf(client, fake.player()).second, QString("The Sonos player's answer was too large."));
}

// A client deleted with requests under way, as its owner goes at quit, answers nobody: the
// owner whose callbacks it holds may be half gone by then.
TEST(SonosClient, answersNothingOnceItIsGone)
{
    FakeSonos fake;
    // Far longer than the ten seconds waited below, so no answer can arrive before the client is
    // deleted.
    fake.answerDelayMs = 60'000;
    auto client = std::make_unique<SonosClient>();
    int answers = 0;
    client->status(fake.player(), [&answers](SonosStatus, SonosClient::Error) { ++answers; });
    QElapsedTimer waited;
    waited.start();
    // Waits until the fake has seen all six requests. Deleting the client earlier would test
    // requests not yet sent instead of ones waiting for an answer.
    while (fake.actions.size() < 6 && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(fake.actions.size(), 6u);

    client.reset();
    // Delivers what the deletion may have left queued, so that a late callback would be counted
    // before the check.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answers, 0);
}

TEST(SonosClient, refusesAnswersThatAreTooLargeHostileOrFailed)
{
    struct Case {
        std::function<void(FakeSonos&)> set;
        QString error;
        // Cases that don't test lateness keep the client's usual deadline, so a slow machine
        // doesn't turn their error into the late one.
        int deadlineMs = SonosDeadlines{}.requestMs;
    };
    const QString late = "The Sonos player didn't answer in time.";
    const QString tooLarge = "The Sonos player's answer was too large.";
    const std::vector<Case> cases = {
        {[](FakeSonos& f) { f.httpStatus = 500; }, "The Sonos player answered 500."},
        {[](FakeSonos& f) { f.padding = SonosClient::maxAnswer; }, tooLarge},
        {[](FakeSonos& f) { f.doctype = true; }, "The Sonos player's answer couldn't be read."},
        // A byte now and then never lets an inactivity timer fire: the whole request has a deadline.
        {[](FakeSonos& f) {
             f.dripMs = 20;
             f.padding = 100'000;
         },
         late, 1500},
        // A length past the cap is refused before any of the body, however slowly it would come.
        {[](FakeSonos& f) { f.claimedLength = 200'000'000; }, tooLarge},
        {[](FakeSonos& f) { f.endless = true; }, tooLarge},
    };
    // Each case gets a new fake and a new client, so no setting carries over to the next one.
    for (const Case& c : cases) {
        FakeSonos fake;
        c.set(fake);
        SonosClient client(nullptr, {c.deadlineMs, c.deadlineMs});
        const auto answer = await<PageAnswer>([&](auto done) {
            client.browse(fake.player(), "A:TRACKS", 0, 10,
                          [done](SonosClient::Page p, SonosClient::Error e) { done({std::move(p), std::move(e)}); });
        });
        // With no error the text is "none", so a request that wrongly succeeds fails with a
        // readable comparison.
        EXPECT_EQ(answer.second.value_or("none").toStdString(), c.error.toStdString());
    }

    // A device description that drips in ends at its own deadline, with no player.
    FakeSonos dripping;
    dripping.dripMs = 20;
    dripping.padding = 1000;
    // The two deadlines differ to show which one applies: 1500 ms is for requests, 500 ms for
    // descriptions.
    SonosClient client(nullptr, {1500, 500});
    const QUrl location(dripping.location);
    const auto player = await<std::optional<SonosPlayer>>([&](auto done) {
        client.describe(location.host(), location, "", [done](std::optional<SonosPlayer> p, auto) { done(p); });
    });
    EXPECT_FALSE(player);
    // One request means that a description ended by its deadline isn't asked for again.
    EXPECT_EQ(dripping.descriptionRequests, 1);
}

TEST(SonosBrowser, readsAServiceRecordAsAPlayerOnItsOwnAddressOnly)
{
    struct Case {
        QString name;
        std::map<QString, QString> txt;
        std::optional<SonosPlayer> player;
    };
    const std::map<QString, QString> here = {{"location", "http://10.0.0.5:1400/xml/device_description.xml"},
                                             {"hhid", "Sonos_1"}};
    // The name splits at its first "@", so a room may contain another one. Without an "@" the
    // whole name serves as both id and room, and a leading "@" stays in the room but not in the
    // id. A location without a port gets 1400 and a missing household stays empty, but without an
    // absolute location there is no player.
    const std::vector<Case> cases = {
        {"RINCON_1@Kitchen", here, SonosPlayer{"RINCON_1", "Kitchen", "10.0.0.5", 1400, "Sonos_1"}},
        {"RINCON_1@Kitchen@Den", here, SonosPlayer{"RINCON_1", "Kitchen@Den", "10.0.0.5", 1400, "Sonos_1"}},
        {"Kitchen", here, SonosPlayer{"Kitchen", "Kitchen", "10.0.0.5", 1400, "Sonos_1"}},
        {"@Kitchen", here, SonosPlayer{"Kitchen", "@Kitchen", "10.0.0.5", 1400, "Sonos_1"}},
        {"R@K", {{"location", "http://10.0.0.5/x.xml"}}, SonosPlayer{"R", "K", "10.0.0.5", 1400, ""}},
        {"R@K", {{"hhid", "Sonos_1"}}, std::nullopt},
        {"R@K", {{"location", "/x.xml"}}, std::nullopt},
        // A record naming another host than the one it resolved to is left out.
        {"R@K", {{"location", "http://10.0.0.9:1400/x.xml"}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SonosBrowser::playerFrom(c.name, "10.0.0.5", c.txt), c.player) << c.name.toStdString();
}

TEST(SonosDiscovery, acceptsSonosAnswersOnlyForTheAddressThatSentThem)
{
    struct Case {
        QByteArray datagram;
        QString sender;
        std::optional<SonosDiscovery::Answer> answer;
    };
    const QByteArray head = "HTTP/1.1 200 OK\r\n";
    // Header names match in either case and spaces around values are dropped. The second answer
    // has no SERVER line: its household header is enough to mark it as Sonos. The location is kept
    // as sent, with no port filled in.
    const std::vector<Case> cases = {
        {head + "LOCATION: http://10.0.0.5:1400/xml/d.xml\r\nSERVER: Linux UPnP/1.0 Sonos/70.3\r\n\r\n", "10.0.0.5",
         SonosDiscovery::Answer{QUrl("http://10.0.0.5:1400/xml/d.xml"), ""}},
        {head + "location:  http://10.0.0.5/d.xml \r\nX-RINCON-HOUSEHOLD: Sonos_1\r\n\r\n", "10.0.0.5",
         SonosDiscovery::Answer{QUrl("http://10.0.0.5/d.xml"), "Sonos_1"}},
        // Not Sonos: the SERVER must say "Sonos" with that capitalisation.
        {head + "LOCATION: http://10.0.0.5/d.xml\r\nSERVER: Linux UPnP/1.0 sonos\r\n\r\n", "10.0.0.5", std::nullopt},
        // A LOCATION on another host than the one that answered is ignored.
        {head + "LOCATION: http://10.0.0.9:1400/d.xml\r\nSERVER: Sonos\r\n\r\n", "10.0.0.5", std::nullopt},
        {head + "LOCATION: http://169.254.169.254/latest/meta-data\r\nSERVER: Sonos\r\n\r\n", "10.0.0.5", std::nullopt},
        {head + "LOCATION: /d.xml\r\nSERVER: Sonos\r\n\r\n", "10.0.0.5", std::nullopt},
        {head + "SERVER: Sonos\r\n\r\n", "10.0.0.5", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SonosDiscovery::readAnswer(c.datagram, c.sender), c.answer) << c.datagram.toStdString();
    // Pins the length of the whole request, so a lost line ending or a changed header shows up
    // here.
    EXPECT_EQ(SonosDiscovery::searchRequest().size(), 126);
}

}
}
