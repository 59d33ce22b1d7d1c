/*
 * Checks the functions that turn playlists, entries and songs into texts, rows and lists, using
 * values built by hand, with no library or window behind them. Small builders make the summaries,
 * songs and entries, and the tests compare complete results, largely from tables of cases. Where
 * an expected text depends on how numbers are written, such as "1,234 songs", the test calls
 * useEnglishNumbers before it formats anything.
 */
#include "playlists/ui/EntryRow.h"
#include "playlists/ui/PlaylistTexts.h"

#include "app/AppTestSupport.h"

#include <gtest/gtest.h>

using namespace folvia;
using namespace folvia::PlaylistTexts;

namespace {

// Shares its name with the function under test, and the arguments decide which is called: an id
// first builds a PlaylistSummary, a list of entries first gives the line of text.
PlaylistSummary summary(int64_t id, std::string name, int count, double modified,
                        PlaylistOrigin origin = PlaylistOrigin::computer)
{
    PlaylistSummary s;
    s.id = id;
    s.name = std::move(name);
    s.trackCount = count;
    s.modified = dateFromSeconds(modified);
    s.origin = origin;
    return s;
}

Track song(int64_t id, std::string title, std::string artist, std::string group, std::string album, double duration)
{
    Track t;
    t.id = id;
    t.title = std::move(title);
    t.artist = std::move(artist);
    t.groupArtist = std::move(group);
    t.album = std::move(album);
    t.duration = duration;
    return t;
}

// The remembered title, artist and duration differ from those of the songs used here, so a row
// that showed them in place of the song's own would fail its comparison.
PlaylistEntry matched(int64_t id, Track track, std::string rememberedArtist = "Old")
{
    PlaylistEntry e;
    e.id = id;
    e.track = std::move(track);
    e.title = "Remembered";
    e.artist = std::move(rememberedArtist);
    e.duration = 1;
    return e;
}

// The track stays unset, which is what makes the entry count as not in the library.
PlaylistEntry missing(int64_t id, std::string title, std::string artist, double duration, std::string path)
{
    PlaylistEntry e;
    e.id = id;
    e.title = std::move(title);
    e.artist = std::move(artist);
    e.duration = duration;
    e.path = std::move(path);
    return e;
}

std::vector<int64_t> ids(const std::vector<PlaylistSummary>& list)
{
    std::vector<int64_t> out;
    for (const auto& p : list)
        out.push_back(p.id);
    return out;
}

}

