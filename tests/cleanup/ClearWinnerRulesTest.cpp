/*
 * Checks how ordered rules on format, bitrate and source pick the copy to keep from a pair of
 * duplicates, when they leave the pair undecided, and how the rules are stored as JSON. Small
 * helpers build the groups in memory, so no library or song file is involved. Most of the
 * behaviour is laid out in tables of cases that are run through fromJSON and clearWinners.
 */
#include "cleanup/ClearWinnerRules.h"

#include <gmock/gmock.h>

#include <QDir>

namespace folvia::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Rule = ClearWinnerRules::Rule;

// By default copies share an album and have no track number, so nothing but format, bitrate and
// places can affect the result unless a case asks for it. The audio id is made from the id and
// differs between copies.
DuplicateGroup::Copy copy(int64_t id, std::string format, int bitrate, std::vector<std::string> places = {},
                          std::string album = "Album", std::optional<int> track = std::nullopt,
                          std::optional<int> disc = std::nullopt)
{
    DuplicateGroup::Copy c;
    c.track.id = id;
    c.track.audioID = "audio" + std::to_string(id);
    c.track.format = std::move(format);
    c.track.bitrate = bitrate;
    c.track.album = std::move(album);
    c.track.trackNumber = track;
    c.track.discNumber = disc;
    c.places = std::move(places);
    return c;
}

DuplicateGroup pair(DuplicateGroup::Copy a, DuplicateGroup::Copy b) { return DuplicateGroup{{std::move(a), std::move(b)}}; }

