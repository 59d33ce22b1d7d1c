/*
 * Checks how albums and artists are sorted, filtered, grouped and summed up for display. Most
 * tests are tables of named cases whose results are cut down to a list of titles or names, so a
 * short title such as "z" often serves only as a label for its album. Small builders fill just the
 * fields that an ordering looks at. Tests that lean on language-aware comparison hold a
 * test::USEnglish object while they run.
 */
#include "browse/AlbumOrder.h"

#include "BrowseTestSupport.h"

#include <gtest/gtest.h>

using namespace folvia;

namespace {

// year and added come last because many cases leave them out: no year means undated, and added is
// a number of seconds that only matters when sorting by date.
AlbumSummary album(std::string artist, std::string title, std::optional<int> year = std::nullopt, double added = 0)
{
    AlbumSummary a;
    a.artist = std::move(artist);
    a.title = std::move(title);
    a.year = year;
    a.dateAdded = dateFromSeconds(added);
    return a;
}

std::vector<std::string> titles(const std::vector<AlbumSummary>& albums)
{
    std::vector<std::string> out;
    for (const auto& a : albums)
        out.push_back(a.title);
    return out;
}

using Titles = std::vector<std::string>;

}

TEST(AlbumOrder, ArtistOrder)
{
    test::USEnglish english;
    // A leading "The" is dropped only as a whole word with a name after it: "The Zombies" sorts as
    // "Zombies", but "Theory" and a bare "The" keep theirs. In the third case the years 1999, 2000
    // and 2001 give a, c, b only if all three spellings count as one artist. Undated ties go by
    // code point, where "Z" (5A) comes before "a" (61).
    const struct {
        const char* name;
        std::vector<AlbumSummary> albums;
        Titles order;
    } cases[] = {
        {"a leading The is dropped", {album("The Zombies", "z"), album("Yes", "y"), album("Theory", "t")}, {"t", "y", "z"}},
        {"The alone is its own key", {album("The", "the"), album("Tha", "tha"), album("Thf", "thf")}, {"tha", "the", "thf"}},
        {"the same artist in two spellings is one artist",
         {album("quiet hours", "b", 2001), album("The Quiet Hours", "a", 1999), album("Quiet Hours", "c", 2000)},
         {"a", "c", "b"}},
        {"undated albums of an artist come last", {album("A", "x"), album("A", "y", 2020), album("A", "z", 1990)}, {"z", "y", "x"}},
        {"undated tie-break is case-sensitive code-point order", {album("A", "apple"), album("A", "Zebra")}, {"Zebra", "apple"}},
        {"numbers compare by value and case is ignored", {album("band 10", "ten"), album("Band 9", "nine")}, {"nine", "ten"}},
        {"diacritics sort with their letter", {album("Émile", "e"), album("Zoe", "z"), album("Dan", "d")}, {"d", "e", "z"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(sortAlbumsByArtist(c.albums)), c.order) << c.name;
}

TEST(AlbumOrder, SortAlbums)
{
    test::USEnglish english;
    // The two text orders differ on purpose in these rows. Equal years fall back to lower-cased
    // code points, so "zz" comes before "éa" because é (U+00E9) lies after z; sorting by title is
    // localized and numeric, so "vol 9" comes before "Vol 10". Sorting by date runs newest first,
    // and the two albums added at 20 keep the order they came in.
    const struct {
        const char* name;
        AlbumSort sort;
        std::vector<AlbumSummary> albums;
        Titles order;
    } cases[] = {
        {"year: none last, equal years by lower-cased title", AlbumSort::year, {album("", "none"), album("", "b", 2000), album("", "A", 2000), album("", "old", 1970)}, {"old", "A", "b", "none"}},
        {"year: lower-case tie-break is code-point order", AlbumSort::year, {album("", "éa", 2000), album("", "zz", 2000)}, {"zz", "éa"}},
        {"title: localized, numeric", AlbumSort::title, {album("", "Vol 10"), album("", "vol 9"), album("", "Abbey")}, {"Abbey", "vol 9", "Vol 10"}},
        {"title: equal titles keep their order", AlbumSort::title, {album("x", "Same"), album("y", "same"), album("z", "Same")}, {"Same", "same", "Same"}},
        {"added: newest first, stable", AlbumSort::added, {album("", "old", {}, 10), album("", "new", {}, 30), album("", "mid", {}, 20), album("", "mid2", {}, 20)}, {"new", "mid", "mid2", "old"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(sortAlbums(c.albums, c.sort)), c.order) << c.name;
    // Stability shown by the artists of equal titles.
    const auto same = sortAlbums({album("x", "Same"), album("y", "same"), album("z", "Same")}, AlbumSort::title);
    // The titles alone would read the same with the first and last albums swapped; the artists
    // give "xyz" only if the input order survived.
    EXPECT_EQ(same[0].artist + same[1].artist + same[2].artist, "xyz");
}

TEST(AlbumOrder, GridPicksItsOrder)
{
    test::USEnglish english;
    const std::vector<AlbumSummary> albums{album("B", "b1", 2000, 5), album("A", "a1", 1990, 1), album("C", "c1", 1980, 9)};
    // A given AlbumSort overrides both later arguments: the dates 9, 5 and 1 give c1, b1, a1,
    // where the grid's own title order would give a1, b1, c1.
    EXPECT_EQ(titles(sortForGrid(albums, AlbumSort::added, true, AlbumGridSort::title)), (Titles{"c1", "b1", "a1"}));
    // Without an AlbumSort the flag decides. When true, the albums go by artist, A, B, C, and the
    // grid's choice of year is ignored; when false, that choice applies and gives 1980, 1990,
    // 2000.
    EXPECT_EQ(titles(sortForGrid(albums, std::nullopt, true, AlbumGridSort::year)), (Titles{"a1", "b1", "c1"}));
    EXPECT_EQ(titles(sortForGrid(albums, std::nullopt, false, AlbumGridSort::year)), (Titles{"c1", "a1", "b1"}));
}

// Raw values match exactly, including case: "date added" isn't "Date Added". An unknown text
// doesn't fail but falls back to a default: artist for the grid, name for artists, year for
// albums.
TEST(AlbumOrder, RawValues)
{
    EXPECT_EQ(albumGridSortFromRaw(QStringLiteral("Date Added")), AlbumGridSort::added);
    EXPECT_EQ(albumGridSortFromRaw(QStringLiteral("date added")), AlbumGridSort::artist);
    EXPECT_EQ(rawValue(AlbumGridSort::added), QStringLiteral("Date Added"));
    EXPECT_EQ(artistSortFromRaw(QStringLiteral("Most Songs")), ArtistSort::songs);
    EXPECT_EQ(artistSortFromRaw(QStringLiteral("junk")), ArtistSort::name);
    EXPECT_EQ(albumSortFromRaw(QStringLiteral("Added")), AlbumSort::added);
    EXPECT_EQ(albumSortFromRaw(QStringLiteral("Nope")), AlbumSort::year);
}

// Case and diacritics are ignored on both sides, so an accent may be in the text, in the part or
// in both. The part may start anywhere, as "ros" does in "Sigur Rós", and an empty part is found
// in any text.
TEST(AlbumOrder, NameContainment)
{
    const struct {
        const char* text;
        const char* part;
        bool contained;
    } cases[] = {
        {"Beyoncé", "beyonce", true},
        {"beyonce", "BEYONCÉ", true},
        {"Sigur Rós", "ros", true},
        {"Motörhead", "MOTOR", true},
        {"Abba", "abc", false},
        {"Ångström", "angstrom", true},
        {"anything", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names::contains(QString::fromUtf8(c.text), QString::fromUtf8(c.part)), c.contained)
            << c.text << " / " << c.part;
}

TEST(AlbumOrder, FilterAlbums)
{
    const std::vector<AlbumSummary> albums{album("Björk", "Homogenic"), album("Radiohead", "OK Computer"),
                                           album("Radiohead", "Kid A")};
    // Each word must be found, but not all in the same field: "radio  kid" finds "radio" in the
    // artist Radiohead and "kid" in the title Kid A. Runs of white space only separate words, so a
    // filter of nothing but spaces shows all the albums. The artist filter looks at the artist
    // alone, and where both are given an album must pass both.
    const struct {
        const char* name;
        const char* words;
        const char* artist;
        Titles shown;
    } cases[] = {
        {"empty filter", "", "", {"Homogenic", "OK Computer", "Kid A"}},
        {"only spaces", "   \t ", "", {"Homogenic", "OK Computer", "Kid A"}},
        {"words across fields", "radio  kid", "", {"Kid A"}},
        {"case and diacritics", "BJORK homo", "", {"Homogenic"}},
        {"a word found nowhere", "radio jazz", "", {}},
        {"artist filter", "", "RADIO", {"OK Computer", "Kid A"}},
        {"artist filter is not matched against titles", "", "computer", {}},
        {"both", "ok", "radiohead", {"OK Computer"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titles(filterAlbums(albums, QString::fromUtf8(c.words), QString::fromUtf8(c.artist))), c.shown)
            << c.name;
}

TEST(AlbumOrder, ShownArtists)
{
    // The last number of each row is the song count, which the sort by songs and the
    // unknown-artist count below depend on.
    const std::vector<ArtistSummary> loaded{{"ABBA", 2, 10}, {"Björk", 1, 30}, {"Unknown Artist", 1, 4}, {"Cure", 3, 30}, {"Dido", 1, 5}};
    auto names = [](const std::vector<ArtistSummary>& artists) {
        std::vector<std::string> out;
        for (const auto& a : artists)
            out.push_back(a.name);
        return out;
    };
    using Names_ = std::vector<std::string>;
    EXPECT_EQ(names(shownArtists(loaded, {}, ArtistSort::name)), (Names_{"ABBA", "Björk", "Cure", "Dido"}));
    // Sorted by most songs first; Björk and Cure both have 30 and come out in name order.
    EXPECT_EQ(names(shownArtists(loaded, {}, ArtistSort::songs)), (Names_{"Björk", "Cure", "ABBA", "Dido"}));
    EXPECT_EQ(names(shownArtists(loaded, QStringLiteral("BJO"), ArtistSort::name)), (Names_{"Björk"}));
    // "Unknown Artist" is left out of the shown list even when the filter asks for it by name; its
    // 4 songs are reported separately below.
    EXPECT_EQ(names(shownArtists(loaded, QStringLiteral("unknown"), ArtistSort::name)), Names_{});
    EXPECT_EQ(unknownArtistSongs(loaded), 4);
    EXPECT_EQ(unknownArtistSongs({}), 0);
}

namespace {

// The path is built from the album and the id, so songs of one album still get different paths: id
// 2 in "Live" becomes "Artist/Live/2.mp3".
Track song(int64_t id, std::string album, std::optional<int> year, double added, double duration = 60,
           int64_t size = 1000)
{
    Track t;
    t.id = id;
    t.groupArtist = "Artist";
    t.album = std::move(album);
    t.year = year;
    t.dateAdded = dateFromSeconds(added);
    t.duration = duration;
    t.size = size;
    t.storePath = "Artist/" + t.album + "/" + std::to_string(id) + ".mp3";
    return t;
}

}

TEST(AlbumOrder, ArtistPageGroupsAlbums)
{
    test::USEnglish english;
    // The five songs make four groups: the empty title, "Live" with songs 2 and 4, "live" and
    // "Early". "Live" counts as 2001 although song 4 says 1999, so it follows "Early" from 1990;
    // the two undated groups come after it, ordered by title.
    const std::vector<Track> tracks{song(1, "", std::nullopt, 5), song(2, "Live", 2001, 50), song(3, "live", std::nullopt, 1),
                                    song(4, "Live", 1999, 2), song(5, "Early", 1990, 3)};
    const auto byYear = groupAlbums(tracks, AlbumSort::year);
    std::vector<std::string> order;
    for (const auto& group : byYear)
        order.push_back(group.album.title + ":" + std::to_string(group.tracks.size()));
    // "Live" and "live" are two albums; the latest year stands for an album; undated albums last.
    EXPECT_EQ(order, (std::vector<std::string>{"Early:1", "Live:2", ":1", "live:1"}));
    EXPECT_EQ(byYear[1].tracks[0].id, 2);  // load order kept inside a group
    const auto byAdded = groupAlbums(tracks, AlbumSort::added);
    // "Live" leads because song 2 was added at 50, while no song of another album is later than 5.
    EXPECT_EQ(byAdded[0].album.title, "Live");

    // 200 seconds is 3 min 20 s and shows as 3 min, and 1,500,000 bytes shows as 1.5 MB, so the
    // units are decimal. A count of one takes the singular and zero the plural.
    EXPECT_EQ(artistSummary(1, {song(1, "A", {}, 0, 200, 1'500'000)}),
              QStringLiteral("1 album · 1 song · 3 min · 1.5 MB"));
    EXPECT_EQ(artistSummary(0, {}), QStringLiteral("0 albums · 0 songs · 0 min · 0 bytes"));
}

TEST(AlbumOrder, ArtistPageGroupsCanonicallyEqualTitlesTogether)
{
    // "Café" precomposed and decomposed are one album; "cafe" without the accent is another.
    const std::string composed = "Caf\xC3\xA9";
    const std::string decomposed = "Cafe\xCC\x81";
    const std::vector<Track> tracks{song(1, composed, 2000, 1), song(2, decomposed, 2000, 2), song(3, "cafe", 2000, 3)};
    const auto groups = groupAlbums(tracks, AlbumSort::year);
    // Equal years order by lower-cased title in code-point order: "cafe" before "café".
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].album.title, "cafe");
    // The group carries the precomposed spelling of song 1, the first one loaded, although song 2
    // spells the title differently.
    EXPECT_EQ(groups[1].album.title, composed);
    EXPECT_EQ(groups[1].tracks.size(), 2u);
    // The count in the album's summary has to agree with the tracks that the group holds.
    EXPECT_EQ(groups[1].album.trackCount, 2);
}

TEST(AlbumOrder, ArtistMenuNames)
{
    // The row for all artists is marked by a tag that begins with the control character 01, so an
    // artist really called "all" isn't mistaken for it. The literal is split because the "a" of
    // "all" is a hex digit and would be taken into \x01.
    const QString all = QStringLiteral("\x01"
                                       "all");
    // Only the exact tag is removed; the other names keep their order, and an empty result means
    // that no artist was picked.
    const struct {
        const char* name;
        QStringList tags;
        QStringList names;
    } cases[] = {
        {"the all-artists row alone", {all}, {}},
        {"empty space", {}, {}},
        {"one artist", {QStringLiteral("Cure")}, {QStringLiteral("Cure")}},
        {"the unknown artist counts as an artist", {QStringLiteral("Unknown Artist")}, {QStringLiteral("Unknown Artist")}},
        {"the all tag is removed from a mixed set", {QStringLiteral("ABBA"), all, QStringLiteral("Cure")}, {QStringLiteral("ABBA"), QStringLiteral("Cure")}},
        {"an artist named like the tag's letters stays", {QStringLiteral("all")}, {QStringLiteral("all")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(artistMenuNames(c.tags, all), c.names) << c.name;
}
