/*
 * Puts albums and artists in order, narrows them by typed text and groups an artist's songs into
 * albums, all on values handed in by the caller. A sort computes one key per album, sorts the keys
 * paired with positions and yields a list of positions; moving the albums into that order is a
 * separate last step, so grouping can apply one order to two parallel vectors. The album filter
 * also answers with positions, after both the typed text and the names have been folded to the
 * same form. The sort choices are turned to and from text here as well, with a fallback for text
 * that matches nothing.
 */
#include "browse/AlbumOrder.h"

#include "store/Collation.h"
#include "widgets/Format.h"

#include <QCollatorSortKey>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <numeric>

namespace folvia {

const std::vector<AlbumGridSort>& allAlbumGridSorts()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Parsing a raw value walks this list: a case missing here would be read back as
    // `artist`.
    static const std::vector<AlbumGridSort> all{AlbumGridSort::artist, AlbumGridSort::title, AlbumGridSort::year,
                                                AlbumGridSort::added};
    return all;
}

QString rawValue(AlbumGridSort sort)
{
    switch (sort) {
    case AlbumGridSort::artist: return QStringLiteral("Artist");
    case AlbumGridSort::title: return QStringLiteral("Title");
    case AlbumGridSort::year: return QStringLiteral("Year");
    case AlbumGridSort::added: return QStringLiteral("Date Added");
    }
    // Reached only by a value outside the enumerators. Leaving out a `default` lets the compiler
    // warn when a new case has no text.
    return {};
}

AlbumGridSort albumGridSortFromRaw(const QString& raw)
{
    for (AlbumGridSort sort : allAlbumGridSorts()) {
        if (rawValue(sort) == raw)
            return sort;
    }
    return AlbumGridSort::artist;
}

const std::vector<ArtistSort>& allArtistSorts()
{
    static const std::vector<ArtistSort> all{ArtistSort::name, ArtistSort::songs};
    return all;
}

QString rawValue(ArtistSort sort)
{
    return sort == ArtistSort::songs ? QStringLiteral("Most Songs") : QStringLiteral("Name");
}

ArtistSort artistSortFromRaw(const QString& raw)
{
    return raw == QLatin1String("Most Songs") ? ArtistSort::songs : ArtistSort::name;
}

QString rawValue(AlbumSort sort) { return QString::fromStdString(albumSortWord(sort)); }

AlbumSort albumSortFromRaw(const QString& raw) { return albumSortFromWord(raw.toStdString()).value_or(AlbumSort::year); }