TEST(ClearWinnerRulesTest, DecodesStoredRulesWithDefaultsForWhatIsMissing)
{
    struct DecodeCase {
        std::string json;
        std::vector<Rule> order;
        std::vector<std::string> formats;
    };
    const std::vector<std::string> defaultFormats{"Lossless", "AAC", "MP3", "Other"};
    // Rules missing from a stored order are added behind it in their default sequence, so
    // ["source"] becomes source, format, bitrate. A rule named twice stays twice. An empty format
    // list is kept as it is and not replaced by the defaults, unlike a missing one.
    const std::vector<DecodeCase> cases = {
        {"{}", {Rule::format, Rule::bitrate, Rule::source}, defaultFormats},
        {R"({"order":null})", {Rule::format, Rule::bitrate, Rule::source}, defaultFormats},
        {R"({"order":["source"]})", {Rule::source, Rule::format, Rule::bitrate}, defaultFormats},
        {R"({"order":["bitrate","bitrate"]})", {Rule::bitrate, Rule::bitrate, Rule::format, Rule::source}, defaultFormats},
        {R"({"formats":[]})", {Rule::format, Rule::bitrate, Rule::source}, {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.json);
        const ClearWinnerRules rules = ClearWinnerRules::fromJSON(c.json);
        EXPECT_EQ(rules.order, c.order);
        EXPECT_EQ(rules.formats, c.formats);
        EXPECT_THAT(rules.off, IsEmpty());
        EXPECT_THAT(rules.places, IsEmpty());
        EXPECT_FALSE(rules.acrossAlbums);
    }
    // A value of the wrong type or an unknown rule name is refused with invalid_argument and not
    // quietly replaced by a default, so callers that read stored rules must be ready for the
    // exception.
    for (const char* bad : {"[]", "not json", R"({"order":["speed"]})", R"({"acrossAlbums":"yes"})",
                            R"({"formats":[1]})", R"({"off":"format"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ClearWinnerRules::fromJSON(bad), std::invalid_argument);
    }
}

TEST(ClearWinnerRulesTest, JSONReadsBackTheSameRules)
{
    // Each field is set to something other than its default, so one that got lost in writing or
    // reading would make the comparison fail.
    ClearWinnerRules rules;
    rules.order = {Rule::source, Rule::format, Rule::bitrate};
    rules.off = {Rule::bitrate};
    rules.formats = {"MP3", "Lossless"};
    rules.places = {"drop", "folder:/Music/Rips"};
    rules.acrossAlbums = true;
    const std::string json = rules.toJSON();
    EXPECT_EQ(ClearWinnerRules::fromJSON(json), rules);
    // Pins the exact text, with the keys in alphabetical order and no spaces.
    EXPECT_EQ(ClearWinnerRules().toJSON(),
              R"({"acrossAlbums":false,"formats":["Lossless","AAC","MP3","Other"],"off":[],"order":["format","bitrate","source"],"places":[]})");
    // A place named twice keeps its first rank.
    EXPECT_THAT(ClearWinnerRules::fromJSON(R"({"places":["drop","phone","drop"]})").places, ElementsAre("drop", "phone"));
}

TEST(ClearWinnerRulesTest, DecidesPairsByTheRulesInOrder)
{
    struct DecideCase {
        std::string name;
        ClearWinnerRules rules;
        DuplicateGroup group;
        std::optional<int64_t> kept;
        std::string reason;
    };
    // The rules are tried in their order and the first one that tells the copies apart decides; if
    // none does, the pair is left out. Bitrate is compared only between equal format names, and
    // the comparison is case-sensitive, so MP3 and mp3 don't qualify.
    ClearWinnerRules defaults;
    ClearWinnerRules losslessAndMP3;
    // AAC and OGG are both outside this list, so they tie on format, and as their formats differ
    // the bitrate can't decide either.
    losslessAndMP3.formats = {"Lossless", "MP3"};
    ClearWinnerRules allOff;
    allOff.off = {Rule::format, Rule::bitrate, Rule::source};
    ClearWinnerRules noFormats;
    // With no formats listed all of them tie, so even FLAC against MP3 stays undecided.
    noFormats.formats = {};
    ClearWinnerRules sourceFirst;
    sourceFirst.order = {Rule::source, Rule::format, Rule::bitrate};

    // Bitrates within 5% count as equal: 95% of 320 is 304, so 304 ties with 320 while 303 loses.
    // FLAC and ALAC are both lossless and tie on format, which leaves the source to decide. Copies
    // at different positions on one album are left out, as tracks 3 and 10 are, but a missing disc
    // number counts as disc 1.
    const std::vector<DecideCase> cases = {
        {"FLAC over MP3", defaults, pair(copy(1, "MP3", 320), copy(2, "FLAC", 900)), 2, "FLAC over MP3"},
        {"bitrate", defaults, pair(copy(1, "MP3", 128), copy(2, "MP3", 320)), 2, "320 over 128 kbps"},
        {"bitrate within 5%", defaults, pair(copy(1, "MP3", 320), copy(2, "MP3", 304)), std::nullopt, ""},
        {"bitrate just over 5%", defaults, pair(copy(1, "MP3", 303), copy(2, "MP3", 320)), 2, "320 over 303 kbps"},
        {"MP3 and mp3: no bitrate rule", defaults, pair(copy(1, "MP3", 128), copy(2, "mp3", 320)), std::nullopt, ""},
        {"bitrate 0 never decides", defaults, pair(copy(1, "MP3", 0), copy(2, "MP3", 320)), std::nullopt, ""},
        {"AAC and Other tie when neither is listed", losslessAndMP3, pair(copy(1, "AAC", 256), copy(2, "OGG", 300)),
         std::nullopt, ""},
        {"lossless beats MP3 in a short list", losslessAndMP3, pair(copy(1, "MP3", 320), copy(2, "WAV", 1411)), 2,
         "WAV over MP3"},
        {"FLAC and ALAC: only the source can tell", defaults,
         pair(copy(1, "FLAC", 900, {"drop"}), copy(2, "ALAC", 800, {"musicApp"})), 2, "Music app over Dropped in"},
        {"Music app over Dropped in", defaults, pair(copy(1, "MP3", 256, {"drop"}), copy(2, "MP3", 256, {"musicApp"})),
         2, "Music app over Dropped in"},
        {"one folder for both", defaults,
         pair(copy(1, "MP3", 256, {"folder:/M"}), copy(2, "MP3", 256, {"folder:/M"})), std::nullopt, ""},
        {"a copy without places", defaults, pair(copy(1, "MP3", 256), copy(2, "MP3", 256, {"musicApp"})), std::nullopt,
         ""},
        {"everything off", allOff, pair(copy(1, "MP3", 128), copy(2, "FLAC", 900)), std::nullopt, ""},
        {"no formats listed", noFormats, pair(copy(1, "MP3", 128), copy(2, "FLAC", 900)), std::nullopt, ""},
        {"source first", sourceFirst, pair(copy(1, "FLAC", 900, {"drop"}), copy(2, "MP3", 128, {"iCloud"})), 2,
         "Folvia folder in iCloud over Dropped in"},
        {"tracks 3 and 10 on one album: left out", defaults,
         pair(copy(1, "MP3", 128, {}, "A", 3), copy(2, "FLAC", 900, {}, "A", 10)), std::nullopt, ""},
        {"track 3 without disc and on disc 1: one position", defaults,
         pair(copy(1, "MP3", 128, {}, "A", 3), copy(2, "FLAC", 900, {}, "A", 3, 1)), 2, "FLAC over MP3"},
    };
    for (const DecideCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto winners = c.rules.clearWinners({c.group});
        if (!c.kept) {
            EXPECT_THAT(winners, IsEmpty());
            continue;
        }
        ASSERT_EQ(winners.size(), 1u);
        EXPECT_EQ(winners[0].keep.track.id, *c.kept);
        EXPECT_NE(winners[0].remove.track.id, *c.kept);
        EXPECT_EQ(winners[0].reason, c.reason);
        EXPECT_EQ(winners[0].group, c.group);
    }
}

TEST(ClearWinnerRulesTest, PairsAcrossAlbumsAndLargerGroupsAreLeftToTheUser)
{
    const DuplicateGroup across = pair(copy(1, "MP3", 128, {}, "One"), copy(2, "FLAC", 900, {}, "Two"));
    const DuplicateGroup three{{copy(3, "MP3", 128), copy(4, "FLAC", 900), copy(5, "AAC", 256)}};
    ClearWinnerRules rules;
    // The pair across albums is hidden by default, while the group of three is shown but gets no
    // winner, although its FLAC copy would beat the others on format.
    EXPECT_THAT(rules.shown({across, three}), ElementsAre(three));
    EXPECT_THAT(rules.clearWinners({across, three}), IsEmpty());
    rules.acrossAlbums = true;
    const auto winners = rules.clearWinners({across, three});
    ASSERT_EQ(winners.size(), 1u);
    EXPECT_EQ(winners[0].keep.track.id, 2);
}

TEST(ClearWinnerRulesTest, PlacesHaveKeysNamesPathsAndAnOrder)
{
    const std::vector<std::string> folders{"/Music", "/Music/Rips"};
    // The file lies in both folders and the deeper one wins. The next case shows that whole folder
    // names are compared: /Musical isn't inside /Music, so the file's own folder is used instead.
    // A missing source kind is treated like a folder.
    EXPECT_EQ(ClearWinnerRules::place(SourceKind::folder, "/Music/Rips/a.mp3", folders), "folder:/Music/Rips");
    EXPECT_EQ(ClearWinnerRules::place(SourceKind::folder, "/Musical/a.mp3", folders), "folder:/Musical");
    EXPECT_EQ(ClearWinnerRules::place(std::nullopt, "/Music/a.mp3", folders), "folder:/Music");
    EXPECT_EQ(ClearWinnerRules::place(SourceKind::musicApp, "/x.m4a", folders), "musicApp");
    EXPECT_EQ(ClearWinnerRules::place(SourceKind::phone, "/x.m4a", folders), "phone");

    // The root has no last part to serve as a name, so its full path is shown.
    EXPECT_EQ(ClearWinnerRules::placeName("folder:/"), "/");
    EXPECT_EQ(ClearWinnerRules::placeName("folder:/Music/Rips"), "Rips");
    EXPECT_EQ(ClearWinnerRules::placeName("iCloud"), "Folvia folder in iCloud");
    EXPECT_EQ(ClearWinnerRules::placePath("phone"), std::nullopt);
    EXPECT_EQ(ClearWinnerRules::placePath("folder:/srv/Music"), "/srv/Music");
    EXPECT_EQ(ClearWinnerRules::placePath("folder:" + QDir::homePath().toStdString() + "/Music"), "~/Music");

    ClearWinnerRules rules;
    // Without a ranking of the user's own, folders come after iCloud and before the phone, and
    // numbers in their names are compared by value, which puts b9 ahead of b10.
    EXPECT_THAT(rules.rankedPlaces({"drop", "phone", "folder:/b10", "folder:/b9", "iCloud", "musicApp"}),
                ElementsAre("musicApp", "iCloud", "folder:/b9", "folder:/b10", "phone", "drop"));
    rules.places = {"drop", "phone"};
    // Ranked places come first, so drop now beats musicApp. The phone is ranked too but isn't
    // among the places passed in, so it isn't added.
    EXPECT_THAT(rules.rankedPlaces({"musicApp", "drop"}), ElementsAre("drop", "musicApp"));
}

}
}
