#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace folvia {

class DLNAEntry;

// A parsed UPnP SearchCriteria expression. Players send it, so reading it is bounded: the text,
// the nesting of parentheses and the number of terms have limits, beyond which it is refused
// like any unreadable expression (the control action answers fault 708).
class SearchCriteria {
public:
    // Any expression that cannot be read, or that is over the limits.
    class Invalid : public std::runtime_error {
    public:
        Invalid() : std::runtime_error("Unsupported or invalid search criteria") {}
    };

    enum class Op { eq,
                    ne,
                    lt,
                    le,
                    gt,
                    ge,
                    contains,
                    doesNotContain,
                    derivedFrom,
                    startsWith };
    // `conjunction` and `disjunction` hold a whole chain of "and" (or "or") terms in one list,
    // so a long chain is read and evaluated by a loop, never by recursion.
    enum class Kind { all,
                      relation,
                      exists,
                      conjunction,
                      disjunction };

    static constexpr size_t maxLength = 16 * 1024;  // bytes of the expression
    static constexpr int maxNesting = 32;           // parentheses inside each other
    static constexpr int maxTerms = 256;            // relations, exists tests and "*"

    // Throws Invalid.
    static SearchCriteria parse(std::string_view text);
    // The text of an operator ("=", "contains", …) and the operator of a text (any case).
    static std::string_view text(Op op);

    static SearchCriteria all() { return SearchCriteria(Kind::all); }
    static SearchCriteria relation(std::string property, Op op, std::string value);
    static SearchCriteria exists(std::string property, bool flag);
    static SearchCriteria both(std::vector<SearchCriteria> terms);
    static SearchCriteria either(std::vector<SearchCriteria> terms);

    bool matches(const DLNAEntry& entry) const;

    Kind kind() const { return kind_; }
    const std::string& property() const { return property_; }
    Op op() const { return op_; }
    const std::string& value() const { return value_; }
    bool flag() const { return flag_; }
    const std::vector<SearchCriteria>& terms() const { return terms_; }

    bool operator==(const SearchCriteria& other) const;

private:
    class Parser;
    explicit SearchCriteria(Kind kind) : kind_(kind) {}
    bool holds(const DLNAEntry& entry) const;  // a relation or an exists test

    Kind kind_;
    std::string property_;
    Op op_ = Op::eq;
    std::string value_;
    QString folded_;  // the value folded once, for the comparisons
    bool integer_ = false;
    long long number_ = 0;
    bool flag_ = false;
    std::vector<SearchCriteria> terms_;
};

// A parsed UPnP SortCriteria list.
class SortCriteria {
public:
    struct Key {
        std::string property;
        bool ascending = true;
        bool operator==(const Key&) const = default;
    };

    // The properties offered to players as sort capabilities, in order.
    static const std::vector<std::string>& supported();
    static constexpr size_t maxKeys = 4;

    SortCriteria() = default;
    // From a comma-separated list: "-" before a property sorts it descending, "+" or nothing
    // ascending; empty pieces are skipped. Never fails.
    explicit SortCriteria(std::string_view text);

    std::vector<Key> keys;

    // The keys a list is sorted by: those on a supported property (in any case), each property
    // once (its first key), at most four. What a peer names beyond them cannot make the server
    // keep another sorted copy of a list.
    SortCriteria canonical() const;
    // "+prop" or "-prop" per key, joined by ",".
    std::string text() const;
    // The entries ordered by the keys in turn (stable); unchanged without keys.
    std::vector<DLNAEntry> sorted(std::vector<DLNAEntry> entries) const;
    // The same as positions into `entries`.
    std::vector<size_t> order(size_t count, const std::function<DLNAEntry(size_t)>& entry) const;

    bool operator==(const SortCriteria&) const = default;
};

// Text compared "ignoring case and diacritics, by character": decomposed, marks dropped, case folded.
QString foldedText(std::string_view text);

// Whether `text` is an optional sign followed by one or more digits that fit 64 bits.
bool readsAsInteger(std::string_view text, long long& value);

}
