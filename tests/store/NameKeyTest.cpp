#include "store/NameKey.h"

#include <gtest/gtest.h>

#include <string>

namespace folvia {
namespace {

struct KeyCase {
    const char* name;
    const char* key;
};

TEST(NameKey, FoldsCaseDiacriticsAndWidthAndNothingMore)
{
    const KeyCase cases[] = {
        // Articles, joiners and punctuation.
        {"The Quiet Rooms", "quietrooms"},
        {"Quiet Rooms, The", "quietrooms"},
        {"The Quiet Rooms, The", "quietrooms"},
        {"Salt & Pepper", "saltandpepper"},
        {"Déjà Vu (Live)", "dejavulive"},
        {"Rock+Roll 2", "rockandroll2"},
        {"Theatre", "theatre"},
        {"The", "the"},
        {"  \tThe Band \t ", "band"},
        // Line breaks are not trimmed, so "the " no longer leads; they are dropped as punctuation.
        {"\nThe Band", "theband"},
        {"…", ""},
        {"÷", ""},
        {"!?", ""},
        {"", ""},
        // Latin with diacritics, composed and decomposed alike.
        {"Beyonc\xC3\xA9", "beyonce"},
        {"Beyonce\xCC\x81", "beyonce"},
        {"Motörhead", "motorhead"},
        {"Sigur Rós", "sigurros"},
        {"Ǆemal", "ǆemal"},
        {"Straße", "straße"},
        {"STRAẞE", "straße"},
        {"ØRESUND", "øresund"},
        // Greek: accents and final sigma.
        {"Ἑλλάς", "ελλασ"},
        {"ΣΟΦΊΑ", "σοφια"},
        // Cyrillic: the breve of й is a diacritic as any other; ё becomes е.
        {"Кино", "кино"},
        {"Мой Ёжик", "моиежик"},
        // Full-width letters, digits and signs; half-width Katakana.
        {"ＡＢＣ　１２３", "abc123"},
        {"Ｓａｌｔ ＆ Ｐｅｐｐｅｒ", "saltandpepper"},
        {"ｶﾀｶﾅ", "カタカナ"},
        // Half-width Hangul letters become the Hangul letters they are narrow forms of (one step),
        // as those letters written at full width read.
        {"\uFFA1\uFFA4", "\u3131\u3134"},
        {"\u3131\u3134", "\u3131\u3134"},
        // Any space character is trimmed, so an article behind a no-break or ideographic space
        // still goes.
        {"Quiet Rooms, The\u00A0", "quietrooms"},
        {"\u00A0The Band", "band"},
        {"\u3000The Band", "band"},
        // Ligatures and superscripts are not compatibility-folded.
        {"ﬁve", "ﬁve"},
        {"Æon", "æon"},
        {"x²", "x²"},
        // Turkish: dotted capital İ folds to i; dotless ı stays itself.
        {"İstanbul", "istanbul"},
        {"ISTANBUL", "istanbul"},
        {"ılık", "ılık"},
        // Other scripts keep their letters and marks.
        {"東京事変", "東京事変"},
        {"Ελληνικά & Русский", "ελληνικαandрусскии"},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(nameKey(c.name), c.key) << c.name;
}

TEST(NameKey, FullWidthNameHasTheSameKeyAsItsOrdinaryForm)
{
    EXPECT_EQ(nameKey("Ｔｈｅ Ｑｕｉｅｔ Ｒｏｏｍｓ"), nameKey("The Quiet Rooms"));
}

}
}
