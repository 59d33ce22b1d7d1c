/*
 * Turns a player's search text into a tree of conditions and tests entries against it, and turns
 * sort text into keys that order entries. A search passes through tokenize and then Parser, which
 * builds the tree bottom up; matches walks that tree and asks holds at the leaves. Malformed
 * searches throw Invalid, while sort text is read leniently and canonical drops what is not
 * supported. Searching and sorting share readsAsInteger, so both compare whole numbers by value,
 * but searches fold text whereas sorting uses a collator.
 */
#include "mediaserver/SearchCriteria.h"

#include "mediaserver/DLNAEntry.h"
#include "store/Collation.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <algorithm>
#include <charconv>
#include <numeric>
#include <optional>

namespace folvia {

namespace {

// The kind keeps a quoted "or" distinct from the keyword. Parentheses carry no text, and operators
// such as "<=" are words.
struct Token {
    enum class Kind { word,
                      quoted,
                      open,
                      close };
    Kind kind;
    QString text;
};

bool isOperatorChar(QChar c)
{
    return c == u'=' || c == u'!' || c == u'<' || c == u'>';
}

// Splits the text without needing blanks around operators: a="b" gives the word a, the word = and
// the quoted text b. Keywords and operators are not checked here; that is left to Parser.
std::vector<Token> tokenize(const QString& text)
{
    std::vector<Token> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'(') {
            tokens.push_back({Token::Kind::open, {}});
            ++i;
        } else if (c == u')') {
            tokens.push_back({Token::Kind::close, {}});
            ++i;
        } else if (c == u'"') {
            QString value;
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar d = text[i];
                // A backslash takes the next character as it is, so \" puts a quote into the value
                // instead of ending it. A backslash at the very end leaves the string unclosed and
                // the search is rejected.
                if (d == u'\\') {
                    if (i + 1 >= n)
                        break;
                    value += text[i + 1];
                    i += 2;
                } else if (d == u'"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    value += d;
                    ++i;
                }
            }
            if (!closed)
                throw SearchCriteria::Invalid();
            tokens.push_back({Token::Kind::quoted, std::move(value)});
        } else if (isOperatorChar(c)) {
            // Joins a following "=", which makes "<=" one token. Combinations that are no
            // operator, such as a lone "!" or "==", also pass here and fail in Parser's table
            // lookup.
            QString op(c);
            ++i;
            if (i < n && text[i] == u'=') {
                op += u'=';
                ++i;
            }
            tokens.push_back({Token::Kind::word, std::move(op)});
        } else {
            const qsizetype start = i;
            while (i < n) {
                const QChar d = text[i];
                // A bracketed part stays within the word, with its blanks, quotes and operators:
                // x[@y="1 2"] is one token. Without a closing bracket the word runs to the end of
                // the text.
                if (d == u'[') {
                    const qsizetype close = text.indexOf(u']', i + 1);
                    i = close < 0 ? n : close + 1;
                    continue;
                }
                if (d.isSpace() || d == u'(' || d == u')' || d == u'"' || isOperatorChar(d))
                    break;
                ++i;
            }
            tokens.push_back({Token::Kind::word, text.mid(start, i - start)});
        }
    }
    return tokens;
}

// Serves both directions: Parser looks up operators by name, text() finds the name of an operator.
// Names must be lower case because Parser lowers the token before comparing.
constexpr std::pair<std::string_view, SearchCriteria::Op> operatorTexts[] = {
    {"=", SearchCriteria::Op::eq},
    {"!=", SearchCriteria::Op::ne},
    {"<", SearchCriteria::Op::lt},
    {"<=", SearchCriteria::Op::le},
    {">", SearchCriteria::Op::gt},
    {">=", SearchCriteria::Op::ge},
    {"contains", SearchCriteria::Op::contains},
    {"doesnotcontain", SearchCriteria::Op::doesNotContain},
    {"derivedfrom", SearchCriteria::Op::derivedFrom},
    {"startswith", SearchCriteria::Op::startsWith},
};

