#include "store/NameKey.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace folvia {

namespace {

// Full-width Latin letters, digits and signs, and half-width Katakana and Hangul, become their
// ordinary forms: the one-step mapping of characters tagged <wide> or <narrow>, no other
// compatibility one. One step only: a half-width Hangul letter becomes the Hangul letter it is a
// narrow form of, not the conjoining jamo that letter in turn maps to.
void appendWidthFolded(icu::UnicodeString& out, UChar32 c)
{
    const auto type = UDecompositionType(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE));
    if (type != U_DT_WIDE && type != U_DT_NARROW) {
        out.append(c);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString mapped;
    if (U_SUCCESS(status) && nfkc->getRawDecomposition(c, mapped))
        out.append(mapped);
    else
        out.append(c);
}

// A diacritic: a non-spacing mark that attaches to the letter before it (a non-zero combining
// class). Spacing marks and marks of class 0, which some scripts write as parts of letters, stay.
bool isDiacritic(UChar32 c) { return u_charType(c) == U_NON_SPACING_MARK && u_getCombiningClass(c) != 0; }

// Width, diacritics and case folded. The canonical decomposition puts every accent beside its
// letter ("İ" becomes "I" and a combining dot), the accents go, and each remaining character
// takes its simple case folding: one character for one, so that ligatures ("ﬁ") and "ß", which
// full folding would spell out, stay themselves.
icu::UnicodeString folded(std::string_view name)
{
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
    icu::UnicodeString narrow;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        appendWidthFolded(narrow, text.char32At(i));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(narrow, status) : narrow;
    if (U_FAILURE(status))
        decomposed = narrow;
    icu::UnicodeString out;
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1))
        if (const UChar32 c = decomposed.char32At(i); !isDiacritic(c))
            out.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    return out;
}

// Space characters (Unicode's separators of the space kind, the no-break space among them) and
// the tab; line breaks are not.
bool isSpaceOrTab(UChar32 c) { return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR; }

bool isLetterMarkOrDigit(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

}

std::string nameKey(std::string_view name)
{
    const icu::UnicodeString whole = folded(name);
    int32_t start = 0;
    int32_t end = whole.length();
    while (start < end && isSpaceOrTab(whole.char32At(start)))
        start = whole.moveIndex32(start, 1);
    while (end > start && isSpaceOrTab(whole.char32At(end - 1)))
        end = whole.moveIndex32(end, -1);
    icu::UnicodeString text = whole.tempSubStringBetween(start, end);
    if (text.endsWith(icu::UnicodeString(u", the")))
        text.truncate(text.length() - 5);
    if (text.startsWith(icu::UnicodeString(u"the ")))
        text.remove(0, 4);
    text.findAndReplace(u"&", u" and ");
    text.findAndReplace(u"+", u" and ");

    icu::UnicodeString kept;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        if (const UChar32 c = text.char32At(i); isLetterMarkOrDigit(c))
            kept.append(c);
    std::string out;
    kept.toUTF8String(out);
    return out;
}

}
