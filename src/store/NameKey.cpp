#include "store/NameKey.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace folvia {

namespace {

// Full-width Latin letters, digits and signs, and half-width Katakana and Hangul, become their
// ordinary forms; only mappings tagged <wide> or <narrow> are taken, no other compatibility one.
void appendWidthFolded(icu::UnicodeString& out, UChar32 c)
{
    const auto type = UDecompositionType(u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE));
    if (type != U_DT_WIDE && type != U_DT_NARROW) {
        out.append(c);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString mapped;
    if (U_SUCCESS(status) && nfkd->getDecomposition(c, mapped))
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

bool isSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

bool isLetterMarkOrDigit(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

}

std::string nameKey(std::string_view name)
{
    const icu::UnicodeString whole = folded(name);
    int32_t start = 0;
    int32_t end = whole.length();
    while (start < end && isSpaceOrTab(whole[start]))
        ++start;
    while (end > start && isSpaceOrTab(whole[end - 1]))
        --end;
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
