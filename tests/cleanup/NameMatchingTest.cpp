/*
 * Tests the steps that decide whether two names are spellings of one thing, from the small pieces
 * up to whole groups. Names are cut into visible characters, compared by a limited edit distance
 * and checked for differing numbers; clusters() then groups what matches, minus the dismissed
 * pairs, and reason() words the difference between two names. The functions work on plain strings,
 * so no store or folder is needed. The tests run through tables of cases, and a failing row prints
 * its names or its label.
 */
#include "cleanup/NameMatching.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace folvia {
namespace {

using namespace NameMatching;
using Names = std::vector<std::string>;

TEST(NameMatching, NumbersOfAName)
{
    // Numbers come back as text in lower case and in the order of the name, not as values: "II"
    // gives "ii", and a fullwidth 2 stays fullwidth. A change between letters and digits ends a
    // piece, so "2nd" gives "2" and "mp3" gives "3". Roman numerals are taken up to a bound:
    // "xxxix" (39) counts but "xl" (40) doesn't, and "mix" isn't read as one either.
    const std::pair<std::string, Names> cases[] = {
        {"Symphony No. 5", {"5"}},
        {"Part II", {"ii"}},
        {"I Robot", {"i"}},
        {"Vol. 2", {"2"}},
        {"Vol. II", {"ii"}},
        {"2nd Chance", {"2"}},
        {"mp3 mix 12", {"3", "12"}},
        {"Greatest Hits Vol. \uFF12", {"\uFF12"}},
        {"No Numbers Here", {}},
        {"xxxix", {"xxxix"}},
        {"xl", {}},
        {"", {}},
        // Pieces are made of characters as they read: the dot of "İ" belongs to its "i", and an
        // accented "i" is no Roman numeral.
        {"\u0130stanbul", {}},
        {"ii\u0301", {}},
        // Numeric characters beyond the digits.
        {"Part \u216B", {"\u217B"}},
        {"\u4EA4\u97FF\u66F2\u7B2C\u4E8C\u756A", {"\u4E8C"}},
        {"\uFEFFPart 2", {"2"}},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(numbers(name), expected) << name;
}

TEST(NameMatching, CharactersAreTheOnesTheUserSees)
{
    // Code points that form one visible character stay together: a line break of two, a letter
    // with its combining accent, a consonant with its vowel sign, an emoji with its skin tone.
    // Since distance() takes these lists, an accent or a skin tone can't add an edit of its own.
    const std::pair<std::string, Names> cases[] = {
        {"abc", {"a", "b", "c"}},
        {"a\r\nb", {"a", "\r\n", "b"}},
        {"e\u0301te", {"e\u0301", "t", "e"}},
        {"\u0928\u093F\u0915", {"\u0928\u093F", "\u0915"}},
        {"\U0001F44D\U0001F3FDx", {"\U0001F44D\U0001F3FD", "x"}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(characters(text), expected) << text;
}

TEST(NameMatching, DistanceIsOptimalStringAlignmentAndGivesUpAboveTheLimit)
{
    struct Case {
        std::string a, b;
        int limit, expected;
    };
    // Above the limit the result is the limit plus one, not the real distance: "kitten" and
    // "sitting" are 3 apart but give 2 at limit 1. An empty side gives the other's full length
    // whatever the limit. Swapped neighbours cost 1. "abc" and "ca" cost 3, because a swapped pair
    // can't be edited again; a distance allowing that would give 2.
    const Case cases[] = {
        {"", "abcdefg", 1, 7},
        {"abcdefg", "", 0, 7},
        {"silverline", "silverlne", 1, 1},
        {"silverline", "silevrline", 1, 1},
        {"silverline", "tilverlne", 2, 2},
        {"abc", "ca", 3, 3},
        {"kitten", "sitting", 3, 3},
        {"kitten", "sitting", 1, 2},
        {"same", "same", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(distance(characters(c.a), characters(c.b), c.limit), c.expected) << c.a << " / " << c.b;
}

TEST(NameMatching, NearMisses)
{
    struct Case {
        std::string a, b;
        bool strict, expected;
    };
    // The edits allowed depend on length and strictness. One edit passes in ten letters even when
    // strict; two edits fail in ten or eleven letters, pass in "Northern Lightss" with its 16
    // characters, and fail there when strict. Differing numbers rule a pair out however close the
    // text is, and "II" isn't equated with "2".
    const Case cases[] = {
        {"Silverline", "Silverlne", false, true},
        {"Silverline", "Tilverlne", false, false},
        {"Silverline", "Silevrline", true, true},
        {"Moxy", "Moxie", false, false},
        {"Greatest Hits Vol. 1", "Greatest Hits Vol. 2", false, false},
        {"Greatest Hits II", "Greatest Hits 2", false, false},
        {"Northern Lightss", "Northern Lighs", false, true},
        {"Northern Lightss", "Northern Lighs", true, false},
        {"Abcdefghijk", "Zbcdefghijq", false, false},
        {"\u0130stanbul Nights", "Istanbul Night", false, true},
        // Symphony No. 1 and No. 2 in C minor, numbered with Han numerals.
        {"\u4EA4\u97FF\u66F2\u7B2C\u4E00\u756A\u30CF\u77ED\u8ABF",
         "\u4EA4\u97FF\u66F2\u7B2C\u4E8C\u756A\u30CF\u77ED\u8ABF", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearMiss(prepare(c.a), prepare(c.b), c.strict), c.expected) << c.a << " / " << c.b;
}

Names sorted(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// The names within each cluster are sorted first, because clusters are ordered by comparing their
// names from the front. With both sides sorted this way, the tests don't depend on the order
// clusters() returns.
std::vector<Names> sortedClusters(std::vector<Names> clusters)
{
    for (Names& cluster : clusters)
        cluster = sorted(cluster);
    std::sort(clusters.begin(), clusters.end());
    return clusters;
}

TEST(NameMatching, Clusters)
{
    // Three spellings, each pair a near miss.
    const std::string ab = pairKey("Silverline", "Silverlina");
    const std::string bc = pairKey("Silverlina", "Silverlino");
    const std::string ac = pairKey("Silverline", "Silverlino");
    struct Case {
        std::string name;
        Names names;
        std::set<std::string> dismissed;
        bool strict;
        std::vector<Names> expected;
    };
    // Names with the same key group without a near miss, which is how "Moxy" joins "MOXY" while
    // "Moxie" stays out. A dismissal removes one link, not a name: with Silverline and Silverlina
    // dismissed, both still meet through Silverlino. In the broken chain Silverline is two edits
    // from Silvrlne, too far when strict, so it drops out once its one link is gone. The
    // dismissals for "moxy" name it first although it comes last in the list, and still apply.
    const std::vector<Case> cases{
        {"one key, short names", {"Moxy", "MOXY", "Moxie"}, {}, false, {{"MOXY", "Moxy"}}},
        {"the", {"Quiet Harbors", "The Quiet Harbors", "Quiet Harbors, The"}, {}, false, {{"Quiet Harbors", "Quiet Harbors, The", "The Quiet Harbors"}}},
        {"punctuation", {"X.Y.Z", "XYZ"}, {}, false, {{"X.Y.Z", "XYZ"}}},
        {"typos", {"Silverline", "Silverlne", "Goldenrod"}, {}, false, {{"Silverline", "Silverlne"}}},
        {"empty keys match nothing", {"!!!", "...", "?"}, {}, false, {}},
        {"a chain joins", {"Silverline", "Silverlne", "Silvrlne"}, {}, true, {{"Silverline", "Silverlne", "Silvrlne"}}},
        {"all pairs dismissed", {"Silverline", "Silverlina", "Silverlino"}, {ab, bc, ac}, true, {}},
        {"one pair dismissed", {"Silverline", "Silverlina", "Silverlino"}, {ab}, true, {{"Silverline", "Silverlina", "Silverlino"}}},
        {"a chain broken by a dismissal", {"Silverline", "Silverlne", "Silvrlne"}, {pairKey("Silverline", "Silverlne")}, true, {{"Silverlne", "Silvrlne"}}},
        {"a name dismissed with every partner", {"Moxy", "MOXY", "moxy"}, {pairKey("moxy", "Moxy"), pairKey("moxy", "MOXY")}, false, {{"MOXY", "Moxy"}}},
        {"numbers keep volumes apart", {"Greatest Hits Vol. 1", "Greatest Hits Vol. 2"}, {}, false, {}},
        {"one name in two normalizations is no pair", {"Zo\u00EB Lune", "Zoe\u0308 Lune"}, {}, false, {}},
        {"a third spelling partners both", {"Zo\u00EB Lune", "Zoe\u0308 Lune", "ZO\u00CB LUNE"}, {}, false, {{"Zo\u00EB Lune", "Zoe\u0308 Lune", "ZO\u00CB LUNE"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sortedClusters(clusters(c.names, c.dismissed, c.strict)), sortedClusters(c.expected)) << c.name;
}

TEST(NameMatching, ClustersDependOnTheOrderNamesComeIn)
{
    // The numbers of a key come from the first name of its group, so callers feed the names in
    // one fixed order; given one order, the answer never changes.
    const Names names{"Greatest Hits Vol. \uFF12", "Greatest Hits Vol. 2", "Greatest Hit Vol. 2"};
    const auto first = sortedClusters(clusters(names, {}, false));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sortedClusters(clusters(names, {}, false)), first);
}

TEST(NameMatching, Reasons)
{
    struct Case {
        std::string name, other, expected;
    };
    // The text describes the first name as seen from the second, so swapping the two turns "with"
    // into "without". Goldenrod is really more than 4 edits from Silverline; 4 is where the
    // counting stops, in the way distance() gives up above its limit. Equal names give an empty
    // reason.
    const Case cases[] = {
        {"Same", "Same", ""},
        {"The Quiet Harbors", "Quiet Harbors", "with \u201CThe\u201D"},
        {"Quiet Harbors", "The Quiet Harbors", "without \u201CThe\u201D"},
        {"Quiet Harbors, The", "The Quiet Harbors", "\u201C, The\u201D moved"},
        {"QUIET HARBORS", "Quiet Harbors", "capitals differ"},
        {"Zo\u00EB Lune", "Zoe Lune", "accents differ"},
        {"Cole & Marsh", "Cole and Marsh", "& and \u201C"
                                           "and\u201D"},
        {"Rock N' Rollers", "Rock N Rollers", "punctuation or spacing"},
        {"Silverline", "Silverlne", "one letter off"},
        {"Silverline", "Silvrlne", "2 letters off"},
        {"Silverline", "Goldenrod", "4 letters off"},
        // The same text in another normalization is the same text.
        {"Zo\u00EB Lune", "Zoe\u0308 Lune", ""},
        {"ZOE\u0308 LUNE", "Zo\u00EB Lune", "capitals differ"},
        // Lower-casing knows the final sigma.
        {"\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3", "\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2", "capitals differ"},
        {"\u0130stanbul", "Istanbul", "accents differ"},
        // A byte order mark is a character of the name, dropped only from its key.
        {"\uFEFFAbba Gold", "Abba Gold", "punctuation or spacing"},
        // Width is no accent.
        {"\uFF21\uFF22\uFF22\uFF21 Gold", "ABBA Gold", "punctuation or spacing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reason(c.name, c.other), c.expected) << c.name << " / " << c.other;
}

}
}
