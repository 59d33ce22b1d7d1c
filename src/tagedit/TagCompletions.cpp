/*
 * Ranks the names in grouped library rows and answers completion queries from them. The
 * constructor sums row counts per name and keeps three ranked lists; queries tied to an artist
 * scan the rows again and rank just the matches. Typed text is compared with names through
 * matchEnd, which tests growing prefixes in folded form. Since the lists are ranked, the first
 * name that completes the text is also the most common one.
 */
#include "tagedit/TagCompletions.h"

#include "store/LibraryText.h"

#include <algorithm>
#include <set>

namespace folvia {

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The comparison form of typed text: decomposed, marks dropped, case folded.
QString folded(const QString& text)
{
    QString out;
    for (QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (!c.isMark())
            out += c;
    }
    return out.toCaseFolded();
}

// Looser than equality but stricter than folded(): composed and decomposed spellings, case and
// outer spaces don't matter, yet accents still do, so "Café" and "Cafe" stay different albums.
QString albumKey(const std::string& album)
{
    return QString::fromStdString(album).normalized(QString::NormalizationForm_C).trimmed().toLower();
}

}

TagCompletions::TagCompletions(std::vector<Row> rows) : rows_(std::move(rows))
{
    std::map<std::string, int64_t> artists;
    std::map<std::string, int64_t> genres;
    std::map<std::string, int64_t> albums;
    for (const Row& row : rows_) {
        // The set merges equal names: a row of 5 songs adds 5 to a name that is both artist and
        // album artist, not 10. Two different names get 5 each.
        for (const std::string& name : std::set<std::string>{row.artist, row.albumArtist}) {
            if (!name.empty())
                artists[name] += row.count;
        }
        if (!row.genre.empty())
            genres[row.genre] += row.count;
        if (!row.album.empty())
            albums[row.album] += row.count;
    }
    artists_ = ranked(artists);
    genres_ = ranked(genres);
    albums_ = ranked(albums);
}

std::vector<std::string> TagCompletions::ranked(const std::map<std::string, int64_t>& totals)
{
    struct Entry {
        int64_t total;
        std::string composed;  // UTF-8 orders as code points do
        std::string name;
    };
    std::vector<Entry> entries;
    // The composed form is worked out once per name here, not again at each comparison in the
    // sort.
    for (const auto& [name, total] : totals)
        entries.push_back({total, LibraryText::composed(name), name});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.total != b.total)
            return a.total > b.total;
        return a.composed < b.composed;
    });
    std::vector<std::string> names;
    for (Entry& entry : entries)
        names.push_back(std::move(entry.name));
    return names;
}

std::vector<std::string> TagCompletions::albums(const std::string& artist) const
{
    std::map<std::string, int64_t> totals;
    for (const Row& row : rows_) {
        if (!row.album.empty() && (sameIgnoringCase(row.artist, artist) || sameIgnoringCase(row.albumArtist, artist)))
            totals[row.album] += row.count;
    }
    return ranked(totals);
}

std::optional<std::string> TagCompletions::album(const std::string& typed, const std::string& artist) const
{
    if (typed.empty())
        return std::nullopt;
    // An artist whose albums don't complete the text falls through to the whole library's list.
    if (!artist.empty()) {
        if (auto found = firstCompleting(albums(artist), typed))
            return found;
    }
    return firstCompleting(albums_, typed);
}

std::optional<int> TagCompletions::year(const std::string& album, const std::string& artist) const
{
    // Without this check an empty album or artist would match rows that lack one, and give a year
    // from unrelated songs.
    if (album.empty() || artist.empty())
        return std::nullopt;
    const QString key = albumKey(album);
    std::map<int, int64_t> totals;
    for (const Row& row : rows_) {
        if (row.year && albumKey(row.album) == key
            && (sameIgnoringCase(row.artist, artist) || sameIgnoringCase(row.albumArtist, artist)))
            totals[*row.year] += row.count;
    }
    std::optional<int> best;
    int64_t bestTotal = 0;
    // Years ascending, so the earlier of equal totals stays.
    for (const auto& [year, total] : totals) {
        // The strict comparison is what keeps the earlier year: with 4 songs in 1999 and 4 in
        // 2004, 1999 is stored first and 2004 doesn't replace it. Testing for no best yet lets the
        // first year in whatever its total.
        if (!best || total > bestTotal) {
            best = year;
            bestTotal = total;
        }
    }
    return best;
}

std::optional<std::string> TagCompletions::firstCompleting(const std::vector<std::string>& names, const std::string& typed)
{
    if (typed.empty())
        return std::nullopt;
    const QString text = QString::fromStdString(typed);
    for (const std::string& name : names) {
        const QString candidate = QString::fromStdString(name);
        // A match that reaches the end of the name adds nothing to the text, so the search goes
        // on. Typing "cafe" passes over "Café" (end 4, size 4) and can return "Café Blue" (end 4,
        // size 9).
        if (auto end = matchEnd(candidate, text); end && *end < candidate.size())
            return name;
    }
    return std::nullopt;
}

std::optional<qsizetype> TagCompletions::matchEnd(const QString& name, const QString& typed)
{
    const QString wanted = folded(typed);
    std::optional<qsizetype> end;
    // The longest prefix of the name that folds to exactly what was typed, so that marks
    // combining with the last matched letter count as matched.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        // A prefix ending between the two halves of a surrogate pair isn't valid text, so that
        // length is skipped.
        if (i > 0 && i < name.size() && name.at(i).isLowSurrogate())
            continue;
        const QString prefix = folded(name.left(i));
        // The loop doesn't stop at the first match. In a decomposed "Café Blue" the typed "cafe"
        // matches at 4 units and again at 5, once the accent is included. The next prefix, with
        // the space, is no longer a beginning of the typed text and ends the loop, leaving 5.
        if (prefix == wanted)
            end = i;
        else if (!wanted.startsWith(prefix))
            break;
    }
    return end;
}

}