TEST(PlaylistTexts, ListsFilterAndSortStably)
{
    test::useEnglishNumbers();
    // Holds ties on purpose: 2 and 3 share the time 300, and 1 and 2 share the count of 10 songs.
    // With equal keys the order given here has to survive the sort.
    const std::vector<PlaylistSummary> all = {
        summary(1, "Caf\u00E9 Mix", 10, 100),
        summary(2, "mix 10", 10, 300),
        summary(3, "Mix 9", 2, 300),
        summary(4, "Road Trip", 30, 50),
    };
    struct Case {
        QString filter;
        PlaylistSort sort;
        std::vector<int64_t> expected;
    };
    // Changed puts the newest first (300, 300, 100, 50) and songs the largest count first (30, 10,
    // 10, 2). By name, "Mix 9" comes before "mix 10", so digits compare as numbers and case is
    // ignored. The filter ignores case and accents: "cafe" finds 1. Each of the four names
    // contains a space, so " " keeps them all whether or not it is trimmed.
    const Case cases[] = {
        {"", PlaylistSort::changed, {2, 3, 1, 4}},
        {"", PlaylistSort::name, {1, 3, 2, 4}},
        {"", PlaylistSort::songs, {4, 1, 2, 3}},
        {"cafe", PlaylistSort::changed, {1}},
        {" ", PlaylistSort::name, {1, 3, 2, 4}},
        {"MIX", PlaylistSort::songs, {1, 2, 3}},
        {"nothing", PlaylistSort::changed, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(shown(all, c.filter, c.sort)), c.expected) << c.filter.toStdString() << int(c.sort);
    EXPECT_EQ(sortFromRaw("Most Songs"), PlaylistSort::songs);
    // The raw text must match in case as well; anything unknown, the empty string included, falls
    // back to changed.
    EXPECT_EQ(sortFromRaw("most songs"), PlaylistSort::changed);
    EXPECT_EQ(sortFromRaw(""), PlaylistSort::changed);
}

TEST(PlaylistTexts, RowAndDetailTexts)
{
    test::useEnglishNumbers();
    const QString dot = QString::fromUtf8(" \u00B7 ");
    EXPECT_EQ(subtitle(summary(1, "A", 1, 0)), "1 song");
    // A playlist that came from a file gets no origin text, just like one made on the computer.
    EXPECT_EQ(subtitle(summary(1, "A", 1234, 0, PlaylistOrigin::file)), "1,234 songs");
    EXPECT_EQ(subtitle(summary(1, "A", 10, 0, PlaylistOrigin::musicApp)), "10 songs" + dot + "from the Music app");
    EXPECT_EQ(subtitle(summary(1, "A", 2, 0, PlaylistOrigin::phone)), "2 songs" + dot + "from iPhone");
    // A slash would split the name into a folder and a file, so it becomes a hyphen.
    EXPECT_EQ(exportFileName("Rock/Pop"), "Rock-Pop.m3u8");

    const std::vector<PlaylistEntry> entries = {
        matched(1, song(10, "Blue", "", "Filed", "Al", 1500)),
        missing(2, "", "Gone Artist", 600, "/Music/x/Song.mp3"),
        missing(3, "Lost", "", 780, ""),
    };
    // 1500 + 600 + 780 seconds are 2880, or 48 minutes: missing entries add their remembered
    // durations and are counted among the 3 songs.
    EXPECT_EQ(summary(entries, PlaylistOrigin::musicApp),
              "3 songs" + dot + "48 min" + dot + "2 not in the library" + dot + "from the Music app");
    EXPECT_EQ(summary({}, PlaylistOrigin::computer), "0 songs" + dot + "0 min");
    EXPECT_EQ(summary({entries[0]}, PlaylistOrigin::file), "1 song" + dot + "25 min");
}

TEST(PlaylistTexts, EntryRowsShowTheSongOrWhatThePlaylistRemembers)
{
    test::useEnglishNumbers();
    struct Case {
        PlaylistEntry entry;
        int number;
        EntryRow::Texts expected;
    };
    // Lengths round to whole seconds, so 59.5 carries over to "1:00", and 3725 is 3600 + 2 * 60 +
    // 5, giving "1:02:05". Hours appear only once there are some.
    const Case cases[] = {
        // A matched song shows its own title, artist and present length.
        {matched(1, song(10, "Blue", "Ann", "Filed", "Al", 59.5)), 1, {"1", "Blue", "Ann", "1:00", false}},
        // Its Filed Under artist when its artist is empty, whatever the playlist remembers.
        {matched(2, song(11, "Red", "", "Filed", "Al", 3725)), 1234, {"1,234", "Red", "Filed", "1:02:05", false}},
        // Missing: what the playlist remembers, the file name standing in for an empty title.
        {missing(3, "", "Gone Artist", 61, "/Music/x/Song.mp3"), 2, {"2", "Song.mp3", "Gone Artist", "1:01", true}},
        {missing(4, "Lost", "", 0, ""), 3, {"3", "Lost", "", "0:00", true}},
    };
    for (const auto& c : cases) {
        const auto t = EntryRow::texts(c.entry, c.number);
        EXPECT_EQ(t.number, c.expected.number);
        EXPECT_EQ(t.title, c.expected.title);
        EXPECT_EQ(t.artist, c.expected.artist);
        EXPECT_EQ(t.length, c.expected.length);
        EXPECT_EQ(t.notInLibrary, c.expected.notInLibrary);
    }
    // The current song is marked by its id, on every entry that holds it, never on a missing one.
    const Track current = song(10, "Blue", "Ann", "Filed", "Al", 59.5);
    EXPECT_TRUE(EntryRow::isCurrent(matched(1, current), current));
    // Entry 5 holds the same song as entry 1. It is the song's id that counts, not the entry's.
    EXPECT_TRUE(EntryRow::isCurrent(matched(5, current), current));
    // Title and artist equal those of the current song, yet an entry without a track has no song
    // id to match.
    EXPECT_FALSE(EntryRow::isCurrent(missing(3, "Blue", "Ann", 1, ""), current));
    EXPECT_FALSE(EntryRow::isCurrent(matched(1, current), std::nullopt));
}

TEST(PlaylistTexts, SearchKeepsEntriesByTitleArtistOrAlbum)
{
    // Each entry can be found by a different field: 1 by its Filed Under artist (without the
    // accent) or its album, 2 by the remembered title, 3 by the file name that stands in for its
    // empty title. "lemonade" therefore finds 1 and 2.
    const std::vector<PlaylistEntry> entries = {
        matched(1, song(10, "Blue", "", "Beyonc\u00E9", "Lemonade", 1)),
        missing(2, "Lemonade Stand", "Zed", 1, ""),
        missing(3, "", "Other", 1, "/x/hold.mp3"),
    };
    auto kept = [&](const QString& search) {
        std::vector<int64_t> out;
        for (const auto& e : filtered(entries, search))
            out.push_back(e.id);
        return out;
    };
    EXPECT_EQ(kept(""), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(kept("beyonce"), std::vector<int64_t>{1});
    EXPECT_EQ(kept("lemonade"), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(kept("HOLD"), std::vector<int64_t>{3});
    EXPECT_EQ(kept("nothing"), std::vector<int64_t>{});
}

TEST(PlaylistTexts, MovesLandBeforeTheRowAtTheDestination)
{
    const std::vector<char> abcd = {'A', 'B', 'C', 'D'};
    struct Case {
        std::set<int> offsets;
        int destination;
        std::vector<char> expected;
    };
    // The destination is an index into the list before anything is taken out, and 4 means the end.
    // For {0, 3} to 2, A and D land before C in their old order, giving B A D C. Moving row 1 to 1
    // or 2 changes nothing, since both name the place it already has.
    const Case cases[] = {
        {{0}, 3, {'B', 'C', 'A', 'D'}},
        {{3}, 0, {'D', 'A', 'B', 'C'}},
        {{1, 2}, 4, {'A', 'D', 'B', 'C'}},
        {{0, 3}, 2, {'B', 'A', 'D', 'C'}},
        {{1}, 1, {'A', 'B', 'C', 'D'}},
        {{1}, 2, {'A', 'B', 'C', 'D'}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(moved(abcd, c.offsets, c.destination), c.expected);
}

TEST(PlaylistTexts, ResultsGroupByFiledUnderArtistAndAlbum)
{
    // "One" occurs under both Ann and Bo and has to stay two groups. Songs 3 and 5 have no album
    // and form one group under Ann, although song 4 stands between them.
    const std::vector<Track> songs = {
        song(1, "a", "", "Ann", "One", 1),
        song(2, "b", "", "Ann", "One", 1),
        song(3, "c", "", "Ann", "", 1),
        song(4, "d", "", "Bo", "One", 1),
        song(5, "e", "", "Ann", "", 1),
    };
    const auto groups = albumGroups(songs);
    std::vector<std::vector<int64_t>> got;
    for (const auto& group : groups) {
        got.emplace_back();
        for (const auto& s : group)
            got.back().push_back(s.id);
    }
    EXPECT_EQ(got, (std::vector<std::vector<int64_t>>{{1, 2}, {3, 5}, {4}}));
    // Songs the playlist already holds are left out: {1, 2} without 2 leaves 1, and an album that
    // is wholly there leaves nothing to add.
    EXPECT_EQ(songsToAdd(groups[0], {2}), std::vector<int64_t>{1});
    EXPECT_TRUE(songsToAdd(groups[2], {4}).empty());
}
