/*
 * Pins down the text IDs of containers without any library: encode and decode turn names into ID
 * segments and back, id and parse do the same for whole nodes, and parent and canonical derive a
 * second ID from a given one. The table of cases shows each form beside the ID it must give and
 * the parent that ID leads to. The other tests cover refused texts and spellings that differ yet
 * name the same container.
 */
#include "mediaserver/ContentDirectory.h"

#include <gtest/gtest.h>

namespace folvia {
namespace {

using CD = ContentDirectory;
using Node = CD::Node;
using Top = CD::Top;

TEST(ContentDirectoryIDs, NamesEncodeAsBase64URLWithoutPaddingAndDecodeBack)
{
    // An empty name needs a mark of its own. "~" is outside the base64url alphabet, so it cannot
    // collide with an encoded name: the name "~" itself becomes "fg".
    EXPECT_EQ(CD::encode(""), "~");
    EXPECT_EQ(CD::encode("abc"), "YWJj");
    EXPECT_EQ(CD::encode("~"), "fg");
    EXPECT_EQ(CD::encode("\xFB\xFF"), "-_8");  // "+/8" in standard base64
    for (const std::string& name : std::vector<std::string>{"", "a", "ab", "abc", "AC/DC", "~", "Björk", "x/y~z", std::string("\0\x1F", 2)})
        EXPECT_EQ(CD::decode(CD::encode(name)), name) << name;
    EXPECT_EQ(CD::decode("YQ=="), "a");  // padding already there is accepted
    EXPECT_EQ(CD::decode("/w"), std::nullopt);
    EXPECT_EQ(CD::decode("a"), std::nullopt);  // length 1 modulo 4 is never base64
    EXPECT_EQ(CD::decode("YQ="), std::nullopt);
    EXPECT_EQ(CD::decode("Y=Q="), std::nullopt);
    EXPECT_EQ(CD::decode("YQ*5"), std::nullopt);
    // "_w" holds the single byte 0xFF, so decoding may return more bytes than were encoded.
    EXPECT_EQ(CD::decode("_w"), "\xEF\xBF\xBD");  // a byte that is no UTF-8 becomes U+FFFD
}

TEST(ContentDirectoryIDs, EveryNodeHasOneIDThatParsesBack)
{
    const std::string A = CD::encode("A"), B = CD::encode("B"), G = CD::encode("Rock");
    struct Case {
        Node node;
        // The genre or year an album was reached through. It is kept beside the node, and id needs
        // it to write the "ge/" and "yr/" forms.
        std::optional<std::string> place;
        std::string id;
        std::optional<Top> parsedVia;  // an album's list as read back
        std::string parent;
    };
    const Case cases[] = {
        {Node::root(), {}, "0", {}, "-1"},
        {Node::topList(Top::recent), {}, "recent", {}, "0"},
        {Node::artistNode("A"), {}, "ar/" + A, {}, "artists"},
        {Node::artistSongs("A"), {}, "ar/" + A + "/all", {}, "ar/" + A},
        {Node::album(std::nullopt, "A", "B"), {}, "ar/" + A + "/al/" + B, {}, "ar/" + A},
        {Node::album(Top::albums, "A", "B"), {}, "al/" + A + "/" + B, Top::albums, "albums"},
        {Node::album(Top::songs, "A", "B"), {}, "al/" + A + "/" + B, Top::albums, "albums"},
        {Node::album(Top::recent, "A", "B"), {}, "rc/" + A + "/" + B, Top::recent, "recent"},
        {Node::album(Top::genres, "A", "B"), "Rock", "ge/" + G + "/" + A + "/" + B, Top::genres, "ge/" + G},
        {Node::album(Top::years, "A", "B"), "1999", "yr/1999/" + A + "/" + B, Top::years, "yr/1999"},
        {Node::genreNode("Rock"), {}, "ge/" + G, {}, "genres"},
        {Node::playlist(12), {}, "pl/12", {}, "playlists"},
        {Node::year(-5), {}, "yr/-5", {}, "years"},
        {Node::artistNode(""), {}, "ar/~", {}, "artists"},
        {Node::album(std::nullopt, "", ""), {}, "ar/~/al/~", {}, "ar/~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(CD::id(c.node, c.place), c.id);
        const auto parsed = CD::parse(c.id);
        ASSERT_TRUE(parsed);
        Node expected = c.node;
        // The ID does not always keep the list: an album reached through songs is written as "al/"
        // too, so it reads back as one of albums.
        if (expected.kind == Node::Kind::album)
            expected.via = c.parsedVia;
        EXPECT_EQ(parsed->node, expected);
        EXPECT_EQ(parsed->place, c.place);
        EXPECT_EQ(CD::parent(c.id), c.parent);
    }
}

TEST(ContentDirectoryIDs, TextsThatAreNoContainerIDDoNotParse)
{
    // Numbers must fit and end the text: "pl/99999999999999999999" exceeds 64 bits and "yr/1 " has
    // a trailing space. "-1" is the root's parent, yet names no container.
    for (const std::string text : {"", "Artists", "artists/", "songs*5", "pl/3*7.0", "ar/QQ*5", "pl/", "pl/12/x",
                                   "yr/", "yr/abc", "yr/1 ", "yr/+", "ar/QQ/x", "ar/QQ/al", "ar/a", "al/QQ",
                                   "ge/QQ/QQ", "pl/99999999999999999999", "zz/QQ", "0/", "-1"})
        EXPECT_EQ(CD::parse(text), std::nullopt) << text;
    EXPECT_EQ(CD::parent("nonsense"), "0");
}

TEST(ContentDirectoryIDs, AYearPlaceKeepsItsSpellingButItsParentAndCanonicalFormAreDecimal)
{
    const auto parsed = CD::parse("yr/+1999/QQ/Qg");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->place, "+1999");
    EXPECT_EQ(CD::id(parsed->node, parsed->place), "yr/+1999/QQ/Qg");
    EXPECT_EQ(CD::parent("yr/+1999/QQ/Qg"), "yr/1999");
    EXPECT_EQ(CD::canonical("yr/+1999/QQ/Qg"), "yr/1999/QQ/Qg");
    EXPECT_EQ(CD::canonical("yr/1999/QQ==/Qg"), "yr/1999/QQ/Qg");
    // "QR" is 010000 010001 in bits; the first eight give "A" and the last four are dropped.
    EXPECT_EQ(CD::canonical("ar/QR"), "ar/QQ");  // stray low bits name the same artist
    EXPECT_EQ(CD::canonical("pl/+7"), "pl/7");
    EXPECT_EQ(CD::canonical("nonsense"), std::nullopt);
}

}
}