bool isWord(const Token& token, QStringView word)
{
    return token.kind == Token::Kind::word && token.text.compare(word, Qt::CaseInsensitive) == 0;
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

}

// Accepts one optional sign and then decimal digits only, so "+5" and "007" are integers, while
// "", "-", "5 " and "1.5" are not. A number too large for long long also returns false and is then
// compared as text.
bool readsAsInteger(std::string_view text, long long& value)
{
    size_t digits = 0;
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        digits = 1;
    if (digits == text.size())
        return false;
    for (size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // std::from_chars accepts a minus sign but no plus sign, so the plus has to go first.
    if (text.front() == '+')
        text.remove_prefix(1);
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(text.data(), last, value);
    return error == std::errc() && end == last;
}

// Makes comparison blind to case and accents: "É" is decomposed into E and a combining accent, the
// accent is dropped and "e" remains. Decomposing must come first, since a precomposed letter has
// no separate mark to remove.
QString foldedText(std::string_view text)
{
    const QString decomposed = qstringFromUtf8(std::string(text)).normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            kept += c;
    return kept.toCaseFolded();
}

// The grammar, lowest precedence first:
//   expression  := conjunction ( "or" conjunction )*
//   conjunction := primary ( "and" primary )*
//   primary     := "(" expression ")" | "*" | property "exists" flag | property operator quoted
// Parentheses recurse, at most maxNesting deep; chains are loops.
class SearchCriteria::Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // Tokens left over after a full expression make the search invalid, as in "* )". One Parser
    // serves one text, because its position and term count are not reset.
    SearchCriteria whole()
    {
        SearchCriteria result = expression();
        if (at_ != tokens_.size())
            throw Invalid();
        return result;
    }

private:
    const Token* peek() const { return at_ < tokens_.size() ? &tokens_[at_] : nullptr; }
    const Token& next()
    {
        if (at_ >= tokens_.size())
            throw Invalid();
        return tokens_[at_++];
    }

    // Each "or" joins whole conjunctions, so "and" binds tighter: a or b and c becomes either(a,
    // both(b, c)). A chain becomes one flat node, so its length adds no depth to the tree, and a
    // single term is returned without a wrapper.
    SearchCriteria expression()
    {
        std::vector<SearchCriteria> terms;
        terms.push_back(conjunction());
        while (peek() && isWord(*peek(), u"or")) {
            ++at_;
            terms.push_back(conjunction());
        }
        return terms.size() == 1 ? std::move(terms.front()) : either(std::move(terms));
    }

    SearchCriteria conjunction()
    {
        std::vector<SearchCriteria> terms;
        terms.push_back(primary());
        while (peek() && isWord(*peek(), u"and")) {
            ++at_;
            terms.push_back(primary());
        }
        return terms.size() == 1 ? std::move(terms.front()) : both(std::move(terms));
    }

    // Counts the conditions of the whole search, "*" included, wherever they are nested. Exactly
    // maxTerms are allowed; the next one throws.
    void countTerm()
    {
        if (++terms_ > maxTerms)
            throw Invalid();
    }

    SearchCriteria primary()
    {
        const Token& first = next();
        if (first.kind == Token::Kind::open) {
            // Checked before recursing, which bounds the stack used here and later in matches. The
            // depth falls again at the closing parenthesis, so groups side by side, as in (a) and
            // (b), reach only depth 1.
            if (++depth_ > maxNesting)
                throw Invalid();
            SearchCriteria inner = expression();
            if (next().kind != Token::Kind::close)
                throw Invalid();
            --depth_;
            return inner;
        }
        if (first.kind != Token::Kind::word || first.text.isEmpty())
            throw Invalid();
        countTerm();
        if (first.text == u"*")
            return all();
        const std::string property = utf8(first.text);
        const Token& second = next();
        if (second.kind != Token::Kind::word)
            throw Invalid();
        // Handled apart from the operator table because its operand may be a bare word or quoted:
        // exists true and exists "true" mean the same.
        if (isWord(second, u"exists")) {
            const Token& flag = next();
            if (flag.kind != Token::Kind::word && flag.kind != Token::Kind::quoted)
                throw Invalid();
            if (flag.text.compare(u"true", Qt::CaseInsensitive) == 0)
                return exists(property, true);
            if (flag.text.compare(u"false", Qt::CaseInsensitive) == 0)
                return exists(property, false);
            throw Invalid();
        }
        // Operators are accepted in any case, while the property name keeps its spelling.
        const std::string op = utf8(second.text.toLower());
        const auto found = std::find_if(std::begin(operatorTexts), std::end(operatorTexts),
                                        [&](const auto& pair) { return pair.first == op; });
        if (found == std::end(operatorTexts))
            throw Invalid();
        // The operand must be quoted, so a = b is invalid even though b is a proper word.
        const Token& value = next();
        if (value.kind != Token::Kind::quoted)
            throw Invalid();
        return relation(property, found->second, utf8(value.text));
    }

    std::vector<Token> tokens_;
    size_t at_ = 0;
    int depth_ = 0;
    int terms_ = 0;
};

