/*
 * Checks how link messages turn into JSON and back. One sample of each LinkMessage alternative
 * goes through encodeMessage and decodeMessage and must come back equal; further tests pin exact
 * output, feed hand-written JSON to the decoder and try values that must be refused. The samples
 * are shared between tests, and their order has to follow the variant's, because alternatives are
 * identified by index.
 */
#include "link/LinkMessage.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace folvia {
namespace {

// A report with its optional parts filled in. The first song has both optional IDs and a format,
// the second lacks its first ID and its format, so one round trip covers optionals that are
// present and absent. The byte counts don't fit in 32 bits, and the title has a letter outside
// ASCII.
PhoneReport sampleReport()
{
    PhoneReport r;
    r.modelIdentifier = "iPhone17,1";
    r.systemVersion = "18.2";
    r.appVersion = "1.4";
    r.capacityBytes = 256'000'000'000;
    r.freeBytes = 12'345'678'901;
    r.folviaBytes = {{"music", 1000}, {"art", 24}};
    r.songs = {PhoneReport::Song{std::string(32, 'a'), std::string(32, 'b'), 4'000'000, "Tïtle", "Artist", "Album",
                                 215.5, "sync", std::string("mp3")},
               PhoneReport::Song{std::nullopt, std::string(32, 'c'), 1, "T2", "", "", 1, "phone", std::nullopt}};
    r.audioIDsPending = 2;
    r.nowPlaying = PhoneReport::NowPlaying{"Now", "Who", true};
    // The quarter second is exact in binary, as are the other fractions in these samples, so the
    // round trip can be compared with == and needs no tolerance.
    r.date = dateFromSeconds(978307200 + 750000000.25);
    r.favorites = std::vector<LinkFavorite>{{std::string(32, 'a'), true, 1700000000.5}};
    return r;
}

// A plan with its optional names and favorites present, while single optionals inside the playlist
// entry and the names are left empty.
SyncPlan samplePlan()
{
    SyncPlan p;
    p.id = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
    p.computerName = "Desk";
    p.manifestName = "Gym";
    p.songs = {std::string(32, 'a'), std::string(32, 'd')};
    p.add = {SyncPlan::File{std::string(32, 'd'), 123, "A/B/01 C.mp3", "C", "A"}};
    p.playlists = {LinkPlaylist{"0E5A1B2C-0000-4000-8000-000000000001", "Run", {LinkPlaylist::Entry{std::string(32, 'a'), std::nullopt, "T", "A", 3.25}}}};
    p.names = std::vector<SyncPlan::Names>{
        SyncPlan::Names{std::string(32, 'a'), "T", "A", "", "B", "Rock", 3, std::nullopt, 1999},
    };
    p.favorites = std::vector<LinkFavorite>{{std::string(32, 'd'), false, 12.0}};
    return p;
}

// One sample per alternative, in the variant's order: the position here must equal index(). A new
// alternative needs its sample at the same place, or the round-trip test fails on the count or on
// the index.
std::vector<LinkMessage> everyMessage()
{
    // The plan ID is in capitals because the decoder returns it that way; in lower case it would
    // not compare equal after the round trip. This progress has its third value and lacks its
    // last, and the one in SyncDone is the other way round.
    const LinkSyncProgress progress{"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", 1, 4, 2, 9, "Song", std::nullopt};
    const FileRef ref{std::string(32, 'a'), std::string(32, 'b')};
    return {
        Link::PairRequest{"PHONE-1", "iPhone16,1", QByteArray(32, '\x01')},
        Link::PairOffer{"MAC-1", "Desk", QByteArray(32, '\x02'), QByteArray(32, '\xfe')},
        Link::PairNonce{QByteArray("\x00\x01\x02", 3)},
        Link::PairReveal{QByteArray(16, '\x7f')},
        Link::PairDecision{true},
        Link::Hello{"PHONE-1", 3},
        Link::Welcome{"MAC-1", "Desk"},
        Link::Report{sampleReport()},
        Link::ReportRequest{},
        Link::Goodbye{"unpaired"},
        Link::FileRequest{ref},
        Link::FileStart{ref, 4'000'000},
        Link::FileEnd{ref, std::string(32, 'e')},
        Link::FileUnavailable{FileRef{}},
        Link::PlaylistsRequest{},
        Link::Playlists{samplePlan().playlists},
        Link::SyncStarting{"Desk", "Gym", 2},
        Link::SyncPlanMessage{samplePlan()},
        Link::SyncProgress{progress},
        Link::SyncDone{LinkSyncProgress{progress.planID, 3, std::nullopt, 9, 9, "", std::string("Full")}},
        Link::SyncCancel{},
    };
}

TEST(LinkMessage, EveryMessageReadsBackEqualToWhatWasWritten)
{
    const auto messages = everyMessage();
    // Together with the index check in the loop, this proves that the samples cover each
    // alternative exactly once.
    ASSERT_EQ(messages.size(), std::variant_size_v<LinkMessage>);
    for (size_t i = 0; i < messages.size(); ++i) {
        const auto& message = messages[i];
        ASSERT_EQ(message.index(), i) << "the table lists each message once, in order";
        SCOPED_TRACE(messageName(message));
        auto bytes = encodeMessage(message);
        ASSERT_TRUE(bytes);
        EXPECT_FALSE(bytes->contains('\n'));
        // This works only while no sample text contains a colon followed by a space.
        EXPECT_FALSE(bytes->contains(": ")) << "compact output";
        const QJsonObject document = QJsonDocument::fromJson(*bytes).object();
        // A message is an object with a single member, whose key is the message's name and whose
        // value holds the fields.
        ASSERT_EQ(document.size(), 1);
        EXPECT_EQ(document.begin().key().toStdString(), messageName(message));
        std::string why;
        auto back = decodeMessage(*bytes, &why);
        ASSERT_TRUE(back) << why;
        EXPECT_TRUE(*back == message);
    }
}

TEST(LinkMessage, TheShapesOfSomeMessagesAreExact)
{
    EXPECT_EQ(*encodeMessage(Link::Goodbye{"unpaired"}), R"({"goodbye":{"reason":"unpaired"}})");
    EXPECT_EQ(*encodeMessage(Link::SyncCancel{}), R"({"syncCancel":{}})");
    const QJsonObject start =
        QJsonDocument::fromJson(*encodeMessage(Link::FileStart{FileRef{std::string("x"), std::nullopt}, 4000000}))
            .object()["fileStart"]
            .toObject();
    // The size stands beside "_0", not inside it. The empty second ID is left out of "_0"
    // altogether, not written as null.
    EXPECT_EQ(start["size"].toInteger(), 4000000);
    EXPECT_EQ(start["_0"].toObject(), (QJsonObject{{"audioID", "x"}}));
    // The bytes ff fe split into the six-bit groups 63, 63 and 56, giving "//4" and one "=" of
    // padding: the standard base64 alphabet, with its slashes left unescaped.
    EXPECT_EQ(*encodeMessage(Link::PairNonce{QByteArray("\xff\xfe", 2)}), R"({"pairNonce":{"_0":"//4="}})");
    EXPECT_EQ(*encodeMessage(Link::FileRequest{FileRef{}}), R"({"fileRequest":{"_0":{}}})");
}

TEST(LinkMessage, ReadingFollowsTheRules)
{
    struct Case {
        const char* json;
        bool reads;
        int kind;  // the alternative's index when it reads
    };
    // Unknown members are ignored at both levels, but two known message names are refused. A null
    // optional such as audioID reads as absent, while a null required field fails. Numbers are not
    // converted: 1.5, "1" and 1e30 are no protocol version, and 1 is no boolean.
    const Case cases[] = {
        {R"({"syncCancel":{}})", true, 20},
        {R"({"syncCancel":{"ignored":1}})", true, 20},
        {R"({"syncCancel":null})", false, 0},
        {R"({"syncCancel":true})", false, 0},
        {R"({"syncCancel":[]})", false, 0},
        {R"({"hello":{"phoneID":"P","protocolVersion":1},"extra":5})", true, 5},
        {R"({"hello":{"phoneID":"P","protocolVersion":1,"unknown":"x"}})", true, 5},
        {R"({"hello":{"phoneID":"P","protocolVersion":1},"welcome":{"macID":"M","macName":"N"}})", false, 0},
        {R"({})", false, 0},
        {R"([])", false, 0},
        {R"(not json)", false, 0},
        {R"()", false, 0},
        {R"({"hello":{"phoneID":"P"}})", false, 0},
        {R"({"hello":{"phoneID":"P","protocolVersion":1.5}})", false, 0},
        {R"({"hello":{"phoneID":"P","protocolVersion":"1"}})", false, 0},
        {R"({"hello":{"phoneID":null,"protocolVersion":1}})", false, 0},
        {R"({"hello":{"phoneID":"P","protocolVersion":1e30}})", false, 0},
        {R"({"fileStart":{"_0":{}}})", false, 0},
        {R"({"fileStart":{"_0":{},"size":12.5}})", false, 0},
        {R"({"fileStart":{"_0":{},"size":0}})", true, 11},
        {R"({"fileStart":{"_0":{"audioID":null},"size":0}})", true, 11},
        {R"({"pairNonce":{"_0":"!!not base64"}})", false, 0},
        {R"({"pairNonce":{"_0":""}})", true, 2},
        {R"({"pairDecision":{"accepted":1}})", false, 0},
        {R"({"syncProgress":{"_0":{"planID":"not-a-uuid","removed":0,"added":0,"toAdd":0,"current":""}}})", false, 0},
        {R"({"syncProgress":{"_0":{"planID":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","removed":0,"added":0,"toAdd":0,"current":""}}})",
         true, 18},
        {R"({"report":{"_0":{"modelIdentifier":"x"}}})", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto message = decodeMessage(QByteArray(c.json));
        EXPECT_EQ(bool(message), c.reads);
        // Refused rows carry 0 as a filler kind, so the index is compared only where a message was
        // expected and read.
        if (message && c.reads) {
            EXPECT_EQ(int(message->index()), c.kind);
        }
    }
}

