/*
 * Answers the library's browsing requests: totals, lists of artists, genres and albums, and songs
 * by artist, by id or as a whole. A search text goes through ftsMatch, which makes a full-text
 * expression of it, and searchClause, which makes the SQL condition; Search holds the result so
 * that a query can append the clause and bind its value together. Filters that bind values of
 * their own come after the search in both the SQL and the values. The queries run under the
 * store's lock. Artists and genres are sorted here with the collator, songs are ordered by SQL,
 * and albums keep the order in which they were first met.
 */
#include "store/LibraryStore.h"

#include "store/Collation.h"

#include <QString>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace folvia {

namespace {

using Row = SQLiteDatabase::Row;

// Whether a user-perceived character (a base with its combining marks) belongs to a word.
bool isWordCharacter(QStringView cluster)
{
    // The code below reads the first unit, so an empty cluster has to be turned away first.
    if (cluster.isEmpty())
        return false;
    // A letter outside the basic plane is held as two UTF-16 units, neither of which is a letter
    // alone; the pair is joined before it is judged. Combining marks after the base have no say.
    char32_t first = cluster.at(0).unicode();
    if (cluster.at(0).isHighSurrogate() && cluster.size() > 1)
        first = QChar::surrogateToUcs4(cluster.at(0), cluster.at(1));
    return QChar::isLetterOrNumber(first);
}

}

// Splits the text into runs of letters and digits and asks for songs that hold every one of them
// as the beginning of a word. "AC/DC live" becomes "AC"* "DC"* "live"*, where the space between
// terms means that all must match. Gives nothing when the text has no word in it.
std::optional<std::string> LibraryStore::ftsMatch(const std::string& search)
{
    QString text = qstringFromUtf8(search);
    std::vector<QString> words;
    QString word;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Going by grapheme keeps an "e" and a combining accent after it in one word; taken unit by
    // unit, the accent would end the word. The finder gives -1 once it has passed the end of the
    // text.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        QStringView cluster = QStringView(text).mid(start, end - start);
        if (isWordCharacter(cluster)) {
            word += cluster;
        } else if (!word.isEmpty()) {
            words.push_back(word);
            word.clear();
        }
        start = end;
    }
    // A word that runs to the end of the text has no separator after it to store it.
    if (!word.isEmpty())
        words.push_back(word);
    // An empty text, or one such as "!?", sets no condition at all, so the lists come back
    // unfiltered.
    if (words.empty())
        return std::nullopt;
    QString expression;
    // The quotes make words such as OR and NOT plain text instead of operators. A quote mark in
    // the search has already ended a word above, so none can stand inside one and close the string
    // early.
    for (const auto& w : words) {
        if (!expression.isEmpty())
            expression += u' ';
        expression += QLatin1Char('"') + w + QLatin1String("\"*");
    }
    return expression.toUtf8().toStdString();
}

// Begins with AND and names the table t, so it must follow an existing WHERE condition in a query
// that uses this alias; "WHERE 1" serves when there is no other. Its placeholder is there exactly
// when `match` has a value.
std::string LibraryStore::searchClause(const std::optional<std::string>& match)
{
    return match ? " AND t.id IN (SELECT rowid FROM tracks_fts WHERE tracks_fts MATCH ?)" : "";
}

namespace {

// The search clause and its bound value, which always comes first.
struct Search {
    // Both functions below depend on this alone, so the clause's placeholder and its value are
    // present or absent together.
    std::optional<std::string> match;
    explicit Search(const std::string& text) : match(LibraryStore::ftsMatch(text)) {}
    std::string clause() const { return LibraryStore::searchClause(match); }
    SQLiteDatabase::Values values() const
    {
        if (match)
            return {*match};
        return {};
    }
};

}

// An aggregate without GROUP BY gives one row even for an empty table, so front() has a row to
// take. SUM is NULL when there is nothing to add, hence the COALESCE; the CASE yields NULL for
// songs that aren't cloned, which SUM passes over.
LibraryStats LibraryStore::stats()
{
    auto guard = lock();
    return db
        .query("SELECT COUNT(*), COALESCE(SUM(size), 0), COALESCE(SUM(CASE WHEN cloned=1 THEN size END), 0)\n"
               "FROM tracks",
               {},
               [](const Row& row) {
                   return LibraryStats{int(row.int64(0)), row.int64(1), row.int64(2)};
               })
        .front();
}