// The length limit counts bytes and applies before any conversion. Blank text and "*" match
// everything and need no parser.
SearchCriteria SearchCriteria::parse(std::string_view text)
{
    if (text.size() > maxLength)
        throw Invalid();
    const QString trimmed = qstringFromUtf8(std::string(text)).trimmed();
    if (trimmed.isEmpty() || trimmed == u"*")
        return all();
    return Parser(tokenize(trimmed)).whole();
}

std::string_view SearchCriteria::text(Op op)
{
    for (const auto& [name, value] : operatorTexts)
        if (value == op)
            return name;
    return {};
}

// Folds the value and tries it as an integer once, so that holds need not repeat this for each
// entry. number_ has a meaning only while integer_ is true.
SearchCriteria SearchCriteria::relation(std::string property, Op op, std::string value)
{
    SearchCriteria c(Kind::relation);
    c.property_ = std::move(property);
    c.op_ = op;
    c.value_ = std::move(value);
    c.folded_ = foldedText(c.value_);
    c.integer_ = readsAsInteger(c.value_, c.number_);
    return c;
}

SearchCriteria SearchCriteria::exists(std::string property, bool flag)
{
    SearchCriteria c(Kind::exists);
    c.property_ = std::move(property);
    c.flag_ = flag;
    return c;
}

// With no terms at all this would match every entry, whereas either would match none.
SearchCriteria SearchCriteria::both(std::vector<SearchCriteria> terms)
{
    SearchCriteria c(Kind::conjunction);
    c.terms_ = std::move(terms);
    return c;
}

SearchCriteria SearchCriteria::either(std::vector<SearchCriteria> terms)
{
    SearchCriteria c(Kind::disjunction);
    c.terms_ = std::move(terms);
    return c;
}

// The folded text and the number are left out because they follow from value_. Terms are compared
// in order, so a and b differs from b and a.
bool SearchCriteria::operator==(const SearchCriteria& other) const
{
    return kind_ == other.kind_ && property_ == other.property_ && op_ == other.op_ && value_ == other.value_
           && flag_ == other.flag_ && terms_ == other.terms_;
}

// Conjunctions stop at the first term that fails, disjunctions at the first that matches.
bool SearchCriteria::matches(const DLNAEntry& entry) const
{
    switch (kind_) {
    case Kind::all:
        return true;
    case Kind::relation:
    case Kind::exists:
        return holds(entry);
    case Kind::conjunction:
        return std::all_of(terms_.begin(), terms_.end(), [&](const SearchCriteria& t) { return t.matches(entry); });
    case Kind::disjunction:
        return std::any_of(terms_.begin(), terms_.end(), [&](const SearchCriteria& t) { return t.matches(entry); });
    }
    return false;
}