// No phone holds a million songs: a report listing more is refused whole, with its reason,
// before any song is read.
TEST(LinkMessage, AReportOfMoreThanAMillionSongsIsRefused)
{
    QByteArray songs = "[";
    // The <= makes one element more than the limit. The elements are bare zeros, not songs, and
    // the report's other fields are absent, so the exact reason below shows that the count is
    // checked before either is noticed.
    for (int64_t i = 0; i <= PhoneReport::maxSongs; ++i)
        songs += i ? ",0" : "0";
    songs += "]";
    std::string why;
    EXPECT_FALSE(decodeMessage(R"({"report":{"_0":{"songs":)" + songs + "}}}", &why));
    EXPECT_EQ(why, "the report lists more than 1,000,000 songs, more than any phone holds");
}

TEST(LinkMessage, NoMemberOrTwoGiveTheFixedReason)
{
    std::string why;
    // An unknown name doesn't count as a key, so this object is refused as having none, although
    // it has one member.
    EXPECT_FALSE(decodeMessage("{\"other\":{}}", &why));
    EXPECT_EQ(why, "Invalid number of keys found, expected one.");
}

TEST(LinkMessage, AnEmptyNonceReadsAsZeroBytesAndUUIDsReadInEitherCase)
{
    auto nonce = decodeMessage(R"({"pairNonce":{"_0":""}})");
    ASSERT_TRUE(nonce);
    EXPECT_TRUE(std::get<Link::PairNonce>(*nonce).nonce.isEmpty());
    // The lower-case plan ID comes back in capitals, and the missing toRemove reads as an empty
    // optional, not as zero.
    auto progress = decodeMessage(
        R"({"syncDone":{"_0":{"planID":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","removed":0,"added":0,"toAdd":0,"current":""}}})");
    ASSERT_TRUE(progress);
    EXPECT_EQ(std::get<Link::SyncDone>(*progress).progress.planID, "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_FALSE(std::get<Link::SyncDone>(*progress).progress.toRemove);
}

TEST(LinkMessage, AReportWithoutFavoritesOrNowPlayingReads)
{
    // Both optionals must come back empty, not as an empty list or a blank song.
    PhoneReport r = sampleReport();
    r.favorites.reset();
    r.nowPlaying.reset();
    auto back = decodeMessage(*encodeMessage(Link::Report{r}));
    ASSERT_TRUE(back);
    EXPECT_FALSE(std::get<Link::Report>(*back).report.favorites);
    EXPECT_FALSE(std::get<Link::Report>(*back).report.nowPlaying);
    EXPECT_TRUE(std::get<Link::Report>(*back).report == r);
}

TEST(LinkMessage, ARealThatIsNotFiniteIsNotWritten)
{
    // JSON has no form for NaN or infinity. One such value, even deep in a playlist entry or a
    // song, makes encodeMessage return nothing for the whole message, so callers must check the
    // result before using it.
    LinkPlaylist p{"U", "N", {LinkPlaylist::Entry{std::nullopt, std::nullopt, "T", "A", std::nan("")}}};
    EXPECT_FALSE(encodeMessage(Link::Playlists{{p}}));
    PhoneReport r = sampleReport();
    r.songs[0].duration = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(encodeMessage(Link::Report{r}));
}

}
}
