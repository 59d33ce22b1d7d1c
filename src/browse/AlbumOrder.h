#pragma once

#include "store/Records.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace folvia {

// The album grid's own sort choice, stored by its raw value under "albumGridSort".
enum class AlbumGridSort { artist,
                           title,
                           year,
                           added };

const std::vector<AlbumGridSort>& allAlbumGridSorts();
QString rawValue(AlbumGridSort sort);
// The case with this raw value; `artist` for any other text.
AlbumGridSort albumGridSortFromRaw(const QString& raw);

// The artist list's order, stored by its raw value under "artistSort".
enum class ArtistSort { name,
                        songs };
const std::vector<ArtistSort>& allArtistSorts();
QString rawValue(ArtistSort sort);
ArtistSort artistSortFromRaw(const QString& raw);

// The raw value of an artist page's album order; a stored text that is none reads as year.
QString rawValue(AlbumSort sort);
AlbumSort albumSortFromRaw(const QString& raw);

// Names as the lists compare them.
namespace Names {

// Containment that ignores letter case and diacritics: "beyonce" is in "Beyoncé".
bool contains(const QString& text, const QString& part);
// The text with diacritics removed and case folded, for repeated containment tests.
QString folded(const QString& text);
// The pieces of `text` between runs of white space, empty pieces dropped.
QStringList words(const QString& text);
// The lower-cased artist without a leading "the " (those four characters exactly).
QString artistKey(const std::string& artist);

}

// Every order is stable, so entries that compare equal keep the order they came in.
// Year: earliest first, no year last, equal years by lower-cased title in code-point order.
// Title: the localized standard comparison. Added: newest first.
std::vector<AlbumSummary> sortAlbums(std::vector<AlbumSummary> albums, AlbumSort sort);
// The same order as the places of the albums, first to last.
std::vector<size_t> albumOrder(const std::vector<AlbumSummary>& albums, AlbumSort sort);
// By artist key (localized standard comparison), then year (none last), then title by code point.
std::vector<AlbumSummary> sortAlbumsByArtist(std::vector<AlbumSummary> albums);
// The order a grid uses: the fixed sort, else the artist order when asked, else the chosen sort.
std::vector<AlbumSummary> sortForGrid(std::vector<AlbumSummary> albums, std::optional<AlbumSort> fixedSort,
                                      bool artistOrder, AlbumGridSort chosen);

// An album's artist and title folded for containment tests, made once per load.
struct FoldedAlbum {
    QString artist;
    QString title;
};
FoldedAlbum folded(const AlbumSummary& album);
// The places, in order, of the albums that pass the filters below.
std::vector<size_t> filterAlbumIndices(const std::vector<FoldedAlbum>& albums, const QString& nameFilter,
                                       const QString& artistFilter);

// The albums a grid shows of the loaded ones: those whose artist contains `artistFilter` (when
// not empty) and for which every word of `nameFilter` is in the title or the artist.
std::vector<AlbumSummary> filterAlbums(const std::vector<AlbumSummary>& albums, const QString& nameFilter,
                                       const QString& artistFilter);

// The artist list's rows below its two fixed ones: without "Unknown Artist", narrowed by the
// filter, and by song count (largest first, stable) for `songs`.
std::vector<ArtistSummary> shownArtists(const std::vector<ArtistSummary>& artists, const QString& filter,
                                        ArtistSort sort);
// The song count of the loaded "Unknown Artist", 0 when there is none.
int unknownArtistSongs(const std::vector<ArtistSummary>& artists);
// The artists a context menu of the artist list acts on: the rows it was opened on, without the
// "All Artists" row (tagged `allTag`), in the order given.
QStringList artistMenuNames(const QStringList& tags, const QString& allTag);

// An artist page's albums: songs grouped by their exact album text (canonically equivalent
// spellings are one text; case, spacing and diacritics count), load order kept inside a group,
// each group summarised and the groups put in `sort` order.
struct AlbumGroup {
    AlbumSummary album;
    std::vector<Track> tracks;
};
std::vector<AlbumGroup> groupAlbums(const std::vector<Track>& tracks, AlbumSort sort);
// "3 albums · 42 songs · 2 hr 41 min · 310 MB", always all four parts.
QString artistSummary(int albumCount, const std::vector<Track>& tracks);

}
