/*
 * Groups names that look like spellings of one name and tells how two spellings differ. Text
 * passes through ICU and is cut into user-perceived characters, so lengths and distances don't
 * depend on bytes. `clusters` puts names with equal keys together, links groups with near keys
 * through `nearMiss`, which tries cheap tests before `distance`, and lets a union-find turn the
 * links into sets; a last pass drops names left without a partner. `reason` works on its own,
 * testing from the slightest difference to the greatest.
 */
#include "cleanup/NameMatching.h"

#include "store/NameKey.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <regex>

namespace folvia::NameMatching {

namespace {

// Malformed UTF-8 doesn't fail here: ICU puts U+FFFD in place of the bad bytes.
icu::UnicodeString unicode(const std::string& text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Full lower-casing with no locale: "İ" becomes "i" and a combining dot, a closing "Σ" the final
// "ς".
icu::UnicodeString lowered(icu::UnicodeString text) { return text.toLower(icu::Locale::getRoot()); }

// `text` in the normalization form `instance` gives; unchanged when ICU has no such form.
icu::UnicodeString normalized(const icu::Normalizer2* (*instance)(UErrorCode&), const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form = instance(status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString out = form->normalize(text, status);
    return U_SUCCESS(status) ? out : text;
}

// Texts are equal when they are the same characters, whichever normalization spells them.
icu::UnicodeString composed(const icu::UnicodeString& text) { return normalized(icu::Normalizer2::getNFCInstance, text); }

// The user-perceived characters of `text`. The break iterator is made once per thread: making
// one reads the break rules.
std::vector<icu::UnicodeString> graphemes(const icu::UnicodeString& text)
{
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        // A failure leaves a null pointer for the rest of the thread's life; it is not retried,
        // and the code point loop below takes over.
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    std::vector<icu::UnicodeString> out;
    // Most names are plain ASCII, where every character is one code point but for a carriage
    // return and line feed together, so the break rules are not needed.
    if (std::all_of(text.getBuffer(), text.getBuffer() + text.length(), [](char16_t c) { return c < 0x80; })) {
        for (int32_t i = 0; i < text.length(); ++i) {
            // "a\r\nb" gives three characters, the middle one two units long; the step below then
            // skips the line feed.
            const int32_t size = text[i] == u'\r' && i + 1 < text.length() && text[i + 1] == u'\n' ? 2 : 1;
            out.emplace_back(text, i, size);
            i += size - 1;
        }
        return out;
    }
    if (!breaks) {  // no break rules: one character per code point
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
            out.emplace_back(text.char32At(i));
        return out;
    }
    // The iterator still holds the text of the thread's last call, so it must be given the new one
    // before any position is read.
    breaks->setText(text);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        out.emplace_back(text, start, end - start);
    return out;
}

// Case and diacritics folded, nothing else: every non-spacing mark of the canonical
// decomposition dropped, then full case folding.
icu::UnicodeString foldedCaseAndAccents(const icu::UnicodeString& text)
{
    // Decomposing first splits "é" into "e" and a combining acute, which the loop can then drop.
    // Without it the accent would be part of the letter and stay.
    const icu::UnicodeString decomposed = normalized(icu::Normalizer2::getNFDInstance, text);
    icu::UnicodeString out;
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1))
        if (const UChar32 c = decomposed.char32At(i); u_charType(c) != U_NON_SPACING_MARK)
            out.append(c);
    return out.foldCase(U_FOLD_CASE_DEFAULT);
}

// A character is a letter or a number by its first code point, as it reads.
bool isNumeric(const icu::UnicodeString& character)
{
    // Wider than decimal digits: "²", "½" and "Ⅳ" have a numeric type too.
    return u_getIntPropertyValue(character.char32At(0), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isLetterOrNumber(const icu::UnicodeString& character)
{
    return u_hasBinaryProperty(character.char32At(0), UCHAR_ALPHABETIC) || isNumeric(character);
}

// Disjoint sets over 0 to n-1. An index that is its own parent is a root and stands for its set.
// Merge by setting the parent of one root to the other root; changing a non-root's parent would
// split its set.
struct UnionFind {
    std::vector<size_t> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t(0)); }
    size_t root(size_t i)
    {
        size_t r = i;
        while (parent[r] != r)
            r = parent[r];
        // Points every index on the path straight at the root, which shortens later lookups and
        // leaves the sets as they are.
        while (parent[i] != r) {
            const size_t up = parent[i];
            parent[i] = r;
            i = up;
        }
        return r;
    }
};

}

std::vector<std::string> numbers(const std::string& name)
{
    // Also matches the empty string, so empty pieces must be skipped before it is asked.
    static const std::regex roman("^(x{0,3})(ix|iv|v?i{0,3})$");
    // The pieces between characters that are neither letters nor numbers, each as its characters.
    std::vector<std::vector<icu::UnicodeString>> pieces(1);
    for (icu::UnicodeString& character : graphemes(lowered(unicode(name)))) {
        // A run of separators opens just one new piece. A name that ends in one leaves an empty
        // last piece.
        if (isLetterOrNumber(character))
            pieces.back().push_back(std::move(character));
        else if (!pieces.back().empty())
            pieces.emplace_back();
    }
    std::vector<std::string> found;
    for (const std::vector<icu::UnicodeString>& piece : pieces) {
        if (piece.empty())
            continue;
        icu::UnicodeString whole;
        icu::UnicodeString digits;
        for (const icu::UnicodeString& character : piece) {
            whole += character;
            if (isNumeric(character))
                digits += character;
        }
        const std::string text = utf8(whole);
        // Only a piece of i, v and x can be a numeral; the test spares the rest the pattern.
        const bool romanLetters = text.find_first_not_of("ivx") == std::string::npos;
        // "Act II, 2nd" gives "ii" and "2": numerals keep their letters, so "ii" and "2" are
        // different numbers. "a1b2" gives "12". "vix" has only numeral letters but doesn't fit the
        // pattern and holds no digits, so it gives nothing.
        if (digits.length() == whole.length() || (romanLetters && std::regex_match(text, roman)))
            found.push_back(text);
        else if (!digits.isEmpty())
            found.push_back(utf8(digits));
    }
    return found;
}

int distance(const std::vector<std::string>& a, const std::vector<std::string>& b, int limit)
{
    // With one side empty, the distance is the other side's length, whatever the limit.
    if (a.empty())
        return int(b.size());
    if (b.empty())
        return int(a.size());
    const size_t n = b.size();
    // Three rows of the distance table are enough: `previous` is the row above and `before` the
    // one above that, which only a swap of neighbours reads.
    std::vector<int> before(n + 1, 0), previous(n + 1), current(n + 1);
    std::iota(previous.begin(), previous.end(), 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        int smallest = current[0];
        for (size_t j = 1; j <= n; ++j) {
            int cell = std::min(current[j - 1] + 1, previous[j] + 1);
            cell = std::min(cell, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1));
            // Two neighbours exchanged cost 1, not 2: "ab" and "ba" are one step apart.
            if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                cell = std::min(cell, before[j - 2] + 1);
            current[j] = cell;
            smallest = std::min(smallest, cell);
        }
        // Later rows can't get back under the limit. Each step down costs at least nothing from
        // this row's smallest value, and a swap, which reaches over this row, costs 1, as much as
        // this row can exceed the one above it.
        if (smallest > limit)
            return limit + 1;
        // The rows move up by one; the oldest buffer becomes `current` and is overwritten in the
        // next round.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[n];
}

std::vector<std::string> characters(const std::string& key)
{
    std::vector<std::string> out;
    for (const icu::UnicodeString& character : graphemes(unicode(key)))
        out.push_back(utf8(character));
    return out;
}

// The numbers are read from the name itself, not from its key.
Prepared prepare(const std::string& name) { return {characters(nameKey(name)), numbers(name)}; }

bool nearMiss(const Prepared& a, const Prepared& b, bool strict)
{
    const size_t shorter = std::min(a.characters.size(), b.characters.size());
    // In a short key one edit is a large part of the name: "cream" and "dream" must not match.
    // This also guarantees that front() and back() below have a character to read.
    if (shorter < 6)
        return false;
    // "volume 1" and "volume 2" are one edit apart but carry different numbers, so they stay
    // separate.
    if (a.numbers != b.numbers)
        return false;
    // Shorter keys of 6 to 11 characters allow one edit; from 12 on two are allowed, unless
    // `strict`.
    const size_t limit = shorter < 12 || strict ? 1 : 2;
    const size_t longer = std::max(a.characters.size(), b.characters.size());
    // Each edit changes the length by at most one, so the difference in length is a lower bound
    // for the distance.
    if (longer - shorter > limit)
        return false;
    // Keys must agree at one end at least, even where the limit would allow an edit at both.
    if (a.characters.front() != b.characters.front() && a.characters.back() != b.characters.back())
        return false;
    return distance(a.characters, b.characters, int(limit)) <= int(limit);
}

// The order of the arguments doesn't matter, so a dismissed pair is found from either side.
std::string pairKey(const std::string& a, const std::string& b)
{
    return a < b ? a + "\x1F" + b : b + "\x1F" + a;
}

std::vector<std::vector<std::string>> clusters(const std::vector<std::string>& names,
                                               const std::set<std::string>& dismissed, bool strict)
{
    // Names by key, in the given order within each key; keys in code point order.
    std::map<std::string, std::vector<std::string>> groups;
    for (const std::string& name : names) {
        std::string key = nameKey(name);
        if (!key.empty())
            groups[std::move(key)].push_back(name);
    }
    // Points into `groups`, which must not change from here on. Both vectors follow its key order,
    // so index i means the same group in each.
    std::vector<const std::vector<std::string>*> members;
    std::vector<Prepared> prepared;
    for (const auto& [key, group] : groups) {
        members.push_back(&group);
        // The first name speaks for the numbers of its whole group.
        prepared.push_back({characters(key), numbers(group.front())});
    }
    const size_t count = members.size();

    // Two groups may be linked while at least one pair of names across them is not dismissed;
    // single dismissed names are sorted out at the end.
    auto joinable = [&](size_t i, size_t j) {
        if (dismissed.empty())
            return true;
        for (const std::string& a : *members[i]) {
            for (const std::string& b : *members[j]) {
                if (!dismissed.count(pairKey(a, b)))
                    return true;
            }
        }
        return false;
    };

    std::vector<size_t> byLength(count);
    std::iota(byLength.begin(), byLength.end(), size_t(0));
    std::stable_sort(byLength.begin(), byLength.end(), [&](size_t x, size_t y) {
        return prepared[x].characters.size() < prepared[y].characters.size();
    });
    UnionFind sets(count);
    for (size_t p = 0; p < count; ++p) {
        const size_t i = byLength[p];
        const size_t length = prepared[i].characters.size();
        for (size_t q = p + 1; q < count; ++q) {
            const size_t j = byLength[q];
            // Keys come shortest first, so all later ones are too long as well. The 2 is the
            // largest limit in `nearMiss`; raising that limit means raising this too.
            if (prepared[j].characters.size() > length + 2)
                break;
            if (sets.root(i) == sets.root(j))
                continue;
            // Links carry over: if A is near B and B near C, all three form one set even when A
            // and C are far apart.
            if (!nearMiss(prepared[i], prepared[j], strict) || !joinable(i, j))
                continue;
            sets.parent[sets.root(i)] = sets.root(j);
        }
    }

    std::map<size_t, std::vector<std::string>> byRoot;
    std::vector<size_t> rootOrder;
    // Walks the groups in key order, so the sets and the names in them don't depend on which index
    // became the root.
    for (size_t k = 0; k < count; ++k) {
        const size_t root = sets.root(k);
        auto& list = byRoot[root];
        if (list.empty())
            rootOrder.push_back(root);
        list.insert(list.end(), members[k]->begin(), members[k]->end());
    }
    std::vector<std::vector<std::string>> result;
    for (size_t root : rootOrder) {
        const std::vector<std::string>& set = byRoot[root];
        if (set.size() < 2)
            continue;
        // A partner is another name: one that differs as text, not only in its normalization.
        std::vector<icu::UnicodeString> texts;
        for (const std::string& name : set)
            texts.push_back(composed(unicode(name)));
        std::vector<std::string> kept;
        for (size_t n = 0; n < set.size(); ++n) {
            bool partnered = false;
            // A name never partners itself, its text being equal. With A-B and A-C dismissed, the
            // set A, B, C keeps B and C.
            for (size_t o = 0; o < set.size() && !partnered; ++o)
                partnered = texts[o] != texts[n] && !dismissed.count(pairKey(set[n], set[o]));
            if (partnered)
                kept.push_back(set[n]);
        }
        // Partnership is mutual, so either no name is left or at least two are.
        if (kept.size() > 1)
            result.push_back(std::move(kept));
    }
    return result;
}

std::string reason(const std::string& name, const std::string& other)
{
    const icu::UnicodeString a = unicode(name);
    const icu::UnicodeString b = unicode(other);
    if (composed(a) == composed(b))
        return "";
    const icu::UnicodeString lowerA = lowered(a);
    const icu::UnicodeString lowerB = lowered(b);
    if (composed(lowerA) == composed(lowerB))
        return "capitals differ";
    // Folding ignores case as well, so "BEYONCE" and "Beyoncé" arrive here.
    if (foldedCaseAndAccents(a) == foldedCaseAndAccents(b))
        return "accents differ";
    // Must come before the test for a leading "the", which would call "Beatles, The" against "The
    // Beatles" a name without "The".
    if (lowerA.endsWith(u", the") || lowerB.endsWith(u", the"))
        return "\u201C, The\u201D moved";
    const bool aThe = lowerA.startsWith(u"the ");
    const bool bThe = lowerB.startsWith(u"the ");
    // Told from the side of `name`: swapping the arguments swaps the phrase.
    if (aThe != bThe)
        return aThe ? "with \u201CThe\u201D" : "without \u201CThe\u201D";
    const std::string keyA = nameKey(name);
    const std::string keyB = nameKey(other);
    // The spaces around "and" keep names such as "Band" or "Anderson" from counting.
    auto hasAnd = [](const icu::UnicodeString& text, const icu::UnicodeString& lower) {
        return text.indexOf(u'&') >= 0 || text.indexOf(u'+') >= 0 || lower.indexOf(u" and ") >= 0;
    };
    if (hasAnd(a, lowerA) && hasAnd(b, lowerB) && keyA == keyB)
        return "& and \u201C"
               "and\u201D";
    if (keyA == keyB)
        return "punctuation or spacing";
    // The keys differ here, so the distance is at least 1. Names linked only through others can be
    // further apart than `nearMiss` allows, hence the higher limit.
    const int d = distance(characters(keyA), characters(keyB), 3);
    if (d == 1)
        return "one letter off";
    return std::to_string(d) + " letters off";
}

}
