#include "cleanup/NameMatching.h"

#include "store/NameKey.h"

#include <QRegularExpression>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <map>
#include <numeric>

namespace folvia::NameMatching {

namespace {

QString qs(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

bool isNumeric(char32_t c) { return QChar::isDigit(c) || QChar::category(c) == QChar::Number_Letter || QChar::category(c) == QChar::Number_Other; }

bool isLetterOrNumber(char32_t c) { return QChar::isLetterOrNumber(c); }

// Case and diacritics folded, nothing else.
QString foldedCaseAndAccents(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.toCaseFolded();
}

struct UnionFind {
    std::vector<size_t> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), size_t(0)); }
    size_t root(size_t i)
    {
        size_t r = i;
        while (parent[r] != r)
            r = parent[r];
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
    static const QRegularExpression roman(QStringLiteral("^(x{0,3})(ix|iv|v?i{0,3})$"));
    const std::u32string text = qs(name).toLower().toStdU32String();
    std::vector<std::u32string> pieces(1);
    for (char32_t c : text) {
        if (isLetterOrNumber(c))
            pieces.back() += c;
        else if (!pieces.back().empty())
            pieces.emplace_back();
    }
    std::vector<std::string> found;
    for (const std::u32string& piece : pieces) {
        if (piece.empty())
            continue;
        const QString q = QString::fromStdU32String(piece);
        if (std::all_of(piece.begin(), piece.end(), isNumeric)) {
            found.push_back(q.toStdString());
        } else if (roman.match(q).hasMatch()) {
            found.push_back(q.toStdString());
        } else {
            std::u32string digits;
            for (char32_t c : piece) {
                if (isNumeric(c))
                    digits += c;
            }
            if (!digits.empty())
                found.push_back(QString::fromStdU32String(digits).toStdString());
        }
    }
    return found;
}

int distance(const std::vector<std::string>& a, const std::vector<std::string>& b, int limit)
{
    if (a.empty())
        return int(b.size());
    if (b.empty())
        return int(a.size());
    const size_t n = b.size();
    std::vector<int> before(n + 1, 0), previous(n + 1), current(n + 1);
    std::iota(previous.begin(), previous.end(), 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        int smallest = current[0];
        for (size_t j = 1; j <= n; ++j) {
            int cell = std::min(current[j - 1] + 1, previous[j] + 1);
            cell = std::min(cell, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1));
            if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                cell = std::min(cell, before[j - 2] + 1);
            current[j] = cell;
            smallest = std::min(smallest, cell);
        }
        if (smallest > limit)
            return limit + 1;
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[n];
}

std::vector<std::string> characters(const std::string& key)
{
    const QString text = qs(key);
    std::vector<std::string> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            out.push_back(text.mid(start, end - start).toStdString());
        start = end;
    }
    return out;
}

Prepared prepare(const std::string& name) { return {characters(nameKey(name)), numbers(name)}; }

bool nearMiss(const Prepared& a, const Prepared& b, bool strict)
{
    const size_t shorter = std::min(a.characters.size(), b.characters.size());
    if (shorter < 6)
        return false;
    if (a.numbers != b.numbers)
        return false;
    const size_t limit = shorter < 12 || strict ? 1 : 2;
    const size_t longer = std::max(a.characters.size(), b.characters.size());
    if (longer - shorter > limit)
        return false;
    if (a.characters.front() != b.characters.front() && a.characters.back() != b.characters.back())
        return false;
    return distance(a.characters, b.characters, int(limit)) <= int(limit);
}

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
    std::vector<const std::vector<std::string>*> members;
    std::vector<Prepared> prepared;
    for (const auto& [key, group] : groups) {
        members.push_back(&group);
        prepared.push_back({characters(key), numbers(group.front())});
    }
    const size_t count = members.size();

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
            if (prepared[j].characters.size() > length + 2)
                break;
            if (sets.root(i) == sets.root(j))
                continue;
            if (!nearMiss(prepared[i], prepared[j], strict) || !joinable(i, j))
                continue;
            sets.parent[sets.root(i)] = sets.root(j);
        }
    }

    std::map<size_t, std::vector<std::string>> byRoot;
    std::vector<size_t> rootOrder;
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
        std::vector<std::string> kept;
        for (const std::string& name : set) {
            const bool partnered = std::any_of(set.begin(), set.end(), [&](const std::string& other) {
                return other != name && !dismissed.count(pairKey(name, other));
            });
            if (partnered)
                kept.push_back(name);
        }
        if (kept.size() > 1)
            result.push_back(std::move(kept));
    }
    return result;
}

std::string reason(const std::string& name, const std::string& other)
{
    if (name == other)
        return "";
    const QString a = qs(name).toLower();
    const QString b = qs(other).toLower();
    if (a == b)
        return "capitals differ";
    if (foldedCaseAndAccents(qs(name)) == foldedCaseAndAccents(qs(other)))
        return "accents differ";
    if (a.endsWith(QStringLiteral(", the")) || b.endsWith(QStringLiteral(", the")))
        return "\u201C, The\u201D moved";
    const bool aThe = a.startsWith(QStringLiteral("the "));
    const bool bThe = b.startsWith(QStringLiteral("the "));
    if (aThe != bThe)
        return aThe ? "with \u201CThe\u201D" : "without \u201CThe\u201D";
    const std::string keyA = nameKey(name);
    const std::string keyB = nameKey(other);
    auto hasAnd = [](const QString& lower) {
        return lower.contains(QLatin1Char('&')) || lower.contains(QLatin1Char('+')) || lower.contains(QStringLiteral(" and "));
    };
    if (hasAnd(a) && hasAnd(b) && keyA == keyB)
        return "& and \u201C"
               "and\u201D";
    if (keyA == keyB)
        return "punctuation or spacing";
    const int d = distance(characters(keyA), characters(keyB), 3);
    if (d == 1)
        return "one letter off";
    return std::to_string(d) + " letters off";
}

}