// Albums are told apart by title within the artist, so two albums of the same title count as one,
// and songs with an empty album title add one more.
std::vector<ArtistSummary> LibraryStore::artists(const std::string& searchText)
{
    auto guard = lock();
    Search search(searchText);
    auto list = db.query("SELECT t.group_artist, COUNT(DISTINCT t.album), COUNT(*) FROM tracks t WHERE 1" + search.clause() + " GROUP BY t.group_artist",
                         search.values(), [](const Row& row) {
                             return ArtistSummary{row.text(0), int(row.int64(1)), int(row.int64(2))};
                         });
    // Sorted by the lower-cased name without a leading "the ".
    std::vector<QString> keys;
    keys.reserve(list.size());
    for (const auto& artist : list) {
        QString key = qstringFromUtf8(artist.name).toLower();
        // "The Beatles" sorts as "beatles", while "Theatre" stays whole because the space is part
        // of the prefix. Lower-casing comes first, so one spelling is enough to test.
        if (key.startsWith(u"the "))
            key.remove(0, 4);
        keys.push_back(std::move(key));
    }
    // Positions are sorted instead of the artists, so that keys[i] still belongs to list[i] during
    // the sort.
    std::vector<size_t> order(list.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    QCollator collator = standardCollator();
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return collator.compare(keys[a], keys[b]) < 0; });
    std::vector<ArtistSummary> sorted;
    sorted.reserve(list.size());
    // Each position occurs once in `order`, so no artist is moved from twice.
    for (size_t i : order)
        sorted.push_back(std::move(list[i]));
    return sorted;
}

std::vector<GenreSummary> LibraryStore::genres(const std::string& searchText)
{
    auto guard = lock();
    Search search(searchText);
    // Grouped by the stored genre, which reads idx_tracks_genre alone; the empty genre is
    // then counted under "No Genre", together with a genre of that name.
    std::vector<GenreSummary> list;
    // A position, not a reference, since the list may move its elements as it grows.
    std::optional<size_t> noGenre;
    db.stepAll("SELECT t.genre, COUNT(*) FROM tracks t WHERE 1" + search.clause() + " GROUP BY t.genre",
               search.values(), [&](const Row& row) {
                   std::string name = row.text(0);
                   int count = int(row.int64(1));
                   if (name.empty() || name == "No Genre") {
                       // With 3 songs of empty genre and 2 of "No Genre", the second row met adds
                       // to the first and one entry of 5 remains.
                       if (noGenre) {
                           list[*noGenre].trackCount += count;
                           return;
                       }
                       noGenre = list.size();
                       name = "No Genre";
                   }
                   list.push_back({std::move(name), count});
               });
    QCollator collator = standardCollator();
    std::stable_sort(list.begin(), list.end(), [&](const GenreSummary& a, const GenreSummary& b) {
        return collator.compare(qstringFromUtf8(a.name), qstringFromUtf8(b.name)) < 0;
    });
    return list;
}

namespace {

// Together with std::equal_to<> as the map's comparison, is_transparent lets find() take a
// string_view without building a std::string. Stored keys are hashed as views too, so both give
// the same hash.
struct TransparentHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// One album's running totals while its songs are read.
struct AlbumTotals {
    AlbumSummary summary;
    // The distinct formats met so far; they are sorted and joined into the summary once the last
    // song is read.
    std::vector<std::string> formats;
};

}

// Each row is added to the totals of its album, found through `index`, which maps a key to a
// position in `albums`. Positions stay valid while that vector grows.
std::vector<AlbumSummary> LibraryStore::albums(const AlbumFilter& filter, const std::string& searchText)
{
    auto guard = lock();
    Search search(searchText);
    // The songs are read in table order and summed here: grouping in SQL walks the
    // (artist, album) index and looks every song up again, several times slower on a
    // large library.
    std::string sql = "SELECT t.group_artist, t.album, t.year, t.duration, t.size, t.format, t.date_added, "
                      "t.store_path FROM tracks t WHERE 1"
                      + search.clause();
    auto values = search.values();
    // A filter's condition stands after the search clause, so its value is pushed after the match
    // value; the two orders must stay the same.
    switch (filter.kind) {
    case AlbumFilter::Kind::all:
        break;
    case AlbumFilter::Kind::artist:
        sql += " AND t.group_artist=?";
        values.push_back(filter.name);
        break;
    case AlbumFilter::Kind::genre:
        if (filter.name == "No Genre") {
            sql += " AND t.genre=''";
        } else {
            sql += " AND t.genre=?";
            values.push_back(filter.name);
        }
        break;
    }
    std::vector<AlbumTotals> albums;
    std::unordered_map<std::string, size_t, TransparentHash, std::equal_to<>> index;
    std::string key;
    std::string previousKey;
    size_t current = 0;
    db.stepAll(sql, values, [&](const Row& row) {
        std::string_view artist = row.textView(0);
        std::string_view title = row.textView(1);
        // The artist's length first keeps (artist, title) pairs apart whatever they hold.
        char length[24];
        // Artist "AB" with title "C" gives "2:ABC", and "A" with "BC" gives "1:ABC". The buffer
        // has room for the 20 digits of the largest 64-bit length.
        auto end = std::to_chars(length, length + sizeof length, artist.size()).ptr;
        key.assign(length, end).append(":").append(artist).append(title);
        // An album's songs are mostly imported together, so a row is usually of the
        // previous row's album and needs no look-up.
        if (albums.empty() || key != previousKey) {
            auto it = index.find(std::string_view(key));
            if (it == index.end()) {
                // The map entry is made before the totals are appended, while albums.size() is
                // still the position they will take.
                it = index.emplace(key, albums.size()).first;
                AlbumTotals totals;
                totals.summary.artist = artist;
                totals.summary.title = title;
                totals.summary.dateAdded = dateFromSeconds(row.real(6));
                // The first song's path is the starting value for the comparison below. An empty
                // one would sort before every path and never give way.
                totals.summary.artPath = row.textView(7);
                albums.push_back(std::move(totals));
            }
            current = it->second;
            // Swapping keeps both strings' storage for reuse; what is left in `key` is overwritten
            // at the next row.
            previousKey.swap(key);
        }
        // Taken only after a possible push_back, which may move the elements.
        AlbumTotals& totals = albums[current];
        AlbumSummary& album = totals.summary;
        if (!row.isNull(2)) {
            int year = int(row.int64(2));
            // The latest year among the songs wins: 1999 and 2003 give 2003. Songs without a year
            // are passed over, and an album with none at all stays without one.
            if (!album.year || year > *album.year)
                album.year = year;
        }
        ++album.trackCount;
        album.duration += row.real(3);
        album.size += row.int64(4);
        if (std::string_view format = row.textView(5);
            !format.empty() && std::find(totals.formats.begin(), totals.formats.end(), format) == totals.formats.end())
            totals.formats.emplace_back(format);
        album.dateAdded = std::max(album.dateAdded, dateFromSeconds(row.real(6)));
        // The path that sorts first is chosen, so the artwork's song doesn't depend on the order
        // of the rows.
        if (std::string_view path = row.textView(7); path < album.artPath)
            album.artPath = path;
    });
    std::vector<AlbumSummary> list;
    list.reserve(albums.size());
    for (auto& totals : albums) {
        // Sorting makes the text the same whatever order the songs were read in, such as "FLAC,
        // MP3".
        std::sort(totals.formats.begin(), totals.formats.end());
        for (const auto& format : totals.formats)
            totals.summary.formats += (totals.summary.formats.empty() ? "" : ", ") + format;
        list.push_back(std::move(totals.summary));
    }
    return list;
}

