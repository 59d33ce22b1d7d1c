/*
 * Checks the escaping that makes text fit for an XML document, and the element helper built for
 * such text. Markup characters become entities, characters XML forbids are dropped, and broken
 * encoding turns into U+FFFD.
 */
#include "mediaserver/XML.h"

#include <gtest/gtest.h>

namespace folvia {
namespace {

// Both the UTF-8 and the UTF-16 forms go through one escaping, so each case is checked in both.
TEST(XML, EscapesMarkupAndDropsWhatXMLCannotCarry)
{
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Some literals are split because a hex escape would otherwise swallow a following b, e or f.
    // Tab, newline and 0x7F stay, while U+FFFE and U+FFFF go.
    const Case cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"a\x01"
         "b\tc\nd\re\x7F",
         "ab\tc\nd\re\x7F"},
        {"e\xEF\xBF\xBF"
         "f\xEF\xBF\xBE"
         "g",
         "efg"},
        {"caf\xC3\xA9 \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
        {std::string("nul\0byte", 8), "nulbyte"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XML::escape(c.text), c.escaped) << c.text;
        // The size is passed explicitly so that the text with a null byte isn't cut short.
        EXPECT_EQ(XML::escape(QString::fromUtf8(c.text.data(), qsizetype(c.text.size()))).toStdString(), c.escaped) << c.text;
    }
}

TEST(XML, DamagedTextComesOutAsReplacementCharacters)
{
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Each byte that can't belong to a valid sequence gets its own replacement: two for C0 AF,
    // three for ED A0 80.
    const Case cases[] = {
        {"bad\xFF"
         "byte",
         "bad\xEF\xBF\xBD"
         "byte"},
        {"cut\xC3", "cut\xEF\xBF\xBD"},
        {"overlong\xC0\xAF", "overlong\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate\xED\xA0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XML::escape(c.text), c.escaped) << c.text;

    // Half a surrogate pair is replaced, while the complete pair in the last check passes
    // unchanged.
    QString lone = QStringLiteral("a");
    lone += QChar(0xD800);
    lone += QStringLiteral("<b");
    lone += QChar(0xDC00);
    EXPECT_EQ(XML::escape(lone), QStringLiteral("a\uFFFD&lt;b\uFFFD"));
    EXPECT_EQ(XML::escape(QString::fromUtf8("\xF0\x9F\x8E\xB5")), QString::fromUtf8("\xF0\x9F\x8E\xB5"));
}

TEST(XML, ElementsAreLeftOutWhenEmpty)
{
    EXPECT_EQ(XML::element("dc:title", std::string()), "");
    EXPECT_EQ(XML::element("dc:title", std::nullopt), "");
    EXPECT_EQ(XML::element("upnp:artist", std::string("A&B"), " role=\"x\""), "<upnp:artist role=\"x\">A&amp;B</upnp:artist>");
}

}
}