// A property can have several values, and one fitting value is enough, except for the negated
// operators. If the entry lacks the property, != and doesNotContain hold and the other operators
// fail.
bool SearchCriteria::holds(const DLNAEntry& entry) const
{
    const std::vector<std::string> values = entry.values(property_);
    if (kind_ == Kind::exists)
        return flag_ == !values.empty();

    // Negative integers for "less", zero for "equal", positive for "greater".
    const auto compare = [&](const std::string& value) {
        long long number = 0;
        // Numbers are compared by value only when both sides are integers: 10 is then greater than
        // 9, though as text "10" comes before "9". Otherwise both sides are compared as folded
        // text.
        if (integer_ && readsAsInteger(value, number))
            return number < number_ ? -1 : number > number_ ? 1
                                                            : 0;
        const int c = foldedText(value).compare(folded_);
        return c < 0 ? -1 : c > 0 ? 1
                                  : 0;
    };
    const auto any = [&](auto&& test) { return std::any_of(values.begin(), values.end(), test); };
    switch (op_) {
    case Op::eq: return any([&](const std::string& v) { return compare(v) == 0; });
    // Negates the whole test, not each value: an entry with the genres Rock and Jazz fails !=
    // "Rock", although Jazz differs.
    case Op::ne: return !any([&](const std::string& v) { return compare(v) == 0; });
    case Op::lt: return any([&](const std::string& v) { return compare(v) < 0; });
    case Op::le: return any([&](const std::string& v) { return compare(v) <= 0; });
    case Op::gt: return any([&](const std::string& v) { return compare(v) > 0; });
    case Op::ge: return any([&](const std::string& v) { return compare(v) >= 0; });
    case Op::contains: return any([&](const std::string& v) { return foldedText(v).contains(folded_); });
    case Op::doesNotContain: return !any([&](const std::string& v) { return foldedText(v).contains(folded_); });
    case Op::startsWith:
        // Each string starts with the empty one, so a value that folds to nothing is refused here
        // instead of matching everything.
        return !folded_.isEmpty() && any([&](const std::string& v) { return foldedText(v).startsWith(folded_); });
    // Class names form dotted paths, so a prefix test finds subclasses: "object.item" covers
    // "object.item.audioItem" and itself. Only case is ignored here; accents still count.
    case Op::derivedFrom: {
        const QString prefix = qstringFromUtf8(value_).toLower();
        return any([&](const std::string& v) { return qstringFromUtf8(v).toLower().startsWith(prefix); });
    }
    }
    return false;
}

// These spellings are the ones canonical writes. The list is built once and returned by reference,
// so iterators from separate calls belong to the same vector.
const std::vector<std::string>& SortCriteria::supported()
{
    static const std::vector<std::string> names = {
        "dc:title", "dc:creator", "upnp:artist", "upnp:album", "upnp:genre", "dc:date", "upnp:originalTrackNumber",
        "upnp:originalDiscNumber", "upnp:class"};
    return names;
}

// Reads "+dc:title, -dc:date" as title ascending, then date descending; a missing sign means
// ascending. Empty pieces are skipped and unknown properties are kept, so nothing is rejected at
// this stage.
SortCriteria::SortCriteria(std::string_view text)
{
    const auto trim = [](std::string_view s) {
        // Blanks and tabs only: a line break inside a piece stays part of the property.
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    };
    size_t start = 0;
    // The last piece moves start to one past the size, which ends the loop. A trailing comma
    // leaves start equal to the size, giving one empty piece that is skipped.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        std::string_view piece = trim(text.substr(start, comma - start));
        start = comma + 1;
        if (piece.empty())
            continue;
        bool ascending = true;
        if (piece.front() == '-' || piece.front() == '+') {
            ascending = piece.front() != '-';
            // Trimming again allows blanks after the sign; a sign with no name after it adds no
            // key.
            piece = trim(piece.substr(1));
        }
        if (!piece.empty())
            keys.push_back({std::string(piece), ascending});
    }
}