// Without `album` it gives all the artist's songs; an `album` that is present but empty gives just
// those with an empty album title.
std::vector<Track> LibraryStore::tracks(const std::string& artist, const std::optional<std::string>& album,
                                        const std::string& searchText)
{
    auto guard = lock();
    Search search(searchText);
    std::string sql = trackSelection + " WHERE 1" + search.clause() + " AND t.group_artist=?";
    auto values = search.values();
    // Values are built in place: moving a temporary one in makes GCC 12 warn, wrongly, of an
    // uninitialized variant when optimizing.
    values.emplace_back(artist);
    if (album) {
        sql += " AND t.album=?";
        values.emplace_back(*album);
    }
    // A song without a disc number is placed on disc 1, and one without a track number goes ahead
    // of track 1.
    sql += " ORDER BY t.album, COALESCE(t.disc_number, 1), COALESCE(t.track_number, 0), t.title";
    return db.query(sql, values, track);
}

// Gives the songs in the order of `ids`. SQLite limits the values one statement may bind, so the
// ids are asked for in slices: 1200 ids make statements of 500, 500 and 200.
std::vector<Track> LibraryStore::tracks(const std::vector<int64_t>& ids)
{
    auto guard = lock();
    if (ids.empty())
        return {};
    constexpr size_t slice = 500;
    std::unordered_map<int64_t, Track> found;
    for (size_t first = 0; first < ids.size(); first += slice) {
        size_t last = std::min(ids.size(), first + slice);
        std::string sql = trackSelection + " WHERE t.id IN (";
        SQLiteDatabase::Values values;
        for (size_t i = first; i < last; ++i) {
            sql += i == first ? "?" : ",?";
            values.emplace_back(ids[i]);
        }
        sql += ")";
        db.stepAll(sql, values, [&](const Row& row) {
            Track t = track(row);
            // An id repeated in a later slice is read again and simply takes the place of its
            // first copy.
            found.insert_or_assign(t.id, std::move(t));
        });
    }
    std::vector<Track> ordered;
    ordered.reserve(ids.size());
    // The rows arrive in no promised order, so the caller's order is rebuilt from the map. Ids
    // without a song are left out, and a repeated id gives its song again, which is why songs are
    // copied here and not moved.
    for (int64_t id : ids)
        if (auto it = found.find(id); it != found.end())
            ordered.push_back(it->second);
    return ordered;
}

std::vector<Track> LibraryStore::allTracks(const std::string& searchText)
{
    auto guard = lock();
    Search search(searchText);
    return db.query(trackSelection + " WHERE 1" + search.clause() + " ORDER BY t.group_artist, t.album, COALESCE(t.disc_number, 1), COALESCE(t.track_number, 0)",
                    search.values(), track);
}

// The album condition binds no value, so the search's value, if there is one, is still the only
// one.
std::vector<Track> LibraryStore::tracksWithoutAlbum(const std::string& searchText)
{
    auto guard = lock();
    Search search(searchText);
    return db.query(trackSelection + " WHERE t.album=''" + search.clause() + " ORDER BY t.group_artist, t.title",
                    search.values(), track);
}

}