namespace Names {

QString folded(const QString& text)
{
    // Decomposing must come first: "é" as one character is a letter, and only after it is split
    // into "e" and a combining accent can the loop drop the accent. The compatibility form also
    // splits ligatures, so "ﬁ" can be found by typing "fi".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

// Folds both texts on every call, and an empty `part` is contained in any text. The list filters
// fold once up front instead.
bool contains(const QString& text, const QString& part) { return folded(text).contains(folded(part)); }

QStringList words(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.split(space, Qt::SkipEmptyParts);
}

QString artistKey(const std::string& artist)
{
    // Lower-casing comes before the prefix test so that "The Beatles" and "the beatles" both
    // become "beatles". The space is part of the prefix, so "Therapy" keeps its first letters.
    QString key = qstringFromUtf8(artist).toLower();
    if (key.startsWith(QLatin1String("the ")))
        key.remove(0, 4);
    return key;
}

}

namespace {

// The stable order of `items` by a precomputed key per entry, so that each comparison is
// cheap: the places of the entries, first to last.
template <typename T, typename Key, typename Less>
std::vector<size_t> orderBy(const std::vector<T>& items, Key key, Less less)
{
    using K = decltype(key(items.front()));
    // Each key travels with the position it came from, so `key` runs once per item however many
    // comparisons the sort makes.
    std::vector<std::pair<K, size_t>> keys;
    keys.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        keys.emplace_back(key(items[i]), i);
    // Only the keys are compared, never the positions; entries with equal keys keep their incoming
    // order because the sort is stable. `less` must be a strict ordering, false for equal keys.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    std::vector<size_t> order;
    order.reserve(items.size());
    for (auto& [k, i] : keys)
        order.push_back(i);
    return order;
}

// Moves the items out one by one, so `order` must name each position at most once and stay in
// range; a repeated position would yield an already emptied entry.
template <typename T>
std::vector<T> permuted(std::vector<T> items, const std::vector<size_t>& order)
{
    std::vector<T> out;
    out.reserve(items.size());
    for (size_t i : order)
        out.push_back(std::move(items[i]));
    return out;
}

// A missing year becomes the largest int, so it sorts after 1999 or any other real year without a
// special case in the comparisons.
int yearOrLast(const std::optional<int>& year) { return year.value_or(INT_MAX); }

}

std::vector<size_t> albumOrder(const std::vector<AlbumSummary>& albums, AlbumSort sort)
{
    if (albums.empty())
        return {};
    switch (sort) {
    case AlbumSort::year:
        return orderBy(
            albums,
            [](const AlbumSummary& a) { return std::pair(yearOrLast(a.year), qstringFromUtf8(a.title).toLower()); },
            [](const auto& a, const auto& b) {
                // The title decides only between equal years, and albums without a year all count
                // as equal here. Titles were lower-cased in the key, so the case-sensitive
                // comparison is a plain comparison of characters.
                if (a.first != b.first)
                    return a.first < b.first;
                return QString::compare(a.second, b.second, Qt::CaseSensitive) < 0;
            });
    case AlbumSort::title: {
        // One collator makes all the keys, since keys can be compared only when they come from the
        // same collation settings.
        const QCollator collator = standardCollator();
        return orderBy(
            albums, [&](const AlbumSummary& a) { return collator.sortKey(qstringFromUtf8(a.title)); },
            [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
    }
    case AlbumSort::added:
        // Swapping the comparison puts the newest first while equal dates still count as equal.
        // Sorting upwards and reversing the result would also reverse the ties.
        return orderBy(
            albums, [](const AlbumSummary& a) { return a.dateAdded; }, [](const Date& a, const Date& b) { return a > b; });
    }
    return {};
}

std::vector<AlbumSummary> sortAlbums(std::vector<AlbumSummary> albums, AlbumSort sort)
{
    // Computed in its own statement because function arguments have no fixed order of evaluation:
    // inside the call below, `albums` could be moved from before it was read.
    const std::vector<size_t> order = albumOrder(albums, sort);
    return permuted(std::move(albums), order);
}

std::vector<AlbumSummary> sortAlbumsByArtist(std::vector<AlbumSummary> albums)
{
    if (albums.empty())
        return albums;
    struct Key {
        QString artist;
        QCollatorSortKey collated;
        int year;
        // Points into the caller's vector to spare a copy. It holds because the albums are not
        // moved until the sort has finished and the keys are gone.
        const std::string* title;
    };
    const QCollator collator = standardCollator();
    const std::vector<size_t> order = orderBy(
        albums,
        [&](const AlbumSummary& a) {
            QString artist = Names::artistKey(a.artist);
            // Must precede the move of `artist` in the next line, which empties the string.
            QCollatorSortKey collated = collator.sortKey(artist);
            return Key{std::move(artist), std::move(collated), yearOrLast(a.year), &a.title};
        },
        [](const Key& a, const Key& b) {
            // "Beatles" and "The Beatles" share the key "beatles", so their albums are merged into
            // one run by year: 1965 under one spelling comes before 1969 under the other.
            if (a.artist == b.artist) {
                if (a.year != b.year)
                    return a.year < b.year;
                return *a.title < *b.title;  // UTF-8 byte order is code-point order
            }
            return a.collated.compare(b.collated) < 0;
        });
    return permuted(std::move(albums), order);
}

std::vector<AlbumSummary> sortForGrid(std::vector<AlbumSummary> albums, std::optional<AlbumSort> fixedSort,
                                      bool artistOrder, AlbumGridSort chosen)
{
    if (fixedSort)
        return sortAlbums(std::move(albums), *fixedSort);
    if (artistOrder)
        return sortAlbumsByArtist(std::move(albums));
    switch (chosen) {
    case AlbumGridSort::artist: return sortAlbumsByArtist(std::move(albums));
    case AlbumGridSort::title: return sortAlbums(std::move(albums), AlbumSort::title);
    case AlbumGridSort::year: return sortAlbums(std::move(albums), AlbumSort::year);
    case AlbumGridSort::added: return sortAlbums(std::move(albums), AlbumSort::added);
    }
    return albums;
}

FoldedAlbum folded(const AlbumSummary& album)
{
    return {Names::folded(qstringFromUtf8(album.artist)), Names::folded(qstringFromUtf8(album.title))};
}

std::vector<size_t> filterAlbumIndices(const std::vector<FoldedAlbum>& albums, const QString& nameFilter,
                                       const QString& artistFilter)
{
    // A filter that is empty or all white space gives no words, and the `all_of` below is then
    // true for every album.
    QStringList words = Names::words(nameFilter);
    for (QString& word : words)
        word = Names::folded(word);
    const QString artistPart = Names::folded(artistFilter);
    std::vector<size_t> shown;
    shown.reserve(albums.size());
    for (size_t i = 0; i < albums.size(); ++i) {
        const FoldedAlbum& album = albums[i];
        if (!artistPart.isEmpty() && !album.artist.contains(artistPart))
            continue;
        // Each word may match in a different field: "abbey beat" finds "Abbey Road" by "The
        // Beatles", one word in the title and the other in the artist.
        const bool all = std::all_of(words.begin(), words.end(), [&](const QString& word) {
            return album.title.contains(word) || album.artist.contains(word);
        });
        // Positions are added in rising order, so the result keeps the sort order of the albums.
        if (all)
            shown.push_back(i);
    }
    return shown;
}

std::vector<AlbumSummary> filterAlbums(const std::vector<AlbumSummary>& albums, const QString& nameFilter,
                                       const QString& artistFilter)
{
    // Kept parallel to `albums`, so a position the filter returns is valid in both.
    std::vector<FoldedAlbum> names;
    names.reserve(albums.size());
    for (const AlbumSummary& album : albums)
        names.push_back(folded(album));
    std::vector<AlbumSummary> shown;
    for (size_t i : filterAlbumIndices(names, nameFilter, artistFilter))
        shown.push_back(albums[i]);
    return shown;
}

namespace {
// Compared byte for byte with the loaded names, both to leave this artist out of the rows and to
// find its song count.
const std::string unknownArtist = "Unknown Artist";
}

std::vector<ArtistSummary> shownArtists(const std::vector<ArtistSummary>& artists, const QString& filter,
                                        ArtistSort sort)
{
    const QString part = Names::folded(filter);
    std::vector<ArtistSummary> shown;
    shown.reserve(artists.size());
    for (const ArtistSummary& artist : artists) {
        if (artist.name == unknownArtist)
            continue;
        if (!part.isEmpty() && !Names::folded(qstringFromUtf8(artist.name)).contains(part))
            continue;
        shown.push_back(artist);
    }
    // For `name` no sort is done: the rows stay in the order they were handed in.
    if (sort == ArtistSort::songs)
        std::stable_sort(shown.begin(), shown.end(),
                         [](const ArtistSummary& a, const ArtistSummary& b) { return a.trackCount > b.trackCount; });
    return shown;
}

int unknownArtistSongs(const std::vector<ArtistSummary>& artists)
{
    for (const ArtistSummary& artist : artists) {
        if (artist.name == unknownArtist)
            return artist.trackCount;
    }
    return 0;
}

QStringList artistMenuNames(const QStringList& tags, const QString& allTag)
{
    QStringList names;
    for (const QString& tag : tags) {
        if (tag != allTag)
            names << tag;
    }
    return names;
}

std::vector<AlbumGroup> groupAlbums(const std::vector<Track>& tracks, AlbumSort sort)
{
    // Grouped by the precomposed title, so that one album typed once decomposed (as some
    // file systems and taggers hand names over) is still one album.
    std::vector<QString> order;
    // The map finds a title's group but iterates by key, so `order` records the titles by first
    // appearance. Songs from albums B, A, B give the order B, A with two songs in B.
    std::map<QString, std::vector<Track>> groups;
    for (const Track& track : tracks) {
        QString title = qstringFromUtf8(track.album).normalized(QString::NormalizationForm_C);
        // The title is copied into the map here, which leaves it free to be moved into `order`
        // when the group is new.
        auto [it, fresh] = groups.try_emplace(title);
        if (fresh)
            order.push_back(std::move(title));
        it->second.push_back(track);
    }
    // Summary i belongs to the title at `order[i]`. The summaries are made while the groups still
    // hold their songs, before the loop below moves those away.
    std::vector<AlbumSummary> albums;
    albums.reserve(order.size());
    for (const QString& title : order)
        albums.emplace_back(groups.at(title));
    std::vector<AlbumGroup> out;
    out.reserve(albums.size());
    // Ties in the sort fall back to first appearance, since the summaries were made in that order.
    // Each position comes up once, so moving out of both containers loses nothing.
    for (size_t i : albumOrder(albums, sort))
        out.push_back({std::move(albums[i]), std::move(groups.at(order[i]))});
    return out;
}

QString artistSummary(int albumCount, const std::vector<Track>& tracks)
{
    double duration = 0;
    int64_t size = 0;
    for (const Track& track : tracks) {
        duration += track.duration;
        size += track.size;
    }
    return QStringList{Format::count(albumCount, QStringLiteral("album")),
                       Format::count(int64_t(tracks.size()), QStringLiteral("song")), Format::length(duration),
                       Format::bytes(size)}
        .join(QStringLiteral(" \u00B7 "));
}

}
