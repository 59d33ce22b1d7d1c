/*
 * Checks how search and sort strings from a player are parsed and then applied to library entries.
 * A search string becomes a tree of relations, existence tests and and/or lists, which the tests
 * compare with hand-built trees or run against an entry through matches. A sort string becomes a
 * list of keys that orders a vector of entries. The helpers at the top build the songs and
 * containers whose fixed values the expectations rely on.
 */
#include "mediaserver/DLNAEntry.h"
#include "mediaserver/SearchCriteria.h"

#include "MediaServerFuzzTargets.h"
#include "support/FuzzReplay.h"

#include <gtest/gtest.h>

namespace folvia {
namespace {

using SC = SearchCriteria;

// The fixed values matter to the comparison table below, for instance the size 1234 and the
// bitrate 256. Year and track number stay unset unless given, which is how the tests get an entry
// that lacks a property.
Track song(std::string title, std::optional<int> year = {}, std::optional<int> track = {})
{
    Track t;
    t.id = 7;
    t.title = std::move(title);
    t.artist = "Artist";
    t.groupArtist = "Group";
    t.album = "Album";
    t.genre = "Rock";
    t.year = year;
    t.trackNumber = track;
    t.storePath = "Group/Album/01 Song.mp3";
    t.format = "MP3";
    t.bitrate = 256;
    t.size = 1234;
    return t;
}

// The two strings are the entry's own id and its parent's id, as the @id and @parentID criteria
// see them. The 7 agrees with the id set in song.
DLNAEntry item(Track t)
{
    return DLNAEntry(std::move(t), "songs*7", "songs");
}

// Sets neither a genre nor an album, so it serves for the cases where a property is missing.
DLNAEntry container(std::string title, std::optional<int64_t> year = {})
{
    DLNAContainer c;
    c.id = "al/QQ/Qg";
    c.parentID = "albums";
    c.title = std::move(title);
    c.upnpClass = "object.container.album.musicAlbum";
    c.artist = "Group";
    c.year = year;
    return DLNAEntry(std::move(c));
}

TEST(SearchCriteria, ReadsTheGrammarWithAndBindingTighterThanOr)
{
    const auto r = [](const char* p, SC::Op op, const char* v) { return SC::relation(p, op, v); };
    EXPECT_EQ(SC::parse(""), SC::all());
    EXPECT_EQ(SC::parse("  \n\t "), SC::all());
    EXPECT_EQ(SC::parse(" * "), SC::all());
    // Without parentheses the last two relations form the inner group: a or (b and c). A parser
    // working strictly left to right would give (a or b) and c.
    EXPECT_EQ(SC::parse("dc:title = \"a\" or dc:title = \"b\" and upnp:genre = \"c\""),
              SC::either({r("dc:title", SC::Op::eq, "a"),
                          SC::both({r("dc:title", SC::Op::eq, "b"), r("upnp:genre", SC::Op::eq, "c")})}));
    // Parentheses turn the grouping round. The string also shows that keywords and operators are
    // read in either case, and that no blanks are needed around the equals sign.
    EXPECT_EQ(SC::parse("(dc:title=\"a\" OR dc:title=\"b\") AND upnp:genre CONTAINS \"c\""),
              SC::both({SC::either({r("dc:title", SC::Op::eq, "a"), r("dc:title", SC::Op::eq, "b")}),
                        r("upnp:genre", SC::Op::contains, "c")}));
    // The bracketed part, quotes included, belongs to the property name and must not be split off
    // as a value.
    EXPECT_EQ(SC::parse("upnp:artist[@role=\"AlbumArtist\"] exists true"),
              SC::exists("upnp:artist[@role=\"AlbumArtist\"]", true));
    EXPECT_EQ(SC::parse("@refID exists \"FALSE\""), SC::exists("@refID", false));
    EXPECT_EQ(SC::parse("dc:title = \"say \\\"hi\\\" \\\\\""), r("dc:title", SC::Op::eq, "say \"hi\" \\"));
    EXPECT_EQ(SC::parse("res@size>=\"10\""), r("res@size", SC::Op::ge, "10"));
    EXPECT_EQ(SC::parse("upnp:class derivedfrom \"object.item\" and *"),
              SC::both({r("upnp:class", SC::Op::derivedFrom, "object.item"), SC::all()}));
}

TEST(SearchCriteria, RefusesWhatTheGrammarDoesNot)
{
    // Among these, a quoted "and" counts as a value and so can't stand where a property belongs,
    // and two terms side by side need a joining word even when both are a star.
    for (const std::string text : {"dc:title = abc", "dc:title = \"abc", "\"", "dc:title == \"a\"",
                                   "dc:title = \"a\")", "(dc:title = \"a\"", "()", "dc:title", "dc:title like \"a\"",
                                   "dc:title = \"a\" and", "or dc:title = \"a\"", "dc:title exists maybe",
                                   "\"and\" = \"a\"", "dc:title = \"a\" dc:title = \"b\"", "* *"})
        EXPECT_THROW(SC::parse(text), SC::Invalid) << text;
}

TEST(SearchCriteria, BoundsTheLengthTheNestingAndTheTerms)
{
    const auto nested = [](int depth) {
        return std::string(size_t(depth), '(') + "dc:title = \"a\"" + std::string(size_t(depth), ')');
    };
    EXPECT_NO_THROW(SC::parse(nested(SC::maxNesting)));
    EXPECT_THROW(SC::parse(nested(SC::maxNesting + 1)), SC::Invalid);
    // Input that only opens parentheses must be refused with the same exception. A parser that
    // recursed without a bound could run out of stack here.
    EXPECT_THROW(SC::parse(std::string(100'000, '(')), SC::Invalid);

    // The first term tests the genre and the rest test titles t1 up to t(terms - 1), so the chain
    // has exactly the given number of terms.
    const auto chain = [](int terms, const char* joint) {
        std::string text = "upnp:genre = \"x\"";
        for (int i = 1; i < terms; ++i)
            text += std::string(" ") + joint + " dc:title = \"t" + std::to_string(i) + "\"";
        return text;
    };
    // A long chain is one list of terms and is evaluated by a loop.
    const SC longest = SC::parse(chain(SC::maxTerms, "or"));
    EXPECT_EQ(longest.kind(), SC::Kind::disjunction);
    EXPECT_EQ(longest.terms().size(), size_t(SC::maxTerms));
    // Only a title term can match, since the song's genre is Rock and not x. Title t255 is in the
    // chain only while maxTerms is at least 256, so lowering that limit breaks this line.
    EXPECT_TRUE(longest.matches(item(song("t255"))));
    EXPECT_FALSE(longest.matches(item(song("nope"))));
    EXPECT_THROW(SC::parse(chain(SC::maxTerms + 1, "and")), SC::Invalid);

    // The value alone fills the permitted length, so the property name and quotes around it push
    // the whole string over.
    std::string padded = "dc:title = \"" + std::string(SC::maxLength, 'a') + "\"";
    EXPECT_THROW(SC::parse(padded), SC::Invalid);
    // Blank text otherwise means "match everything", but the length limit applies to it as well.
    EXPECT_THROW(SC::parse(std::string(SC::maxLength + 1, ' ')), SC::Invalid);
}

TEST(SearchCriteria, ComparesNumbersAsIntegersAndTextWithoutCaseOrAccents)
{
    struct Case {
        const char* criteria;
        DLNAEntry entry;
        bool matches;
    };
    // Track 9 against "10" tells number from text comparison, as "9" would sort after "10". A
    // missing value fails an ordering test such as <, yet satisfies !=, as the container without a
    // genre shows. The empty string is contained in each title, so contains holds and
    // doesNotContain fails, but startsWith with an empty string is false. The bitrate of 256
    // kilobits per second is compared in bytes per second: 256 * 1000 / 8 = 32000.
    const Case cases[] = {
        {"dc:title = \"abc\"", item(song("ABC")), true},
        {"dc:title = \"abc\"", item(song("Àbc")), true},
        {"dc:title = \"abc\"", item(song("abcd")), false},
        {"upnp:originalTrackNumber >= \"10\"", item(song("x", {}, 9)), false},
        {"upnp:originalTrackNumber >= \"10\"", item(song("x", {}, 10)), true},
        {"upnp:originalTrackNumber < \"10\"", item(song("x")), false},  // no value
        {"dc:date >= \"1990\"", item(song("x", 1990)), true},
        {"dc:date < \"1990-01-02\"", item(song("x", 1990)), true},
        {"upnp:class derivedfrom \"object.container\"", container("A"), true},
        {"upnp:class derivedfrom \"object.container\"", item(song("x")), false},
        {"upnp:class derivedFrom \"OBJECT.ITEM\"", item(song("x")), true},
        {"upnp:genre != \"Rock\"", container("A"), true},
        {"upnp:genre != \"rock\"", item(song("x")), false},
        {"upnp:artist[@role=\"AlbumArtist\"] exists true", item(song("x")), true},
        {"upnp:album exists false", container("A"), true},
        {"dc:creator = \"group\"", item(song("x")), true},  // the group artist is a second value
        {"dc:title contains \"\"", item(song("x")), true},
        {"dc:title doesNotContain \"\"", item(song("x")), false},
        {"dc:title startsWith \"\"", item(song("x")), false},
        {"dc:title startswith \"ÉTÉ\"", item(song("ete indien")), true},
        {"dc:title doesnotcontain \"z\"", item(song("abc")), true},
        {"res@size = \"1234\"", item(song("x")), true},
        {"res@bitrate = \"32000\"", item(song("x")), true},
        {"@id = \"songs*7\" and @parentID = \"songs\"", item(song("x")), true},
        {"@childCount exists true", item(song("x")), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SC::parse(c.criteria).matches(c.entry), c.matches) << c.criteria;
}

TEST(SortCriteria, ReadsKeysAndKeepsOnlySupportedOnesOnce)
{
    // The flag in each key is true for ascending order, which also applies when the sign is left
    // out, as with upnp:album.
    EXPECT_EQ(SortCriteria("-dc:date, +dc:title ,upnp:album").keys,
              (std::vector<SortCriteria::Key>{{"dc:date", false}, {"dc:title", true}, {"upnp:album", true}}));
    EXPECT_TRUE(SortCriteria(" , ,, ").keys.empty());
    EXPECT_EQ(SortCriteria("- dc:title").keys, (std::vector<SortCriteria::Key>{{"dc:title", false}}));

    const SortCriteria c("+DC:TITLE,-res@size,-dc:title,+upnp:genre,+dc:date,+upnp:class,+upnp:album");
    // Names come out in lower case, and res@size and upnp:album are dropped as unsupported. Of the
    // two title keys the first wins, even though the second asks for the opposite direction.
    EXPECT_EQ(c.canonical().text(), "+dc:title,+upnp:genre,+dc:date,+upnp:class");
}

TEST(SortCriteria, OrdersByEachKeyInTurnAndKeepsTiesInInputOrder)
{
    std::vector<DLNAEntry> entries = {item(song("b", 1990)), item(song("A", 2001)), item(song("a", 1990)),
                                      item(song("c")), item(song("track 10", 1990)), item(song("track 9", 1990))};
    const auto titles = [](const std::vector<DLNAEntry>& list) {
        std::vector<std::string> out;
        for (const auto& e : list)
            out.push_back(e.item()->track.title);
        return out;
    };
    // By date descending, 2001 comes first, then the four songs of 1990, then the undated c.
    // Within 1990 the title decides, with digits compared as numbers, so track 9 precedes track
    // 10.
    EXPECT_EQ(titles(SortCriteria("-dc:date,+dc:title").sorted(entries)),
              (std::vector<std::string>{"A", "a", "b", "track 9", "track 10", "c"}));
    // Ascending order puts the undated song first. The 1990 songs tie and keep their input order
    // b, a, track 10, track 9, so the sort has to be stable.
    EXPECT_EQ(titles(SortCriteria("+dc:date").sorted(entries)),
              (std::vector<std::string>{"c", "b", "a", "track 10", "track 9", "A"}));
    EXPECT_EQ(titles(SortCriteria("").sorted(entries)), titles(entries));
    // A key that isn't supported must not disturb the order.
    EXPECT_EQ(titles(SortCriteria("+upnp:nothing").sorted(entries)), titles(entries));
}

TEST(SearchCriteria, TheFuzzCorpusReplays)
{
    test::replayFuzzCorpus(FOLVIA_FUZZ_CORPUS, "search_criteria", fuzz::searchCriteria);
}

}
}