// Reduces the keys to supported properties in their standard spelling, so "-DC:Title,dc:title"
// becomes the single key dc:title, descending. The first mention wins because later ones could
// only break ties it has already settled.
SortCriteria SortCriteria::canonical() const
{
    SortCriteria result;
    std::vector<std::string> seen;
    for (const Key& key : keys) {
        // Counts kept keys only, so unknown or repeated ones do not use up the limit.
        if (result.keys.size() == maxKeys)
            break;
        const QString name = qstringFromUtf8(key.property);
        const auto known = std::find_if(supported().begin(), supported().end(), [&](const std::string& s) {
            return name.compare(qstringFromUtf8(s), Qt::CaseInsensitive) == 0;
        });
        if (known == supported().end() || std::find(seen.begin(), seen.end(), *known) != seen.end())
            continue;
        seen.push_back(*known);
        result.keys.push_back({*known, key.ascending});
    }
    return result;
}

// Writes the sign even for ascending keys, so "dc:title" and "+dc:title" give the same text.
std::string SortCriteria::text() const
{
    std::string out;
    for (const Key& key : keys) {
        if (!out.empty())
            out += ',';
        out += key.ascending ? '+' : '-';
        out += key.property;
    }
    return out;
}

// Returns indexes rather than entries: the first element is the index of the entry that comes
// first. With keys, entry is called once for each index before sorting starts; without keys it is
// not called.
std::vector<size_t> SortCriteria::order(size_t count, const std::function<DLNAEntry(size_t)>& entry) const
{
    std::vector<size_t> positions(count);
    std::iota(positions.begin(), positions.end(), size_t(0));
    if (keys.empty())
        return positions;

    // Each entry's first value per key, read once: absent, an integer, or a collation key.
    struct Noted {
        bool present = false;
        bool integer = false;
        long long number = 0;
        std::optional<QCollatorSortKey> text;
    };
    const QCollator collator = standardCollator();
    std::vector<std::vector<Noted>> noted(count, std::vector<Noted>(keys.size()));
    for (size_t i = 0; i < count; ++i) {
        const DLNAEntry e = entry(i);
        for (size_t k = 0; k < keys.size(); ++k) {
            const std::vector<std::string> values = e.values(keys[k].property);
            if (values.empty())
                continue;
            Noted& n = noted[i][k];
            n.present = true;
            n.integer = readsAsInteger(values.front(), n.number);
            // Stored for integers too, because the other entry's value may be plain text and the
            // two are then compared by collation.
            n.text = collator.sortKey(qstringFromUtf8(values.front()));
        }
    }
    const auto compare = [&](const Noted& a, const Noted& b) {
        // An absent value ranks below a present one, so such entries come first when ascending and
        // last when descending. Past this test both sides have a text key.
        if (!a.present || !b.present)
            return int(a.present) - int(b.present);
        if (a.integer && b.integer)
            return a.number < b.number ? -1 : a.number > b.number ? 1
                                                                  : 0;
        return a.text->compare(*b.text);
    };
    // Later keys are consulted only when the earlier ones tie. Entries equal in all keys keep
    // their incoming order, even for descending keys, because the test is turned round rather than
    // the result.
    std::stable_sort(positions.begin(), positions.end(), [&](size_t a, size_t b) {
        for (size_t k = 0; k < keys.size(); ++k) {
            const int c = compare(noted[a][k], noted[b][k]);
            if (c != 0)
                return keys[k].ascending ? c < 0 : c > 0;
        }
        return false;
    });
    return positions;
}

std::vector<DLNAEntry> SortCriteria::sorted(std::vector<DLNAEntry> entries) const
{
    if (keys.empty())
        return entries;
    // Hands out copies, since the entries must stay whole until the order is known. Each index
    // occurs once in the result, so the loop below moves from each entry only once.
    const std::vector<size_t> positions = order(entries.size(), [&](size_t i) { return entries[i]; });
    std::vector<DLNAEntry> result;
    result.reserve(entries.size());
    for (size_t i : positions)
        result.push_back(std::move(entries[i]));
    return result;
}

}
